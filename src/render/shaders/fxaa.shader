# Fast approximate anti-aliasing, pass 0: finds the local edge direction from
# the luma of the four diagonal neighbours and blends along it. The CPU loop
# in KernelLoops.cpp takes the same taps.
shader Hidden/FXAA
pass
ztest off
zwrite off
cull off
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
in vec2 v_UV;
out vec4 o_Color;
const float kSpanMax = 8.0;
const float kReduceMul = 1.0 / 8.0;
const float kReduceMin = 1.0 / 128.0;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
  vec2 texel = _SourceTex_TexelSize.xy;
  vec4 centre = texture(_SourceTex, v_UV);
  float lNW = luma(texture(_SourceTex, v_UV + vec2(-1.0, -1.0) * texel).rgb);
  float lNE = luma(texture(_SourceTex, v_UV + vec2(1.0, -1.0) * texel).rgb);
  float lSW = luma(texture(_SourceTex, v_UV + vec2(-1.0, 1.0) * texel).rgb);
  float lSE = luma(texture(_SourceTex, v_UV + vec2(1.0, 1.0) * texel).rgb);
  float lM = luma(centre.rgb);
  float lMin = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
  float lMax = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
  vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
  float reduce = max((lNW + lNE + lSW + lSE) * 0.25 * kReduceMul, kReduceMin);
  float rcpDirMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcpDirMin, vec2(-kSpanMax), vec2(kSpanMax)) * texel;
  vec3 a = 0.5 * (texture(_SourceTex, v_UV + dir * (1.0 / 3.0 - 0.5)).rgb +
                  texture(_SourceTex, v_UV + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = a * 0.5 + 0.25 * (texture(_SourceTex, v_UV - dir * 0.5).rgb +
                             texture(_SourceTex, v_UV + dir * 0.5).rgb);
  float lB = luma(b);
  o_Color = vec4((lB < lMin || lB > lMax) ? a : b, centre.a);
}
#endif
endglsl
