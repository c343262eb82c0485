// Batch buffers and the batch interface, each beside its plain reference in
// the same run:
//   - 1M grass instances (16 MiB of float4s) through WCBufferWriter into a
//     locked window, against memcpy into the same window;
//   - one view of 2,025 one-instance commands, and one of 64 commands of 4,096
//     instances, through the interface (callback, checks, indirect records,
//     upload, submit), against the same draws issued by a plain GL loop.
// GPU work ends with a glFinish in both; the times compared are CPU times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/gl.h"  // the reference loop only
#include "engine/render/gpu_buffer.h"
#include "engine/render/temp_allocator.h"
#include "engine/render/texture.h"
#include "player/demos/cube_batcher.h"
#include "player/demos/gpu_engine.h"
#include "terrain/WCBufferWriter.h"
#include "times_reporter.h"

namespace {

using namespace engine;

// Measures what the batch layer costs over the least work that gives the same result. The buffer
// pair fills a locked window of this many float4s, 1048576 * 16 bytes = 16 MiB. The view pair
// shares ViewBench, which builds an engine and a batcher holding matrices and colours; one side
// submits through renderView, the other reads the same GPU buffer with direct draw calls.
// RatioReporter records CPU time by benchmark name, and main looks up those names to print the
// ratios.
constexpr int64_t kGrass = 1 << 20;

std::unique_ptr<Engine> gpuEngine() {
  return std::make_unique<Engine>(player::gpuEngineOptions(64, 64));
}

// One float4 per grass instance, as the detail batcher's per-instance offsets.
std::vector<glm::vec4> grassOffsets() {
  std::vector<glm::vec4> source(kGrass);
  for (int64_t i = 0; i < kGrass; ++i) source[i] = glm::vec4(float(i), 0.5f, float(i % 97), 1);
  return source;
}

// Times `fill(window, source)` writing the grass offsets into a locked 16 MiB window.
template <class Fill>
void timeWindowFill(benchmark::State& state, Fill fill) {
  auto e = gpuEngine();
  GpuBuffer buffer(GpuBufferTarget::Raw, GpuBufferUsage::LockBufferForWrite, kGrass, 16);
  const std::vector<glm::vec4> source = grassOffsets();
  for (auto _ : state) {
    auto view = buffer.lockForWrite<glm::vec4>(0, kGrass);
    fill(view, source);
    buffer.unlockAfterWrite<glm::vec4>(kGrass);
  }
  state.SetBytesProcessed(state.iterations() * kGrass * 16);
}

void BM_WCBufferWriter16MiB(benchmark::State& state) {
  timeWindowFill(state, [](auto& view, const std::vector<glm::vec4>& source) {
    WCBufferWriter w;
    w.Init(view, kGrass);
    for (const glm::vec4& v : source) w.Write(v);
    w.FillMemoryToEnd(0);
  });
}

void BM_Memcpy16MiB(benchmark::State& state) {
  timeWindowFill(state, [](auto& view, const std::vector<glm::vec4>& source) {
    std::memcpy(view.data(), source.data(), kGrass * 16);
  });
}

// Instances behind the camera's far plane cost vertex work only: the
// comparison is about submission, not rasterisation.
class BenchBatcher : public player::CubeBatcher {
 public:
  int commands = 0, perCommand = 0;
  BenchBatcher(int commandCount, int instancesPerCommand)
      : CubeBatcher(0.1f), commands(commandCount), perCommand(instancesPerCommand) {
    for (int t = 0; t < commands * perCommand; ++t) {
      positions.push_back(glm::vec3(t % 64, t / 64 % 64, -5000));
      colours.push_back(glm::vec4(1, 0, 0, 1));
    }
  }
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext&, CullingOutput& out,
                             intptr_t) override {
    out.drawCommands = Malloc<BatchDrawCommand>(commands);
    out.visibleInstances = Malloc<uint32_t>(instanceCount);
    out.drawRanges = Malloc<BatchDrawRange>(1);
    for (int t = 0; t < instanceCount; ++t) out.visibleInstances[t] = uint32_t(t);
    for (int c = 0; c < commands; ++c) {
      BatchDrawCommand& cmd = out.drawCommands[c];
      cmd = {};
      cmd.visibleOffset = uint32_t(c * perCommand);
      cmd.visibleCount = uint32_t(perCommand);
      cmd.batchID = _batchIDs[0];
      cmd.meshID = _meshIDs[0];
      cmd.materialID = _materialID;
    }
    out.drawRanges[0] = {0, uint32_t(commands), {}};
    out.drawCommandCount = commands;
    out.visibleInstanceCount = instanceCount;
    out.drawRangeCount = 1;
    return {};
  }
};

struct ViewBench {
  std::unique_ptr<Engine> engine = gpuEngine();
  RenderTexturePtr target = std::make_shared<RenderTexture>(64, 64, 24);
  BenchBatcher batcher;
  std::vector<glm::vec4> planes = std::vector<glm::vec4>(6, glm::vec4(0, 0, 0, 1));
  CullingSplit split{0, 6, 0};
  CullingContext context;
  ViewBench(int commands, int perCommand) : batcher(commands, perCommand) {
    batcher.InitBatcher();
    context.cullingPlanes = planes;
    context.cullingSplits = {&split, 1};
    setRenderTarget(target);
    Shader::setGlobalMatrix(Shader::propertyToID("_MatrixVP"), Matrix4x4::identity());
  }
  ~ViewBench() { batcher.Dispose(); }
};

void BM_InterfaceView(benchmark::State& state) {
  ViewBench b(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    BatchRenderer::current().renderView(b.context);
    RenderDevice::get().finish();
    // No engine frame runs in this loop, so temporary memory is freed by hand once the GPU has
    // finished the view.
    TempAllocator::current().freeAll();
  }
}

// The same draws: entries uploaded, one instanced draw per command from the same program.
void BM_PlainGlView(benchmark::State& state) {
  ViewBench b(int(state.range(0)), int(state.range(1)));
  const int commands = b.batcher.commands, per = b.batcher.perCommand;
  std::vector<uint32_t> visible(size_t(commands) * per);
  for (size_t t = 0; t < visible.size(); ++t) visible[t] = uint32_t(t);
  GLuint entries = 0;
  glCreateBuffers(1, &entries);
  // The dynamic storage flag is what permits glNamedBufferSubData on immutable storage. At 4 bytes
  // an entry, 262144 instances take 1 MiB.
  glNamedBufferStorage(entries, visible.size() * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
  // Two pairs, each a metadata value followed by the bytes per instance: 48 for the matrix and 16
  // for the colour.
  const uint32_t props[4] = {
      b.batcher.CreateMetadataValue(0, 64, true).Value, 48,
      b.batcher.CreateMetadataValue(0, 64 + 48 * int64_t(visible.size()), true).Value, 16};
  for (auto _ : state) {
    // Uploaded again in each iteration, to match the upload that the interface makes for a view.
    glNamedBufferSubData(entries, 0, visible.size() * 4, visible.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, entries);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, b.batcher.gpuPersistantBuffer->handle());
    unsigned program = bindMaterialPass(*b.batcher.material, 0);
    glProgramUniform2uiv(program, glGetUniformLocation(program, "_BatchProperties"), 2, props);
    uint32_t first = 0, count = 0;
    b.batcher.mesh->bindForDraw(0, first, count);
    // The base instance c * per plays the part of visibleOffset. Indices are 4 bytes wide, so
    // first is scaled to a byte offset.
    for (int c = 0; c < commands; ++c)
      glDrawElementsInstancedBaseInstance(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                                          reinterpret_cast<void*>(uintptr_t(first) * 4), per,
                                          GLuint(c * per));
    RenderDevice::get().finish();
  }
  glDeleteBuffers(1, &entries);
}

BENCHMARK(BM_WCBufferWriter16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy16MiB)->Unit(benchmark::kMillisecond);
// These arguments become part of the benchmark names that main looks up, and must agree with the
// plain GL registration and with the strings in main.
BENCHMARK(BM_InterfaceView)->Args({2025, 1})->Args({64, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGlView)->Args({2025, 1})->Args({64, 4096})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // CPU times: GPU work ends in a finish on both sides.
  auto ratio = [&](const std::string& a, const std::string& b, const char* what, double goal) {
    if (reporter.has(a) && reporter.has(b))
      std::printf("%s: %.3f ms against %.3f ms, ratio %.2f (goal <= %.1f)\n", what,
                  reporter.runs[a].cpu, reporter.runs[b].cpu,
                  reporter.runs[a].cpu / reporter.runs[b].cpu, goal);
  };
  ratio("BM_WCBufferWriter16MiB", "BM_Memcpy16MiB", "16 MiB: WCBufferWriter vs memcpy", 1.5);
  ratio("BM_InterfaceView/2025/1", "BM_PlainGlView/2025/1",
        "2,025 one-instance commands: interface vs plain GL", 1.3);
  ratio("BM_InterfaceView/64/4096", "BM_PlainGlView/64/4096",
        "64 commands of 4,096: interface vs plain GL", 1.3);
  benchmark::Shutdown();
  return 0;
}
