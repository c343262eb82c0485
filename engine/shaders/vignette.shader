# Darkens the corners of the source.
shader Hidden/Vignette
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
void main() {
  float r = length(v_UV - 0.5) * 1.41421;
  float shade = 1.0 - 0.6 * smoothstep(0.35, 1.0, r);
  vec4 c = texture(_SourceTex, v_UV);
  o_Color = vec4(c.rgb * shade, c.a);
}
#endif
endglsl
