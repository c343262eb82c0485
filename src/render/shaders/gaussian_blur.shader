# Separable Gaussian blur: pass 0 along x, pass 1 along y, five taps
# (1 4 6 4 1) / 16 spaced "_BlurSpread" texels apart. Its twin for planar
# reflections (keyword PLANNAR_REFLECTION_BLUR) takes the spacing from
# "_PlannarReflectionBlurSpread". KernelLoops.cpp has the same taps on the CPU.
shader Hidden/GaussianBlur
keywords PLANNAR_REFLECTION_BLUR
glsl
#ifdef VERTEX
out vec2 v_UV;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_UV = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
uniform sampler2D _SourceTex;
uniform vec4 _SourceTex_TexelSize;
uniform float _BlurSpread;
uniform vec4 _PlannarReflectionBlurSpread;  // a float property, read as x (see the reflection surface)
in vec2 v_UV;
out vec4 o_Color;
vec4 blur(vec2 axis) {
#ifdef PLANNAR_REFLECTION_BLUR
  float spread = _PlannarReflectionBlurSpread.x;
#else
  float spread = _BlurSpread;
#endif
  vec2 step = axis * _SourceTex_TexelSize.xy * spread;
  return texture(_SourceTex, v_UV) * 0.375 +
         (texture(_SourceTex, v_UV - step) + texture(_SourceTex, v_UV + step)) * 0.25 +
         (texture(_SourceTex, v_UV - 2.0 * step) + texture(_SourceTex, v_UV + 2.0 * step)) * 0.0625;
}
#endif
endglsl
pass
ztest off
zwrite off
cull off
glsl
#ifdef FRAGMENT
void main() { o_Color = blur(vec2(1.0, 0.0)); }
#endif
endglsl
pass
ztest off
zwrite off
cull off
glsl
#ifdef FRAGMENT
void main() { o_Color = blur(vec2(0.0, 1.0)); }
#endif
endglsl
