# A reflecting surface: its colour, lit like "Lit", mixed with the planar
# reflection texture sampled at the fragment's screen position, by
# "_PlannarReflectionStrength" (0: the colour alone, 1: the reflection alone).
shader Custom/PlannarReflection
queue 2000
pass
glsl
#ifdef VERTEX
out vec3 v_Normal;
out vec3 v_Screen;  // clip x, y and w
void main() {
  v_Normal = normalize(mat3(_ObjectToWorld) * a_Normal);
  vec4 clip = _MatrixVP * _ObjectToWorld * vec4(a_Position, 1.0);
  v_Screen = clip.xyw;
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
uniform vec4 _MainLightDirection;
uniform vec4 _MainLightColor;
uniform vec4 _AmbientColor;
uniform sampler2D _PlannarReflectionTex;
// A float property read as the x of a vec4 (the engine fills x from a float):
// the software rasteriser leaks a little memory for a float uniform here.
uniform vec4 _PlannarReflectionStrength;
in vec3 v_Normal;
in vec3 v_Screen;
out vec4 o_Color;
void main() {
  float diffuse = max(dot(normalize(v_Normal), normalize(_MainLightDirection.xyz)), 0.0);
  vec3 base = _Color.rgb * (_AmbientColor.rgb + _MainLightColor.rgb * diffuse);
  vec2 screen = v_Screen.xy / v_Screen.z * 0.5 + 0.5;
  vec3 reflection = texture(_PlannarReflectionTex, screen).rgb;
  o_Color = vec4(mix(base, reflection, clamp(_PlannarReflectionStrength.x, 0.0, 1.0)), _Color.a);
}
#endif
endglsl
