// Runs a fuzz target without libFuzzer: every seed file of a corpus folder, then a number of
// deterministic mutations of them, so that ctest exercises the same entry function in every
// build.
//
//   fuzz_<name> CORPUS_FOLDER [MUTATIONS=3000] [SEED=1]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr size_t kMaxInput = 64 * 1024;

using Bytes = std::vector<uint8_t>;

void mutate(Bytes& b, const std::vector<Bytes>& seeds, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 8) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // a random byte
        if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:  // an interesting byte
        if (!b.empty()) {
          static const uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, '(', ')', '-'};
          b[pick(b.size())] = kInteresting[pick(sizeof kInteresting)];
        }
        break;
      case 3:  // insert a byte
        if (b.size() < kMaxInput)
          b.insert(b.begin() + pick(b.size() + 1), static_cast<uint8_t>(rng()));
        break;
      case 4:  // delete a run
        if (!b.empty()) {
          size_t at = pick(b.size());
          size_t n = std::min(b.size() - at, 1 + pick(8));
          b.erase(b.begin() + at, b.begin() + at + n);
        }
        break;
      case 5:  // cut the end
        b.resize(pick(b.size() + 1));
        break;
      case 6:  // repeat a run
        if (!b.empty() && b.size() < kMaxInput / 2) {
          size_t at = pick(b.size());
          size_t n = std::min(b.size() - at, 1 + pick(32));
          Bytes run(b.begin() + at, b.begin() + at + n);
          b.insert(b.begin() + pick(b.size() + 1), run.begin(), run.end());
        }
        break;
      default: {  // splice in part of another seed
        const Bytes& other = seeds[pick(seeds.size())];
        if (other.empty()) break;
        size_t from = pick(other.size());
        size_t n = std::min(other.size() - from, 1 + pick(64));
        size_t at = pick(b.size() + 1);
        b.insert(b.begin() + at, other.begin() + from, other.begin() + from + n);
        break;
      }
    }
  }
  if (b.size() > kMaxInput) b.resize(kMaxInput);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER [MUTATIONS] [SEED]\n", argv[0]);
    return 2;
  }
  long mutations = argc > 2 ? std::atol(argv[2]) : 3000;
  unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.is_regular_file()) files.push_back(e.path());
  if (ec || files.empty()) {
    std::fprintf(stderr, "%s: no seed files in %s\n", argv[0], argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());  // the same order, so the same mutations, every run
  std::vector<Bytes> seeds;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
  }
  std::mt19937_64 rng(seed);
  for (long i = 0; i < mutations; ++i) {
    Bytes b = seeds[rng() % seeds.size()];
    mutate(b, seeds, rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("%zu seeds, %ld mutations\n", seeds.size(), mutations);
  return 0;
}
