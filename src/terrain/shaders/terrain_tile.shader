# Terrain tiles drawn by the tile batcher. Tile meshes are in world space with
# the terrain's 0…1 UVs. The tile of instance i is t = i mod n² (instance
# n² + t is tile t's lower-detail mesh); "_TileInfoMaps" float t names the
# cache slot s holding tile t's textures (0: the whole terrain), and entry s
# of "_TileUV_ST_Array" maps terrain UVs into that slot. Slot s is slice s of
# both cache arrays. "_TileCount" (n, tiles per side) is authored on the
# material with the baked data.
#
# Albedo is pass 0 of the tile-generation material; its pass 1 packs the
# normal's x and z (rg, 0.5 + 0.5 n), smoothness (b) and metallic (a).
# Under LIGHTMAP_ON the baked light replaces the main light and ambient.
shader Terrain/Tile
queue 2000
keywords LIGHTMAP_ON
batch _LightmapST 16
batch _TileInfoIndex 4
pass
glsl
#ifdef VERTEX
uniform float _TileCount;
uniform vec4 _TileInfoMaps[512];
uniform vec4 _TileUV_ST_Array[64];
uniform vec4 _LightmapST;
out vec2 v_TileUV;
out vec2 v_LightmapUV;
flat out int v_Slot;
void main() {
  int n = clamp(int(_TileCount + 0.5), 1, 45);
  int t = batchIntBits(1, 0) % (n * n);
  vec4 slots = _TileInfoMaps[t >> 2];
  int c = t & 3;
  float s = c == 0 ? slots.x : c == 1 ? slots.y : c == 2 ? slots.z : slots.w;
  v_Slot = clamp(int(s + 0.5), 0, 63);
  vec4 st = _TileUV_ST_Array[v_Slot];
  v_TileUV = a_UV * st.xy + st.zw;
  vec4 lightmapST = batchFloat4(0, _LightmapST);
  v_LightmapUV = a_UV * lightmapST.xy + lightmapST.zw;
  gl_Position = _MatrixVP * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2DArray _TileTex_Diffuse;
uniform sampler2DArray _TileTex_Normal_S_M;
uniform sampler2D _LightmapTex;
uniform vec4 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientColor;
in vec2 v_TileUV;
in vec2 v_LightmapUV;
flat in int v_Slot;
out vec4 o_Color;
void main() {
  vec3 at = vec3(v_TileUV, float(v_Slot));
  vec3 albedo = texture(_TileTex_Diffuse, at).rgb;
#ifdef LIGHTMAP_ON
  vec3 light = texture(_LightmapTex, v_LightmapUV).rgb;
#else
  vec2 nxz = texture(_TileTex_Normal_S_M, at).rg * 2.0 - 1.0;
  vec3 normal = vec3(nxz.x, sqrt(max(1.0 - dot(nxz, nxz), 0.0)), nxz.y);
  float diffuse = max(dot(normal, normalize(_MainLightDirection.xyz)), 0.0);
  vec3 light = _AmbientColor.rgb + _MainLightColor.rgb * diffuse;
#endif
  o_Color = vec4(albedo * light, 1.0);
}
#endif
endglsl
