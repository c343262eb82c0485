# One colour blended over what is behind it by its alpha.
shader Unlit/Transparent
queue 3000
pass
blend srcalpha oneminussrcalpha
zwrite off
cull off
glsl
#ifdef VERTEX
void main() { gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0); }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
out vec4 o_Color;
void main() { o_Color = _Color; }
#endif
endglsl
