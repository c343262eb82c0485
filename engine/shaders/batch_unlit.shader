# Instanced unlit colour for batch draws: each instance's object-to-world
# matrix (packed, 48 bytes) and colour come from the batch, the colour from
# the material when the batch lacks it.
shader Batch/Unlit
queue 2000
batch _BatchObjectToWorld 48
batch _Color 16
pass
glsl
#ifdef VERTEX
uniform vec4 _Color;
out vec4 v_Color;
void main() {
  mat4 model = batchPackedMatrix(0, mat4(1.0));
  v_Color = batchFloat4(1, _Color);
  gl_Position = _MatrixVP * model * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
in vec4 v_Color;
out vec4 o_Color;
void main() { o_Color = v_Color; }
#endif
endglsl
