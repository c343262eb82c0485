# Renders tile textures from a baked terrain's height/colour map
# "_TerrainMap" (rgb colour, a height as a share of "_TerrainHeight" metres;
# "_TerrainSize" xy is the terrain's world extent, z the tiles per side) for
# the terrain UV range "_TexRange_ST" (terrain UV = uv * xy + zw).
# Pass 0: albedo, the map's colour with a fine grain that only a tile's own
# texture resolves. Pass 1: the normal's x and z (rg, 0.5 + 0.5 n) from the
# height differences, smoothness (b: snow shines a little) and metallic (a: 0).
shader Terrain/TileTexGen
queue 2000
glsl
#ifdef VERTEX
uniform vec4 _TexRange_ST;
out vec2 v_TerrainUV;
void main() {
  v_TerrainUV = a_UV * _TexRange_ST.xy + _TexRange_ST.zw;
  gl_Position = vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _TerrainMap;
uniform vec4 _TerrainMap_TexelSize;
uniform float _TerrainHeight;
uniform vec4 _TerrainSize;
in vec2 v_TerrainUV;
out vec4 o_Color;
float hash21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}
float grain(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  float a = mix(hash21(i), hash21(i + vec2(1, 0)), f.x);
  float b = mix(hash21(i + vec2(0, 1)), hash21(i + vec2(1, 1)), f.x);
  return mix(a, b, f.y);
}
float heightAt(vec2 uv) { return texture(_TerrainMap, uv).a * _TerrainHeight; }
#endif
endglsl
pass
ztest always
zwrite off
cull off
glsl
#ifdef FRAGMENT
void main() {
  vec3 colour = texture(_TerrainMap, v_TerrainUV).rgb;
  float tiles = max(_TerrainSize.z, 1.0);
  float g = 0.6 * grain(v_TerrainUV * tiles * 48.0) + 0.4 * grain(v_TerrainUV * tiles * 160.0);
  o_Color = vec4(colour * (0.86 + 0.28 * g), 1.0);
}
#endif
endglsl
pass
ztest always
zwrite off
cull off
glsl
#ifdef FRAGMENT
void main() {
  vec2 texel = _TerrainMap_TexelSize.xy;
  vec2 world = max(_TerrainSize.xy * texel * 2.0, vec2(1e-4));
  float dx = (heightAt(v_TerrainUV + vec2(texel.x, 0)) - heightAt(v_TerrainUV - vec2(texel.x, 0))) / world.x;
  float dz = (heightAt(v_TerrainUV + vec2(0, texel.y)) - heightAt(v_TerrainUV - vec2(0, texel.y))) / world.y;
  vec3 n = normalize(vec3(-dx, 1.0, -dz));
  float snow = smoothstep(0.74, 0.82, texture(_TerrainMap, v_TerrainUV).a);
  o_Color = vec4(n.x * 0.5 + 0.5, n.z * 0.5 + 0.5, mix(0.12, 0.55, snow), 0.0);
}
#endif
endglsl
