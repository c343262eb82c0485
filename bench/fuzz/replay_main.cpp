// The plain driver of a fuzz target for ctest: runs every seed file of a corpus
// folder, then a number of seeded mutations of them, so that a regular build
// exercises each target without libFuzzer. Every input is a heap copy of
// exactly its size, so the sanitizers see reads past its end.
//
//   fuzz_<name> <corpus folder> [mutations=3000] [seed=1]
//
// Exits non-zero when the folder holds no seed; a fault in the target ends the
// process as it would under libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxInput = 1 << 16;

void runOne(const Bytes& input) {
  // A fresh allocation of exactly the input's size, never a larger buffer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

class Mutator {
 public:
  Mutator(const std::vector<Bytes>& seeds, uint32_t seed) : seeds_(seeds), rng_(seed) {}

  Bytes next() {
    Bytes out = seeds_[pick(seeds_.size())];
    const int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) mutate(out);
    if (out.size() > kMaxInput) out.resize(kMaxInput);
    return out;
  }

 private:
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
  uint8_t byte() { return static_cast<uint8_t>(pick(256)); }

  void mutate(Bytes& b) {
    static const uint8_t kInteresting[] = {0,   1,   0x7F, 0x80, 0xFF, '-',  '/', '|', '"',
                                           '{', '[', ']',  '}',  '\\', '\n', '0', '9', '='};
    switch (pick(9)) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // an interesting byte
        if (!b.empty()) b[pick(b.size())] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 2: {  // insert random bytes
        size_t at = pick(b.size() + 1), n = 1 + pick(8);
        for (size_t i = 0; i < n; ++i) b.insert(b.begin() + long(at), byte());
        break;
      }
      case 3: {  // delete a range
        if (b.empty()) break;
        size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(16, b.size() - at));
        b.erase(b.begin() + long(at), b.begin() + long(at + n));
        break;
      }
      case 4: {  // repeat a short range many times (deep nesting, long numbers)
        if (b.empty()) break;
        size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(4, b.size() - at));
        Bytes part(b.begin() + long(at), b.begin() + long(at + n));
        size_t times = 1 + pick(2000);
        Bytes grown;
        for (size_t i = 0; i < times && grown.size() < kMaxInput; ++i)
          grown.insert(grown.end(), part.begin(), part.end());
        b.insert(b.begin() + long(at), grown.begin(), grown.end());
        break;
      }
      case 5:  // truncate
        b.resize(pick(b.size() + 1));
        break;
      case 6: {  // splice in a piece of another seed
        const Bytes& other = seeds_[pick(seeds_.size())];
        if (other.empty()) break;
        size_t from = pick(other.size()), n = 1 + pick(other.size() - from);
        size_t at = pick(b.size() + 1);
        b.insert(b.begin() + long(at), other.begin() + long(from), other.begin() + long(from + n));
        break;
      }
      case 7: {  // overwrite with a little-endian integer of an edge value
        static const uint64_t kEdges[] = {
            0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, ~uint64_t(0)};
        if (b.empty()) break;
        uint64_t v = kEdges[pick(std::size(kEdges))];
        size_t at = pick(b.size());
        for (size_t i = 0; i < 8 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
        break;
      }
      default: {  // swap two bytes
        if (b.size() < 2) break;
        std::swap(b[pick(b.size())], b[pick(b.size())]);
        break;
      }
    }
  }

  const std::vector<Bytes>& seeds_;
  std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [mutations] [seed]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::atol(argv[2]) : 3000;
  const auto seed = static_cast<uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1);

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // the same order, so the same mutations, everywhere
  std::vector<Bytes> seeds;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "%s: no seed files in %s\n", argv[0], argv[1]);
    return 2;
  }
  for (const auto& s : seeds) runOne(s);
  Mutator mutator(seeds, seed);
  for (long i = 0; i < mutations; ++i) runOne(mutator.next());
  std::fprintf(stderr, "%zu seeds and %ld mutations ran\n", seeds.size(), mutations);
  return 0;
}
