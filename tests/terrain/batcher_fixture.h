#pragma once
// A configurable batcher over the base class and an engine with rendering on
// (32 x 32 screen, a camera at (0, 0, -5) looking along +z), in either buffer
// mode. Every test ends with no GL error, no GPU object and no batch group,
// batch or registration left.
#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/batch_renderer.h"
#include "engine/render/device.h"
#include "engine/render/pipeline.h"
#include "player/demos/cube_batcher.h"
#include "player/demos/gpu_engine.h"
#include "support/gpu_leak_check.h"
#include "terrain/IBatcher.h"

namespace batchtest {

using namespace engine;

struct Prop {
  std::string name;
  // In bytes; the default writer emits size / 4 floats.
  int size;
};

// A recognisable float per (property, instance, word); instance -1 is a shared value.
inline float pattern(int prop, int instance, int word) {
  // Property 1, instance 2, word 3 gives 100000 + 24 + 3 = 100027. Values stay distinct within a
  // property up to 8 words: word 8 of one instance would equal word 0 of the next.
  return float(prop * 100000 + (instance + 1) * 8 + word);
}

class TestBatcher : public IBatcher {
 public:
  // List order gives the property index k passed to value: shared properties first, then the
  // per-instance ones.
  std::vector<Prop> shared, perInstance;
  int count = 0;
  MeshPtr mesh;
  MaterialPtr material;
  std::vector<glm::vec3> positions;  // per instance, for the matrix and the default culling
  // Writes one value of property k (shared: instance -1); default: the pattern.
  std::function<void(WCBufferWriter&, int k, int instance, int size)> value =
      [](WCBufferWriter& w, int k, int t, int size) {
        for (int j = 0; j < size / 4; ++j) w.Write(pattern(k, t, j));
      };
  // Replaces the default culling (every instance inside split 0, one command per batch).
  std::function<void(TestBatcher&, const CullingContext&, CullingOutput&)> cull;
  bool throwInRegister = false;
  // Counts buffer fills, including those that come through UpdateBufferData.
  int fills = 0;

  void Fill_InstanceMetaData() override {
    instanceCount = count;
    for (auto& p : shared)
      batchMetaDataDescriptor.sharedMetaData.push_back({Shader::propertyToID(p.name), p.size});
    for (auto& p : perInstance)
      batchMetaDataDescriptor.instanceMetaData.push_back({Shader::propertyToID(p.name), p.size});
    batchMetaDataDescriptor.sharedDataCount = int(shared.size());
    batchMetaDataDescriptor.perInstanceDataCount = int(perInstance.size());
  }
  void RegisterBatch() override {
    _meshIDs.push_back(m_BatchGroup->registerMesh(mesh));
    _materialID = m_BatchGroup->registerMaterial(material);
    if (throwInRegister) throw std::runtime_error("no mesh today");
  }
  void Fill_BufferData() override {
    ++fills;
    const int A = int(KBatchBufferAlighment);
    for (int i = 0; i < batchcount; ++i) {
      int c = i == batchcount - 1 ? lastBatchInstanceCount : maxInstancePerBatch;
      WriteWindow(i, [&](WCBufferWriter& w) {
        for (int64_t z = 0; z < AlignMemoryOffset(kBatchBufferKeepEmptySize, A) / 4; ++z)
          w.Write(0.0f);
        for (size_t k = 0; k < shared.size(); ++k) {
          value(w, int(k), -1, shared[k].size);
          w.FillMemoryToAlignment(A, 0);
        }
        for (size_t k = 0; k < perInstance.size(); ++k) {
          for (int t = 0; t < c; ++t)
            value(w, int(shared.size() + k), maxInstancePerBatch * i + t, perInstance[k].size);
          w.FillMemoryToAlignment(A, 0);
        }
      });
    }
  }
  void UpdateBufferData() override { Fill_BufferData(); }
  JobHandle OnPerformCulling(BatchGroup&, const CullingContext& context, CullingOutput& out,
                             intptr_t) override {
    if (cull) {
      cull(*this, context, out);
      return {};
    }
    int commands = player::CullEachInstance(*this, context, out, [this](int t) {
      glm::vec3 p = positions.at(t);
      return Bounds{{p.x, p.y, p.z}, {0.5f, 0.5f, 0.5f}};
    });
    for (int c = 0; c < commands; ++c) out.drawCommands[c].splitVisibilityMask = 0xFFFF;
    out.drawRanges[0].filterSettings.shadowCastingMode = ShadowCastingMode::On;
    return {};
  }
};

// Writes a packed translation matrix (property 0) and a colour (property 1).
inline void cubeValues(WCBufferWriter& w, int k, int t, int, const std::vector<glm::vec3>& at,
                       const std::vector<glm::vec4>& colours) {
  // The instance index is global, so both lists need an entry for each instance; a missing one
  // throws.
  if (k == 0)
    w.Write(IBatcher::PackedMatrix(glm::translate(glm::mat4(1), at.at(t))));
  else
    w.Write(colours.at(t));
}

class BatchTest : public ::testing::TestWithParam<bool> {
 protected:
  bool constant() const { return GetParam(); }
  void SetUp() override {
    EngineOptions o;
    o.constantBatchBuffers = constant();
    engine_ = std::make_unique<Engine>(player::gpuEngineOptions(32, 32, o));
  }
  void TearDown() override {
    engine_.reset();
    leaks_.expectNothingLeft();
  }
  Camera* addCamera(Vector3 at = {0, 0, -5}) {
    GameObject* go = GameObject::create("Camera");
    go->transform()->setPosition(at);
    auto* c = go->addComponent<Camera>();
    c->backgroundColor = {0, 0, 1, 1};
    return c;
  }
  Bitmap renderScreen() {
    RenderPipeline::current().render();
    return RenderPipeline::current().screen()->readPixels();
  }

  testsupport::GpuLeakCheck leaks_;  // made with the test, before its engine
  std::unique_ptr<Engine> engine_;
};

inline std::string modeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Constant" : "Raw";
}

}  // namespace batchtest
