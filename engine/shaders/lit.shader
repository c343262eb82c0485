# Diffuse lighting by the main light plus ambient; baked light instead under
# LIGHTMAP_ON. The LOD 0 program (for cheap renders such as reflections) is
# the colour alone.
shader Lit
queue 2000
keywords LIGHTMAP_ON
lod 200
pass
glsl
#ifdef VERTEX
out vec3 v_Normal;
out vec2 v_LightmapUV;
uniform vec4 _LightmapST;
void main() {
  v_Normal = normalize(mat3(_ObjectToWorld) * a_Normal);
  v_LightmapUV = a_UV2 * _LightmapST.xy + _LightmapST.zw;
  gl_Position = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientColor;
uniform sampler2D _LightmapTex;
in vec3 v_Normal;
in vec2 v_LightmapUV;
out vec4 o_Color;
void main() {
#ifdef LIGHTMAP_ON
  vec3 light = texture(_LightmapTex, v_LightmapUV).rgb;
#else
  float diffuse = max(dot(normalize(v_Normal), normalize(_MainLightDirection.xyz)), 0.0);
  vec3 light = _AmbientColor.rgb + _MainLightColor.rgb * diffuse;
#endif
  o_Color = vec4(_Color.rgb * light, _Color.a);
}
#endif
endglsl
lod 0
pass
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
