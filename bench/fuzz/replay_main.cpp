// Runs a fuzz target without libFuzzer, for ctest: every seed file of the
// corpus folder, then `count` deterministic mutations of them drawn with `seed`.
//   fuzz_<name> CORPUS_DIR [COUNT [SEED]]
// A finding ends the process the way it would under the fuzzer (a crash, a
// sanitizer report or an abort); before each mutation the input is written to
// stderr only when KL_FUZZ_VERBOSE is set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One small change of the kinds a fuzzer makes: flip, overwrite with an
// interesting value, insert, erase, duplicate a run, cut short, or splice.
Bytes mutate(Bytes in, const std::vector<Bytes>& seeds, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
  static const uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '/', '.', '|', '\n', '9'};
  int steps = 1 + int(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 7) {
      case 0:
        if (!in.empty()) in[pick(in.size())] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        if (!in.empty()) in[pick(in.size())] = kInteresting[pick(sizeof kInteresting)];
        break;
      case 2:
        in.insert(in.begin() + long(pick(in.size() + 1)), uint8_t(rng()));
        break;
      case 3:
        if (!in.empty()) {
          size_t at = pick(in.size());
          in.erase(in.begin() + long(at), in.begin() + long(std::min(in.size(), at + 1 + pick(8))));
        }
        break;
      case 4:
        if (!in.empty() && in.size() < (1u << 20)) {
          size_t at = pick(in.size()), n = std::min(in.size() - at, 1 + pick(32));
          Bytes run(in.begin() + long(at), in.begin() + long(at + n));
          in.insert(in.begin() + long(pick(in.size() + 1)), run.begin(), run.end());
        }
        break;
      case 5:
        in.resize(pick(in.size() + 1));
        break;
      default:
        if (!seeds.empty()) {
          const Bytes& other = seeds[pick(seeds.size())];
          size_t keep = pick(in.size() + 1), from = pick(other.size() + 1);
          in.resize(keep);
          in.insert(in.end(), other.begin() + long(from), other.end());
        }
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " CORPUS_DIR [COUNT [SEED]]\n";
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  const long count = argc > 2 ? std::atol(argv[2]) : 2000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  const bool verbose = std::getenv("KL_FUZZ_VERBOSE") != nullptr;

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(corpus, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (ec || files.empty()) {
    std::cerr << "no seed files in " << corpus << "\n";
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const auto& f : files) {
    seeds.push_back(readFile(f));
    if (verbose) std::cerr << "seed " << f << "\n";
    LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
  }
  std::mt19937_64 rng(seed);
  for (long i = 0; i < count; ++i) {
    Bytes input = mutate(seeds[size_t(rng() % seeds.size())], seeds, rng);
    if (verbose) std::cerr << "mutation " << i << " (" << input.size() << " bytes)\n";
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::cout << "ran " << seeds.size() << " seeds and " << count << " mutations (seed " << seed
            << ")\n";
  return 0;
}
