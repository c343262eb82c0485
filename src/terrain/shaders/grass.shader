# Grass blades drawn by the detail batcher. Per instance, "_Grass_WS_Offset"
# places the blade: xyz in the terrain's object space, w a size factor (0 or
# less: the mesh as authored). The terrain's packed object-to-world matrix
# takes it to the world and the world-to-object matrix turns the normals.
# Two-sided: lit by the main light from either side plus the ambient colour,
# darker towards the root (uv.y = 0).
shader Terrain/Grass
queue 2000
batch _BatchObjectToWorld 48
batch _BatchWorldToObject 48
batch _Grass_WS_Offset 16
pass
cull off
glsl
#ifdef VERTEX
out vec3 v_Normal;
out float v_Height;
void main() {
  mat4 toWorld = batchPackedMatrix(0, mat4(1.0));
  mat4 toObject = batchPackedMatrix(1, mat4(1.0));
  vec4 offset = batchFloat4(2, vec4(0.0));
  float size = offset.w > 0.0 ? offset.w : 1.0;
  vec3 local = offset.xyz + a_Position * size;
  v_Normal = transpose(mat3(toObject)) * a_Normal;
  v_Height = a_UV.y;
  gl_Position = _MatrixVP * toWorld * vec4(local, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientColor;
in vec3 v_Normal;
in float v_Height;
out vec4 o_Color;
void main() {
  vec3 n = normalize(v_Normal);
  float diffuse = abs(dot(n, normalize(_MainLightDirection.xyz)));
  vec3 light = _AmbientColor.rgb + _MainLightColor.rgb * diffuse;
  float root = mix(0.55, 1.0, clamp(v_Height, 0.0, 1.0));
  o_Color = vec4(_Color.rgb * light * root, 1.0);
}
#endif
endglsl
