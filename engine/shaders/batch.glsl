// Accessors of batch draws, put in front of every shader that declares
// "batch NAME BYTES" properties. Property k is the k-th declared one;
// _BatchProperties[k] is (metadata value, byte size), size 0 when the batch
// lacks it, so the accessor returns the material's value instead.
#extension GL_ARB_shader_draw_parameters : require
#ifdef VERTEX
layout(std430, binding = 0) readonly buffer BatchVisibleInstances {
  uint batchVisible[];
};
#ifdef BATCH_CONSTANT_BUFFER
layout(std140, binding = 1) uniform BatchWindow {
  uvec4 batchWindow[4096];
};
#else
layout(std430, binding = 1) readonly buffer BatchWindow {
  uvec4 batchWindow[];
};
#endif
uniform uvec2 _BatchProperties[16];

// The batch-local index of the instance being drawn.
uint batchInstanceIndex() {
  return batchVisible[uint(gl_BaseInstanceARB) + uint(gl_InstanceID)];
}
uint batchWord(uint byteOffset) {
  uvec4 v = batchWindow[byteOffset >> 4];
  uint c = (byteOffset >> 2) & 3u;
  return c == 0u ? v.x : c == 1u ? v.y : c == 2u ? v.z : v.w;
}
bool batchHas(int property) {
  return _BatchProperties[property].y != 0u;
}
uint batchAddress(int property) {
  uvec2 p = _BatchProperties[property];
  uint offset = p.x & 0x7FFFFFFFu;
  if ((p.x & 0x80000000u) != 0u) offset += batchInstanceIndex() * p.y;
  return offset;
}
float batchFloat(int property, float fallback) {
  return batchHas(property) ? uintBitsToFloat(batchWord(batchAddress(property))) : fallback;
}
int batchIntBits(int property, int fallback) {
  return batchHas(property) ? int(batchWord(batchAddress(property))) : fallback;
}
vec4 batchFloat4(int property, vec4 fallback) {
  if (!batchHas(property)) return fallback;
  uint a = batchAddress(property);
  if ((a & 15u) == 0u) return uintBitsToFloat(batchWindow[a >> 4]);
  return vec4(uintBitsToFloat(batchWord(a)), uintBitsToFloat(batchWord(a + 4u)),
              uintBitsToFloat(batchWord(a + 8u)), uintBitsToFloat(batchWord(a + 12u)));
}
// Twelve floats: the upper three rows of the four columns.
mat4 batchPackedMatrix(int property, mat4 fallback) {
  if (!batchHas(property)) return fallback;
  uint a = batchAddress(property);
  float f[12];
  for (uint i = 0u; i < 12u; ++i) f[i] = uintBitsToFloat(batchWord(a + 4u * i));
  return mat4(f[0], f[1], f[2], 0.0, f[3], f[4], f[5], 0.0, f[6], f[7], f[8], 0.0, f[9], f[10],
              f[11], 1.0);
}
#endif
