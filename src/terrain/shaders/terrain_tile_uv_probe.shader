# A tile-generation material for checks of the tile texture cache: pass 0
# writes each texel's terrain UV (rg) and the scale of the range rendered,
# "_TexRange_ST".x (b: 1 for the whole terrain, 1/n for one tile); pass 1
# writes a flat normal (0.5, 0.5), smoothness "_TexRange_ST".x, metallic 1.
shader Hidden/Terrain/TileUVProbe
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
endglsl
pass
ztest always
zwrite off
cull off
glsl
#ifdef FRAGMENT
uniform vec4 _TexRange_ST;
in vec2 v_TerrainUV;
out vec4 o_Color;
void main() { o_Color = vec4(v_TerrainUV, _TexRange_ST.x, 1.0); }
#endif
endglsl
pass
ztest always
zwrite off
cull off
glsl
#ifdef FRAGMENT
uniform vec4 _TexRange_ST;
out vec4 o_Color;
void main() { o_Color = vec4(0.5, 0.5, _TexRange_ST.x, 1.0); }
#endif
endglsl
