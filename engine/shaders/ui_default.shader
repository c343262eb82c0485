# UI graphics: the texture ("_MainTex", white when there is none) times the vertex colour,
# blended over what is behind by its alpha, no depth. The colour goes out premultiplied so
# that an opaque picture below stays opaque.
shader UI/Default
queue 3000
pass
blend one oneminussrcalpha
ztest off
zwrite off
cull off
glsl
#ifdef VERTEX
out vec4 v_Color;
out vec2 v_UV;
void main() {
  v_Color = a_Color;
  v_UV = a_UV;
  gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _MainTex;
in vec4 v_Color;
in vec2 v_UV;
out vec4 o_Color;
void main() {
  vec4 c = v_Color * texture(_MainTex, v_UV);
  o_Color = vec4(c.rgb * c.a, c.a);
}
#endif
endglsl
