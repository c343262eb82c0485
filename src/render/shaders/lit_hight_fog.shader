# "Lit" with height fog under HIGHTFOG_ON: below "_HightFogInitY" the colour
# turns towards "_HightFogColor" (its alpha the most it takes), fully at
# "_HightFogEndY", along the curve pow(depth, "_HightFogPower"); with
# "_HightFogColor2On" a second colour layers on the same way with
# "_HightFogPower2". The LOD 0 program (reflections) is the fogged colour unlit.
shader Custom/LitHightFog
queue 2000
keywords HIGHTFOG_ON
glsl
#ifdef FRAGMENT
uniform float _HightFogInitY;
uniform float _HightFogEndY;
uniform float _HightFogPower;
uniform vec4 _HightFogColor;
uniform float _HightFogColor2On;
uniform vec4 _HightFogColor2;
uniform float _HightFogPower2;
vec3 hightFog(vec3 colour, float worldY) {
#ifdef HIGHTFOG_ON
  float span = _HightFogInitY - _HightFogEndY;
  float depth = span > 1e-4 ? clamp((_HightFogInitY - worldY) / span, 0.0, 1.0)
                            : (worldY <= _HightFogEndY ? 1.0 : 0.0);
  colour = mix(colour, _HightFogColor.rgb, pow(depth, max(_HightFogPower, 1e-4)) * _HightFogColor.a);
  if (_HightFogColor2On > 0.5)
    colour = mix(colour, _HightFogColor2.rgb,
                 pow(depth, max(_HightFogPower2, 1e-4)) * _HightFogColor2.a);
#endif
  return colour;
}
#endif
endglsl
lod 200
pass
glsl
#ifdef VERTEX
out vec3 v_Normal;
out vec3 v_World;
void main() {
  v_Normal = normalize(mat3(_ObjectToWorld) * a_Normal);
  vec4 world = _ObjectToWorld * vec4(a_Position, 1.0);
  v_World = world.xyz;
  gl_Position = _MatrixVP * world;
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientColor;
in vec3 v_Normal;
in vec3 v_World;
out vec4 o_Color;
void main() {
  float diffuse = max(dot(normalize(v_Normal), normalize(_MainLightDirection.xyz)), 0.0);
  vec3 light = _AmbientColor.rgb + _MainLightColor.rgb * diffuse;
  o_Color = vec4(hightFog(_Color.rgb * light, v_World.y), _Color.a);
}
#endif
endglsl
lod 0
pass
glsl
#ifdef VERTEX
out vec3 v_World;
void main() {
  vec4 world = _ObjectToWorld * vec4(a_Position, 1.0);
  v_World = world.xyz;
  gl_Position = _MatrixVP * world;
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
in vec3 v_World;
out vec4 o_Color;
void main() { o_Color = vec4(hightFog(_Color.rgb, v_World.y), _Color.a); }
#endif
endglsl
