# UI graphics: vertex colours blended over what is behind them by their alpha, no depth.
# The colour goes out premultiplied so that an opaque picture below stays opaque.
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
void main() {
  v_Color = a_Color;
  gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = vec4(v_Color.rgb * v_Color.a, v_Color.a); }
#endif
endglsl
