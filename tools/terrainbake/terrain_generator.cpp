/*
 * Samples seeded noise into one HeightField and derives all the rest from it: two textures, tile
 * meshes at two levels of detail and the grass positions. Generate runs the whole sequence and
 * appends to the vectors of TerrainBakeData in a fixed order, because materials, tiles and layers
 * refer to textures, meshes and materials by index. Each use of randomness goes through hash with
 * its own constants, so the uses do not share a pattern. The patch grid has to be set before
 * scatterLayer runs, since it reads it from the data set.
 */
#include "terrain_generator.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace terrainbake {

namespace {

using Data = TerrainBakeData;
using Vec3 = std::array<float, 3>;

constexpr int kFullCells = 16;  // full-detail mesh: 17 x 17 vertices per tile
// Must divide kFullCells without remainder: the border fit in HeightField and the stride in
// tileMesh both use 16 / 4 = 4 grid vertices per lower-detail cell.
constexpr int kLodCells = 4;    // lower detail: 5 x 5

// The shaders the materials are made from (the player registers them by these names).
constexpr const char* kTileTexGenShader = "Terrain/TileTexGen";
constexpr const char* kTileShader = "Terrain/Tile";
constexpr const char* kGrassShader = "Terrain/Grass";

// Unsigned wraparound is intended here. The offsets on b and c keep their terms nonzero when the
// arguments are 0, and the shifts bring high bits down again, since a multiplication carries
// changes only upwards. Changing a constant changes every generated terrain.
uint32_t hash(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du ^
               d * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: at most
// 16777215 / 16777216. Converting all 32 bits could round up to 1.
float unit(uint32_t h) {
  return float(h >> 8) * (1.0f / 16777216.0f);
}

// A small generator for scattering: the same seed gives the same sequence everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Advances the state by a fixed odd step and scrambles a copy of it (SplitMix64). The shift by
  // 40 leaves 24 of 64 bits, so the result is in [0, 1) as in unit.
  float next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return float((z ^ (z >> 31)) >> 40) * (1.0f / 16777216.0f);
  }

 private:
  uint64_t state_;
};

// Slope and curvature are zero at t = 0 and t = 1, so neighbouring noise cells join without a
// crease that the normals would show.
float smooth(float t) {
  return t * t * t * (t * (t * 6 - 15) + 10);
}

float valueNoise(uint32_t seed, uint32_t octave, float x, float z) {
  // floor, not truncation, keeps the fractions in [0, 1) for negative coordinates too.
  const float fx = std::floor(x), fz = std::floor(z);
  const int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
  const float tx = smooth(x - fx), tz = smooth(z - fz);
  auto at = [&](int dx, int dz) {
    // Depends only on the corner's integer position, so cells that share a corner get the same
    // value there and the noise is continuous.
    return unit(hash(seed, octave, uint32_t(ix + dx), uint32_t(iz + dz)));
  };
  const float a = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
  const float b = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
  return a + (b - a) * tz;
}

// Fractal sum of value noise in [0, 1].
float fractal(uint32_t seed, float x, float z, int octaves, float frequency) {
  // Dividing by the summed amplitudes keeps the result in range for any positive octave count; six
  // octaves sum to 1.96875. Zero octaves would give 0 / 0.
  float sum = 0, weight = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * valueNoise(seed, uint32_t(o), x * frequency, z * frequency);
    weight += amplitude;
    amplitude *= 0.5f;
    // With a factor of exactly 2, every lattice point of one octave would also be one of the next;
    // 2.03 makes the lattices drift apart.
    frequency *= 2.03f;
  }
  return sum / weight;
}

// Needs a vector of nonzero length. The callers here all pass a positive y.
Vec3 normalize(Vec3 v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

float mix(float a, float b, float t) {
  return a + (b - a) * t;
}
// Linear ramp from 0 at lo to 1 at hi, flat outside; lo and hi must differ. For example,
// band(0.10, 0.06, 0.14) is 0.5.
float band(float v, float lo, float hi) {
  return std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
}

// The height field on the full-detail vertex grid; heights between vertices follow
// the mesh's own triangles, so what stands on the ground stands on the drawn surface.
class HeightField {
 public:
  // With the default options this is 8 * 16 = 128 cells of 32 / 16 = 2 m, so 129 vertices per
  // side. Neighbouring tiles share their border vertices.
  HeightField(const GeneratorOptions& o)
      : cells_(o.tiles * kFullCells), step_(o.tileMetres / kFullCells) {
    const int v = cells_ + 1;
    heights_.resize(size_t(v) * v);
    const uint32_t seed = hash(o.seed, 11, 23, 5);
    for (int j = 0; j < v; ++j)
      for (int i = 0; i < v; ++i) {
        // The noise is sampled in metres, so more tiles extend the same land instead of rescaling
        // it. The broadest features are about 90 m across.
        const float f = fractal(seed, i * step_, j * step_, 6, 1.0f / 90);
        // Stretches the middle of the noise range to the full height, then flattens the low
        // ground: f = 0.5 gives 0.5 to the power 1.7, about 0.31, or 12.3 m of 40.
        const float shaped = std::pow(band(f, 0.20f, 0.80f), 1.7f);
        heights_[size_t(j) * v + i] = o.heightMetres * shaped;
      }
    // Along tile borders the full-detail vertices lie on the lower-detail mesh's edges, so
    // that neighbours at different details meet without cracks.
    for (int line = 0; line <= cells_; line += kFullCells)
      for (int k = 0; k <= cells_; ++k) {
        // Every fourth vertex belongs to the lower-detail mesh and stays as it is. The others read
        // only such vertices, so the order of the loops does not matter. For k = 6 the height
        // becomes the mean of those at 4 and 8.
        if (k % (kFullCells / kLodCells) == 0) continue;
        const int k0 = k - k % (kFullCells / kLodCells), k1 = k0 + kFullCells / kLodCells;
        const float f = float(k - k0) / float(k1 - k0);
        auto& across = heights_[size_t(k) * v + line];  // a border along z
        across = mix(heights_[size_t(k0) * v + line], heights_[size_t(k1) * v + line], f);
        auto& along = heights_[size_t(line) * v + k];  // a border along x
        along = mix(heights_[size_t(line) * v + k0], heights_[size_t(line) * v + k1], f);
      }
    // Has to follow the border fit, or the normals there would belong to heights that no longer
    // exist.
    normals_.resize(heights_.size());
    for (int j = 0; j < v; ++j)
      for (int i = 0; i < v; ++i) {
        // Central difference inside, one-sided at the rim. The divisor follows the span really
        // used: two cells inside, one at the edge.
        const float dx = (vertex(std::min(i + 1, cells_), j) - vertex(std::max(i - 1, 0), j)) /
                         (step_ * float(std::min(i + 1, cells_) - std::max(i - 1, 0)));
        const float dz = (vertex(i, std::min(j + 1, cells_)) - vertex(i, std::max(j - 1, 0))) /
                         (step_ * float(std::min(j + 1, cells_) - std::max(j - 1, 0)));
        normals_[size_t(j) * v + i] = normalize({-dx, 1, -dz});
      }
  }

  // Rows run along x. Both indices go from 0 to cells_ inclusive and are not checked.
  float vertex(int i, int j) const { return heights_[size_t(j) * (cells_ + 1) + i]; }
  const Vec3& vertexNormal(int i, int j) const { return normals_[size_t(j) * (cells_ + 1) + i]; }
  float step() const { return step_; }
  float extent() const { return cells_ * step_; }

  // Height at terrain-local (x, z), on the full-detail triangles (diagonal from (i, j) to (i+1,
  // j+1)).
  float height(float x, float z) const {
    int i, j;
    float fx, fz;
    cell(x, z, i, j, fx, fz);
    const float a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1),
                d = vertex(i, j + 1);
    // Picks the triangle on the point's side of the diagonal. At fx = 0.75, fz = 0.25 this is
    // 0.25a + 0.5b + 0.25c. On the diagonal both formulas give a + (c - a) * fx, so there is no
    // step. The split has to match the index order in tileMesh.
    return fx >= fz ? a + (b - a) * fx + (c - b) * fz : a + (c - d) * fx + (d - a) * fz;
  }
  // Blends the four vertex normals bilinearly, so shading varies smoothly where height has facets.
  // Blending shortens the vector, hence the final normalize.
  Vec3 normal(float x, float z) const {
    int i, j;
    float fx, fz;
    cell(x, z, i, j, fx, fz);
    Vec3 n{};
    for (int k = 0; k < 3; ++k) {
      const float a = mix(vertexNormal(i, j)[k], vertexNormal(i + 1, j)[k], fx);
      const float b = mix(vertexNormal(i, j + 1)[k], vertexNormal(i + 1, j + 1)[k], fx);
      n[k] = mix(a, b, fz);
    }
    return normalize(n);
  }

 private:
  // Points outside the terrain are moved to its nearest edge.
  void cell(float x, float z, int& i, int& j, float& fx, float& fz) const {
    const float u = std::clamp(x / step_, 0.0f, float(cells_)),
                w = std::clamp(z / step_, 0.0f, float(cells_));
    // On the far edge u equals cells_; staying in the last cell with fx = 1 keeps the i + 1
    // lookups inside the grid.
    i = std::min(static_cast<int>(u), cells_ - 1);
    j = std::min(static_cast<int>(w), cells_ - 1);
    fx = u - i;
    fz = w - j;
  }

  int cells_;
  float step_;
  std::vector<float> heights_;
  std::vector<Vec3> normals_;
};

Data::Mesh tileMesh(const HeightField& field, int tx, int ty, int cells, const std::string& name) {
  Data::Mesh m;
  m.name = name;
  const int stride = kFullCells / cells;
  const float terrain = field.extent();
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      // Both levels of detail pick from the same grid; the lower one takes every fourth vertex, so
      // its corners coincide with full-detail ones.
      const int gi = tx * kFullCells + i * stride, gj = ty * kFullCells + j * stride;
      const float x = gi * field.step(), z = gj * field.step();
      m.positions.push_back({x, field.vertex(gi, gj), z});
      m.normals.push_back(field.vertexNormal(gi, gj));
      // Runs from 0 to 1 over the whole terrain, not per tile, because the textures made here
      // cover all tiles at once.
      m.uvs.push_back({x / terrain, z / terrain});
      m.uv2s.push_back({x / terrain, z / terrain});
    }
  // Numbering restarts in each tile, so 17 * 17 = 289 vertices fit easily in 16 bits.
  const auto at = [&](int i, int j) { return uint16_t(j * (cells + 1) + i); };
  // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) that HeightField::height
  // assumes. Another split would leave grass floating above or sunk into the ground.
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i)
      for (uint16_t v :
           {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        m.indices.push_back(v);
  return m;
}

// The ground's colour by height (share of the highest point), slope (normal y) and a variation.
Vec3 groundColour(float h, float up, float variation) {
  const Vec3 sand{0.72f, 0.65f, 0.46f}, meadow{0.36f, 0.46f, 0.21f}, rock{0.46f, 0.43f, 0.40f},
      snow{0.92f, 0.93f, 0.95f};
  Vec3 c;
  const float toMeadow = band(h, 0.06f, 0.14f), toSnow = band(h, 0.72f, 0.82f),
              steep = 1 - band(up, 0.72f, 0.86f);
  // The order matters: rock covers sand and meadow on steep ground, then snow goes on top, but at
  // full steepness only 30 % of it. The variation scales the result by 0.9 to 1.1, which can pass
  // 1; byte clamps it later.
  for (int k = 0; k < 3; ++k) {
    c[k] = mix(sand[k], meadow[k], toMeadow);
    c[k] = mix(c[k], rock[k], steep);
    c[k] = mix(c[k], snow[k], toSnow * (1 - 0.7f * steep));
    c[k] *= 0.9f + 0.2f * variation;
  }
  return c;
}

uint8_t byte(float v) {
  return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

// Texel (i, r) of a size x size texture over the whole terrain: row 0 is the far (+z) edge,
// as the texture's row 0 is its top and terrain v grows with z.
void texelCentre(int i, int r, int size, float extent, float& x, float& z) {
  // Samples at texel centres. With 256 texels over 256 m, texel (0, 0) lies at x = 0.5, z = 255.5.
  x = (i + 0.5f) / size * extent;
  z = (1 - (r + 0.5f) / size) * extent;
}

Data::Texture heightColourMap(const HeightField& field, const GeneratorOptions& o) {
  Data::Texture t;
  t.name = "height colour";
  t.width = t.height = o.mapSize;
  t.rgba.resize(size_t(o.mapSize) * o.mapSize * 4);
  const uint32_t seed = hash(o.seed, 3, 7, 1);
  for (int r = 0; r < o.mapSize; ++r)
    for (int i = 0; i < o.mapSize; ++i) {
      float x, z;
      texelCentre(i, r, o.mapSize, field.extent(), x, z);
      // The share of the highest point, so heightMetres must not be zero.
      const float h = field.height(x, z) / o.heightMetres;
      const Vec3 c = groundColour(h, field.normal(x, z)[1], fractal(seed, x, z, 3, 1.0f / 6));
      uint8_t* p = &t.rgba[(size_t(r) * o.mapSize + i) * 4];
      // Alpha carries the height share in 8 bits, about 0.16 m per step at 40 m. The texture
      // generation material gets the scale as _TerrainHeight.
      p[0] = byte(c[0]), p[1] = byte(c[1]), p[2] = byte(c[2]), p[3] = byte(h);
    }
  return t;
}

// Sun light and sky light on the ground, the sun blocked where the terrain stands in its way.
Data::Texture sunLightmap(const HeightField& field, const GeneratorOptions& o, const Vec3& sun) {
  Data::Texture t;
  t.name = "lightmap";
  t.width = t.height = o.lightmapSize;
  t.rgba.resize(size_t(o.lightmapSize) * o.lightmapSize * 4);
  const Vec3 sunColour{1.0f, 0.94f, 0.82f}, sky{0.34f, 0.38f, 0.46f};
  // Marches in half vertex spacings, 1 m by default, over at most 0.6 of the terrain's side. With
  // the default sizes and Generate's sun the ray has climbed about 61 m by then, above the highest
  // point.
  const float step = field.step() * 0.5f, reach = field.extent() * 0.6f;
  for (int r = 0; r < o.lightmapSize; ++r)
    for (int i = 0; i < o.lightmapSize; ++i) {
      float x, z;
      texelCentre(i, r, o.lightmapSize, field.extent(), x, z);
      const Vec3 n = field.normal(x, z);
      float lit = std::max(0.0f, n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2]);
      // Starts the ray 5 cm up so that rounding does not make the ground shadow itself.
      const float y0 = field.height(x, z) + 0.05f;
      // Ground facing away from the sun skips the march, and the first hit ends it.
      for (float s = step; lit > 0 && s < reach; s += step) {
        const float px = x + sun[0] * s, pz = z + sun[2] * s;
        // A ray that leaves the terrain keeps its light. Marching on would test against the edge
        // height, because height clamps its coordinates.
        if (px < 0 || pz < 0 || px > field.extent() || pz > field.extent()) break;
        if (field.height(px, pz) > y0 + sun[1] * s) lit = 0;
      }
      const float skyShare = 0.6f + 0.4f * n[1];
      uint8_t* p = &t.rgba[(size_t(r) * o.lightmapSize + i) * 4];
      for (int k = 0; k < 3; ++k) p[k] = byte(sky[k] * skyShare + sunColour[k] * lit * 0.75f);
      p[3] = 255;
    }
  return t;
}

// Crossed blades rising from the origin along +y, `blades` of them, each `segments` quads
// tall tapering to a point (one triangle when segments is 1).
Data::Mesh bladeMesh(const std::string& name, int blades, float width, float height,
                     bool twoTriangles) {
  Data::Mesh m;
  m.name = name;
  const float pi = 3.14159265f;
  for (int b = 0; b < blades; ++b) {
    // Spreads the blades over half a turn, since each is a flat strip through the origin: four
    // stand at 0, 45, 90 and 135 degrees. A full turn would put pairs in the same plane.
    const float a = pi * b / blades, c = std::cos(a), s = std::sin(a);
    const Vec3 n = normalize({-s, 0.6f, c});
    // Taken before this blade's vertices are added, as its indices count from here.
    const auto base = uint16_t(m.positions.size());
    const float w = width * 0.5f;
    m.positions.push_back({-w * c, 0, -w * s});
    m.positions.push_back({w * c, 0, w * s});
    m.uvs.push_back({0, 0});
    m.uvs.push_back({1, 0});
    if (twoTriangles) {
      // Five vertices and three triangles: a quad narrowing to 60 % of the width at 55 % of the
      // height, then a tip. The small s and c offsets bend the blade sideways out of its plane.
      const float mid = height * 0.55f, wm = w * 0.6f;
      m.positions.push_back({wm * c + 0.05f * s, mid, wm * s - 0.05f * c});
      m.positions.push_back({-wm * c + 0.05f * s, mid, -wm * s - 0.05f * c});
      m.uvs.push_back({1, 0.55f});
      m.uvs.push_back({0, 0.55f});
      m.positions.push_back({0.12f * s, height, -0.12f * c});
      m.uvs.push_back({0.5f, 1});
      for (uint16_t v : {0, 1, 2, 0, 2, 3, 3, 2, 4}) m.indices.push_back(uint16_t(base + v));
    } else {
      m.positions.push_back({0.08f * s, height, -0.08f * c});
      m.uvs.push_back({0.5f, 1});
      for (uint16_t v : {0, 1, 2}) m.indices.push_back(uint16_t(base + v));
    }
    while (m.normals.size() < m.positions.size()) m.normals.push_back(n);
  }
  return m;
}

// Generate fills this by position, so a change in the field order has to be made there too.
struct GrassKind {
  float spacing;          // metres between candidates
  float lowest, highest;  // height band (share of the highest point)
  float flattest;         // normal y from which the layer grows fully
  float bladeHeight;      // of the mesh at size 1
  float minSize, maxSize;
  float clusterFrom, clusterTo;  // the clustering noise's band: where the layer thins out
};

void scatterLayer(Data& d, const HeightField& field, const GeneratorOptions& o,
                  const GrassKind& kind, int layerIndex, Data::Layer& layer) {
  Random random(hash(o.seed, 101, uint32_t(layerIndex), 9));
  const uint32_t clusterSeed = hash(o.seed, 202, uint32_t(layerIndex), 3);
  const int px = d.patchCount[0], pz = d.patchCount[1];
  // Spacing shrinks with the square root of the density, so the candidate count grows in
  // proportion: density 4 halves the spacing. The lower bound avoids a division by zero.
  const float spacing = kind.spacing / std::sqrt(std::max(o.grassDensity, 0.01f));
  // A 16 m patch at 0.7 m spacing gives 22 per side, or 484 candidates.
  const int perSide = std::max(1, static_cast<int>(d.patchSize[0] / spacing));
  // All layers share allDetailPos; each one owns a contiguous run from here.
  layer.startIndex = static_cast<int>(d.allDetailPos.size());
  for (int y = 0; y < pz; ++y)
    for (int x = 0; x < px; ++x) {
      const int first = static_cast<int>(d.allDetailPos.size());
      Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
      for (int cz = 0; cz < perSide; ++cz)
        for (int cx = 0; cx < perSide; ++cx) {
          // One candidate per grid cell, shifted at random inside it, which avoids both rows and
          // large gaps. All four random numbers are drawn before any rejection, so changing a
          // height or slope limit does not move the other candidates.
          const float wx = (x + (cx + random.next()) / perSide) * d.patchSize[0];
          const float wz = (y + (cz + random.next()) / perSide) * d.patchSize[1];
          const float chance = random.next(), size = mix(kind.minSize, kind.maxSize, random.next());
          const float h = field.height(wx, wz), share = h / o.heightMetres;
          // Fades in and out over 0.04 of the height: with lowest = 0.10, a share of 0.12 gives
          // 0.5.
          const float inBand = band(share, kind.lowest, kind.lowest + 0.04f) *
                               (1 - band(share, kind.highest - 0.04f, kind.highest));
          const float flat = band(field.normal(wx, wz)[1], kind.flattest - 0.06f, kind.flattest);
          const float cluster =
              band(fractal(clusterSeed, wx, wz, 2, 1.0f / 14), kind.clusterFrom, kind.clusterTo);
          // chance is below 1, so a product of 1 keeps every candidate, and a product of 0 drops
          // every one.
          if (chance >= inBand * flat * cluster) continue;
          // Sinks the root 3 cm so that no gap shows on slopes.
          const float y0 = h - 0.03f;
          d.allDetailPos.push_back({wx, y0, wz, size});
          const float top = y0 + kind.bladeHeight * size, reach = 0.3f * size;
          lo = {std::min(lo[0], wx - reach), std::min(lo[1], y0), std::min(lo[2], wz - reach)};
          hi = {std::max(hi[0], wx + reach), std::max(hi[1], top), std::max(hi[2], wz + reach)};
        }
      const int count = static_cast<int>(d.allDetailPos.size()) - first;
      layer.patchInstanceCount.push_back(count);
      // An index into allDetailPos itself, not relative to the layer's start.
      layer.patchStartIndex.push_back(first);
      // Without instances lo and hi still hold their 1e30 start values, so a zero box at the patch
      // centre is stored. Empty patches need their entry too, or later patches would shift in
      // these lists.
      if (count == 0) {
        layer.patchSize.push_back({0, 0, 0});
        layer.patchCenter.push_back({(x + 0.5f) * d.patchSize[0], 0, (y + 0.5f) * d.patchSize[1]});
      } else {
        layer.patchSize.push_back({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        layer.patchCenter.push_back(
            {(hi[0] + lo[0]) * 0.5f, (hi[1] + lo[1]) * 0.5f, (hi[2] + lo[2]) * 0.5f});
      }
    }
  layer.instanceCount = static_cast<int>(d.allDetailPos.size()) - layer.startIndex;
}

Data::Property floatProperty(const std::string& name, float v) {
  Data::Property p;
  p.name = name;
  p.kind = Data::Property::Kind::Float;
  p.value = {v, 0, 0, 0};
  return p;
}
Data::Property vectorProperty(const std::string& name, std::array<float, 4> v) {
  Data::Property p;
  p.name = name;
  p.kind = Data::Property::Kind::Vector;
  p.value = v;
  return p;
}
Data::Property textureProperty(const std::string& name, int texture) {
  Data::Property p;
  p.name = name;
  p.kind = Data::Property::Kind::Texture;
  p.texture = texture;
  return p;
}

}  // namespace

// Must match the step calls in Generate; 8 tiles per side give 2 + 128 + 2 = 132.
int StepCount(const GeneratorOptions& o) {
  return 2 + 2 * o.tiles * o.tiles + 2;
}

TerrainBakeData Generate(const GeneratorOptions& o) {
  auto step = [&o] {
    // onStep may be unset, and calling an empty std::function throws.
    if (o.onStep) o.onStep();
  };
  Data d;
  const HeightField field(o);
  const int n = o.tiles;
  const float extent = field.extent();
  d.seed = o.seed;
  d.startPos = {0, 0};
  d.terrainSize = {extent, extent};
  d.tileSize = n;
  d.lightmapIndex = 0;
  d.lightmapScaleOffset = {1, 1, 0, 0};
  d.tileTexCount = kTileTexSlots;
  d.tileTexResolution = o.tileTexResolution;
  d.lodSwitchDistance = o.tileMetres * 1.5f;

  // Unit length makes the ray parameter in sunLightmap a distance in metres and the dot product a
  // cosine.
  const Vec3 sun = normalize({0.60f, 0.30f, 0.35f});
  // Has to be the first texture: _TerrainMap below refers to index 0, and lightmapColor to index
  // 1.
  d.textures.push_back(heightColourMap(field, o));
  step();
  d.textures.push_back(sunLightmap(field, o, sun));
  step();
  d.lightmapColor = 1;

  Data::Material texGen;
  texGen.shader = kTileTexGenShader;
  texGen.properties = {textureProperty("_TerrainMap", 0),
                       floatProperty("_TerrainHeight", o.heightMetres),
                       vectorProperty("_TerrainSize", {extent, extent, float(n), 0})};
  Data::Material tile;
  tile.shader = kTileShader;
  tile.properties = {floatProperty("_TileCount", float(n))};
  Data::Material grass, tallGrass;
  grass.shader = tallGrass.shader = kGrassShader;
  grass.properties = {vectorProperty("_Color", {0.42f, 0.78f, 0.22f, 1})};
  tallGrass.properties = {vectorProperty("_Color", {0.74f, 0.80f, 0.30f, 1})};
  // The order fixes the indices: 0 and 1 are set just below, and the grass layers use 2 + i.
  d.materials = {texGen, tile, grass, tallGrass};
  d.tileTexGenMaterial = 0;
  d.tileRenderMaterial = 1;

  for (int ty = 0; ty < n; ++ty)
    for (int tx = 0; tx < n; ++tx) {
      const int t = tx + ty * n;
      // The index is read before the push, so it is that of the mesh about to be added.
      d.tileMeshes.push_back(static_cast<int32_t>(d.meshes.size()));
      d.meshes.push_back(tileMesh(field, tx, ty, kFullCells, "tile " + std::to_string(t)));
      step();
    }
  for (int ty = 0; ty < n; ++ty)
    for (int tx = 0; tx < n; ++tx) {
      const int t = tx + ty * n;
      d.tileLodMeshes.push_back(static_cast<int32_t>(d.meshes.size()));
      d.meshes.push_back(tileMesh(field, tx, ty, kLodCells, "tile " + std::to_string(t) + " lod"));
      step();
    }

  // scatterLayer reads both values. By default this makes 16 x 16 patches of 16 m.
  d.patchCount = {n * o.patchesPerTile, n * o.patchesPerTile};
  d.patchSize = {o.tileMetres / o.patchesPerTile, o.tileMetres / o.patchesPerTile};
  const GrassKind kinds[2] = {
      {0.7f, 0.10f, 0.66f, 0.86f, 0.45f, 0.8f, 1.4f, 0.1f, 0.4f},  // short blades over the meadows
      {2.0f, 0.16f, 0.50f, 0.92f, 0.85f, 0.7f, 1.2f, 0.35f,
       0.6f},  // taller tufts where it is flattest
  };
  const char* meshNames[2] = {"grass blades", "tall grass"};
  for (int i = 0; i < 2; ++i) {
    Data::Layer layer;
    layer.mesh = static_cast<int>(d.meshes.size());
    // The mesh gets the same bladeHeight that scatterLayer uses for the patch bounds, so the two
    // stay in agreement.
    d.meshes.push_back(i == 0 ? bladeMesh(meshNames[i], 4, 0.2f, kinds[i].bladeHeight, false)
                              : bladeMesh(meshNames[i], 2, 0.26f, kinds[i].bladeHeight, true));
    layer.material = 2 + i;
    scatterLayer(d, field, o, kinds[i], i, layer);
    layer.settings.distance = i == 0 ? 40 : 60;
    d.layers.push_back(std::move(layer));
    step();
  }
  return d;
}

}  // namespace terrainbake
