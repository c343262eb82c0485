# Lightning: one colour, unlit, added onto what is behind it.
shader Custom/LightningAdditive
queue 3000
pass
blend srcalpha one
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
