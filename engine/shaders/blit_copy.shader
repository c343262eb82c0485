# A plain full-screen copy; the source's own filter decides point or bilinear.
shader Hidden/BlitCopy
pass
ztest off
zwrite off
cull off
glsl
#ifdef VERTEX
out vec2 v_UV;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_UV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _SourceTex;
in vec2 v_UV;
out vec4 o_Color;
void main() { o_Color = texture(_SourceTex, v_UV); }
#endif
endglsl
