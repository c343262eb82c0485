# Drawn in place of a shader that fails to build: plain magenta.
shader Hidden/Error
pass
cull off
glsl
#ifdef VERTEX
void main() { gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0); }
#endif
#ifdef FRAGMENT
out vec4 o_Color;
void main() { o_Color = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
endglsl
