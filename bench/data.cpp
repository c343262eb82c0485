// The data utilities beside their references, in one run:
//   TbXml::Load of a game-data document         vs pugixml load_buffer of its text
//   GetNodes + GetIntValue over its items        vs pugixml's child walk + as_int
//   NBolan::Calucate, short to long formulas     vs muparser SetExpr + Eval
//   GetMD5File of 256 MiB (warm cache)           vs openssl dgst -md5 and md5sum
#include <benchmark/benchmark.h>
#include <muParser.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <random>
#include <string>

#include "data/NBolan.h"
#include "data/TbXml.h"
#include "base/GlobalUtil.h"
#include "tbxml_codec.h"

namespace {

// About 20,000 elements: 10,000 item rows of twelve fields, most with a stat child, a few
// with text.
struct GameData {
  // Both strings hold one document: text is the XML that pugixml parses, binary is its encoding
  // for TbXml::Load.
  std::string text, binary;
  size_t items = 0;
  GameData() {
    // The fixed seed gives the same document on each run of one build, so timings can be compared
    // between runs.
    std::mt19937 rng(7);
    text = "<?xml version=\"1.0\"?>\n<root>\n<items>\n";
    for (int i = 0; i < 10000; ++i) {
      auto n = [&](unsigned range) { return std::to_string(rng() % range); };
      text += "<item id=\"" + std::to_string(i) + "\" name=\"item_" + n(500) + "\" type=\"" + n(8) +
              "\" quality=\"" + n(5) + "\" level=\"" + n(60) + "\" price=\"" + n(10000) +
              "\" sellPrice=\"" + n(5000) + "\" stack=\"" + n(100) + "\" cooldown=\"" + n(30) +
              ".5\" icon=\"icons/item_" + std::to_string(i % 300) + ".png\" desc=\"item_desc_" +
              std::to_string(i) + "\" tradable=\"" + (rng() % 2 ? "true" : "false") + "\">";
      if (i % 10 == 0) text += "A description of item " + std::to_string(i);
      // Rows ending in 9 have neither text nor stat. That leaves 9,000 stats, which with 10,000
      // items and the two outer elements make 19,002 elements.
      if (i % 10 != 9)
        text += "<stat kind=\"attack\" value=\"" + std::to_string(rng() % 100) + "\"/>";
      text += "</item>\n";
      ++items;
    }
    text += "</items>\n</root>\n";
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    tbxmltool::EncodeStats stats;
    std::string error;
    tbxmltool::Encode(doc, {}, binary, stats, error);
  }
};

const GameData& gameData() {
  // Built on the first call, which the benchmarks make before their timed loops, so generating and
  // encoding stay out of the results.
  static const GameData d;
  return d;
}

void BM_TbXmlLoad(benchmark::State& state) {
  const GameData& d = gameData();
  for (auto _ : state) benchmark::DoNotOptimize(TbXml::Load(d.binary));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.binary.size()));
}
BENCHMARK(BM_TbXmlLoad)->Unit(benchmark::kMicrosecond);

void BM_PugiLoadText(benchmark::State& state) {
  const GameData& d = gameData();
  for (auto _ : state) {
    // Declared inside the loop, so each pass fills a new document and its destruction is timed as
    // well.
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(d.text.data(), d.text.size()));
  }
  // Counts text bytes, where BM_TbXmlLoad counts binary bytes. The throughputs have different
  // bases, so compare the times per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.text.size()));
}
BENCHMARK(BM_PugiLoadText)->Unit(benchmark::kMicrosecond);

void BM_TbXmlItemsIds(benchmark::State& state) {
  auto doc = TbXml::Load(gameData().binary);
  for (auto _ : state) {
    long sum = 0;
    // The range expression is evaluated once per pass, so the path lookup is timed once and not
    // per item.
    for (const TbXmlNode* item : doc->docNode.GetNodes("root/items/item"))
      sum += item->GetIntValue("id", 0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TbXmlItemsIds)->Unit(benchmark::kMicrosecond);

void BM_PugiItemsIds(benchmark::State& state) {
  const GameData& d = gameData();
  pugi::xml_document doc;
  doc.load_buffer(d.text.data(), d.text.size());
  for (auto _ : state) {
    long sum = 0;
    for (pugi::xml_node item : doc.child("root").child("items").children("item"))
      sum += item.attribute("id").as_int(0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PugiItemsIds)->Unit(benchmark::kMicrosecond);

// Indexed by state.range(0), so both DenseRange(0, 2) calls must stay within these entries. By the
// usual precedence the second is 19.5*3 - 4/4 = 57.5.
const char* const kFormulas[] = {
    "1+2*3",
    "(12.5+7)*3-4/2^2",
    "((1.5+2.25)*(3-0.75)/(4+5^2)-6*7+8.125)/(9-10*(11+12))^2+13*14-15/16+17^0.5",
};

void BM_Calucate(benchmark::State& state) {
  const char* f = kFormulas[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(NBolan::Calucate(f));
  state.SetLabel(f);
}
BENCHMARK(BM_Calucate)->DenseRange(0, 2);

void BM_MuParser(benchmark::State& state) {
  const char* f = kFormulas[state.range(0)];
  mu::Parser p;
  for (auto _ : state) {
    // Setting the text again makes Eval parse on each pass, as Calucate gets the text each time.
    // Without it, later passes would only run the bytecode muParser keeps.
    p.SetExpr(f);
    benchmark::DoNotOptimize(p.Eval());
  }
  state.SetLabel(f);
}
BENCHMARK(BM_MuParser)->DenseRange(0, 2);

// 256 MiB of varied bytes, written once and read once so the cache is warm.
const std::string& bigFile() {
  static const std::string path = [] {
    std::string p =
        (std::filesystem::temp_directory_path() / ("kl_bench_md5_" + std::to_string(getpid())))
            .string();
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937 rng(3);
    for (char& c : block) c = static_cast<char>(rng());
    for (int i = 0; i < 256; ++i) {
      // Changes pile up in the one buffer: block 2 goes out with 0, 1, 2 as its first three bytes.
      block[i] = static_cast<char>(i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Flushes the stream's buffer, so the hash below reads the whole file.
    out.close();
    GlobalUtil::GetMD5File(p);
    std::atexit([] { std::filesystem::remove(path); });
    return p;
  }();
  return path;
}

// Must equal the 256 blocks of 1 MiB that bigFile writes, since the throughputs are computed from
// it.
constexpr int64_t kBigFileBytes = 256LL << 20;

void BM_GetMD5File(benchmark::State& state) {
  const std::string& p = bigFile();
  for (auto _ : state) benchmark::DoNotOptimize(GlobalUtil::GetMD5File(p));
  state.SetBytesProcessed(state.iterations() * kBigFileBytes);
}
BENCHMARK(BM_GetMD5File)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Starting the shell and the tool is timed along with the hashing. Over 256 MiB that share is
// small.
void runCommand(benchmark::State& state, const std::string& command) {
  const std::string& p = bigFile();
  for (auto _ : state)
    if (std::system((command + " '" + p + "' >/dev/null").c_str()) != 0)
      state.SkipWithError("the command failed");
  state.SetBytesProcessed(state.iterations() * kBigFileBytes);
}

void BM_OpensslDgstMd5(benchmark::State& state) {
  runCommand(state, "openssl dgst -md5");
}
// The hashing happens in a child process, whose CPU time is not counted for this one, so only
// wall-clock time is meaningful.
BENCHMARK(BM_OpensslDgstMd5)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_Md5sum(benchmark::State& state) {
  runCommand(state, "md5sum");
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
