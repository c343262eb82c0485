# One colour (times the vertex colour), no lighting.
shader Unlit
queue 2000
pass
glsl
#ifdef VERTEX
out vec4 v_Color;
void main() {
  v_Color = a_Color;
  gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = _Color * v_Color; }
#endif
endglsl
