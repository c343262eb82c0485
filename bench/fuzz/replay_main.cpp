// Runs a fuzz target without libFuzzer: every seed file of a corpus folder, then a number of
// deterministic mutations of them (bytes flipped, inserted, deleted, copied, integers set to
// edge values), so that ctest exercises each target in seconds in every build.
//   usage: fuzz_<name> CORPUS_DIR [MUTATIONS [SEED]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Mutate(std::vector<uint8_t> in, std::mt19937_64& rng) {
  const int steps = 1 + int(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const size_t at = in.empty() ? 0 : size_t(rng() % in.size());
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!in.empty()) in[at] ^= uint8_t(1 + rng() % 255);
        break;
      case 1:  // insert bytes
        in.insert(in.begin() + ptrdiff_t(at), 1 + rng() % 8, uint8_t(rng()));
        break;
      case 2:  // delete bytes
        if (!in.empty()) {
          size_t n = std::min<size_t>(in.size() - at, 1 + rng() % 16);
          in.erase(in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + n));
        }
        break;
      case 3: {  // an edge value as a 32-bit integer
        static const uint32_t kEdges[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0x100, 8, 12};
        uint32_t v = kEdges[rng() % std::size(kEdges)];
        if (in.size() >= 4) std::memcpy(in.data() + std::min(at, in.size() - 4), &v, 4);
        break;
      }
      case 4:  // copy a piece elsewhere
        if (!in.empty()) {
          size_t from = size_t(rng() % in.size());
          size_t n = std::min<size_t>(in.size() - from, 1 + rng() % 32);
          std::vector<uint8_t> piece(in.begin() + ptrdiff_t(from),
                                     in.begin() + ptrdiff_t(from + n));
          in.insert(in.begin() + ptrdiff_t(at), piece.begin(), piece.end());
        }
        break;
      default:  // cut the tail
        in.resize(at);
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS [SEED]]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::atol(argv[2]) : 1000;
  const unsigned long seed = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[1]))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
  }
  if (seeds.empty()) seeds.emplace_back();
  std::mt19937_64 rng(seed);
  for (long i = 0; i < mutations; ++i) {
    auto input = Mutate(seeds[size_t(rng() % seeds.size())], rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu seeds, %ld mutations\n", files.size(), mutations);
  return 0;
}
