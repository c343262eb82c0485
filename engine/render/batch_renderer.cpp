/*
 * Turns the draw commands that group callbacks write into GL multi-draws. For each view, cull runs
 * the callbacks, checks every command against its group's batches and registrations, and collects
 * the survivors; draw then packs their entries and indirect records into two reused buffers and
 * issues them. A camera view is culled and drawn once, while a light view is culled once for all
 * cascades and drawn once per cascade. Survivors point into the callbacks' own arrays, so draw has
 * to follow while that memory still lives. Groups and renderer hold raw pointers to each other,
 * and whichever goes first cuts the link.
 */
#include "engine/render/batch_renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/glm_bridge.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/gl.h"
#include "engine/render/gpu_buffer.h"
#include "engine/render/light.h"
#include "engine/render/temp_allocator.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

// Linear search by id. The pointer returned goes into the vector's storage, so it holds until the
// list next changes; null means the id is not there.
template <class List>
auto* findEntry(List& list, uint32_t id) {
  for (auto& e : list)
    if (e.first == id) return &e.second;
  return static_cast<decltype(&list.front().second)>(nullptr);
}

// These totals are shared by every engine in the process and are plain ints without a lock. A
// registration counts once per id, however many references it has.
int liveGroups = 0;
int liveBatches = 0;
int liveRegistrations = 0;

}  // namespace

// ---- BatchGroup

BatchGroup::BatchGroup(BatchCullingCallback callback, intptr_t userContext)
    : callback_(std::move(callback)), userContext_(userContext) {
  // The group stays tied to the engine that is current now. Its place in groups_ fixes when its
  // callback runs within a view.
  renderer_ = &BatchRenderer::current();
  renderer_->groups_.push_back(this);
  ++liveGroups;
}

BatchGroup::~BatchGroup() {
  dispose();
}

// May run twice, since the destructor calls it again after an explicit dispose; the flag keeps the
// live counts from being lowered a second time.
void BatchGroup::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // The totals are lowered before the lists are cleared, because their sizes are what gets
  // subtracted.
  liveBatches -= static_cast<int>(batches_.size());
  liveRegistrations -= static_cast<int>(meshes_.size() + materials_.size());
  batches_.clear();
  meshes_.clear();
  materials_.clear();
  // renderer_ is already null when the renderer was destroyed first, and then there is no list to
  // leave.
  if (renderer_) std::erase(renderer_->groups_, this);
  renderer_ = nullptr;
  --liveGroups;
}

// Objects are matched by address. Registering one mesh twice gives, say, id 5 both times with 2
// references, and a null object or a disposed group gives id 0. The id counter belongs to the
// renderer and is shared by the meshes, materials and batches of all its groups, so an id from one
// group is not mistaken for an entry of another.
template <class Ptr, class List>
static uint32_t registerIn(List& list, const Ptr& object, bool disposed, uint32_t& nextId) {
  if (!object || disposed) return 0;
  for (auto& [id, r] : list)
    if (r.object.get() == object.get()) {
      ++r.references;
      return id;
    }
  uint32_t id = nextId++;
  // Casting to shared_ptr<void> lets one list type serve meshes and materials while keeping the
  // object's own deleter. Which list an entry came from is the sole record of its type, and cull
  // casts back on that basis.
  list.push_back({id, {std::static_pointer_cast<void>(object), 1}});
  ++liveRegistrations;
  return id;
}

template <class List>
static void unregisterIn(List& list, uint32_t id, const char* kind) {
  if (id == 0) return;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->first == id) {
      // The entry, and with it the group's hold on the object, goes with the last reference;
      // earlier calls just count down.
      if (--it->second.references == 0) {
        list.erase(it);
        --liveRegistrations;
      }
      return;
    }
  Log::error(std::string("BatchGroup: unregister of an unknown ") + kind + " id " +
             std::to_string(id));
}

MeshId BatchGroup::registerMesh(const MeshPtr& mesh) {
  return {renderer_ ? registerIn(meshes_, mesh, disposed_, renderer_->nextId_) : 0};
}
void BatchGroup::unregisterMesh(MeshId id) {
  unregisterIn(meshes_, id.value, "mesh");
}
MaterialId BatchGroup::registerMaterial(const MaterialPtr& material) {
  return {renderer_ ? registerIn(materials_, material, disposed_, renderer_->nextId_) : 0};
}
void BatchGroup::unregisterMaterial(MaterialId id) {
  unregisterIn(materials_, id.value, "material");
}

// Sums references rather than ids: a mesh registered twice counts 2 here but 1 in liveCounts.
int BatchGroup::meshRegistrations() const {
  int n = 0;
  for (auto& m : meshes_) n += m.second.references;
  return n;
}
int BatchGroup::materialRegistrations() const {
  int n = 0;
  for (auto& m : materials_) n += m.second.references;
  return n;
}

BatchId BatchGroup::addBatch(std::span<const MetadataValue> metadata, unsigned bufferHandle,
                             int64_t offset, int64_t windowSize) {
  if (disposed_ || !renderer_) {
    Log::error("BatchGroup: addBatch on a disposed group");
    return {};
  }
  GLint64 size = 0;
  if (bufferHandle == 0 || !glIsBuffer(bufferHandle)) {
    Log::error("BatchGroup: addBatch with " + std::to_string(bufferHandle) +
               ", which is not a GPU buffer");
    return {};
  }
  glGetNamedBufferParameteri64v(bufferHandle, GL_BUFFER_SIZE, &size);
  bool constant = batchBufferMode() == BatchBufferMode::Constant;
  std::string why;
  // Tested in this order, so the first failing rule gives the logged reason. An offset equal to
  // the buffer size is refused too, which leaves every accepted window at least one byte.
  if (offset < 0 || offset >= size || windowSize < 0)
    why = "the window lies outside the buffer";
  else if (constant && offset % constantBufferOffsetAlignment() != 0)
    why = "the offset is not a multiple of " + std::to_string(constantBufferOffsetAlignment());
  else if (constant && (windowSize == 0 || windowSize > constantBufferMaxWindowSize()))
    why = "a constant window needs a size of 1 to " +
          std::to_string(constantBufferMaxWindowSize()) + " bytes";
  if (!why.empty()) {
    Log::error("BatchGroup: addBatch at byte " + std::to_string(offset) + " (window " +
               std::to_string(windowSize) + ") of a " + std::to_string(size) +
               "-byte buffer refused: " + why);
    return {};
  }
  // Clips the window to the buffer. With 1000 bytes and offset 256, a windowSize of 1024 becomes
  // 744, and so does 0. cull checks reads against this clipped value.
  int64_t window = windowSize == 0 ? size - offset : std::min<int64_t>(windowSize, size - offset);
  uint32_t id = renderer_->nextId_++;
  batches_.push_back({id, std::make_shared<const Batch>(Batch{
                              {metadata.begin(), metadata.end()}, bufferHandle, offset, window})});
  ++liveBatches;
  return {id};
}

void BatchGroup::removeBatch(BatchId id) {
  // A null id is ignored quietly, while an id that is unknown or already removed is logged below.
  // After dispose the list is empty, so every non-null id takes that second path.
  if (!id) return;
  auto n = std::erase_if(batches_, [&](auto& e) { return e.first == id.value; });
  if (n == 0) {
    Log::error("BatchGroup: removeBatch of an unknown batch " + std::to_string(id.value));
    return;
  }
  --liveBatches;
}

BatchBufferMode BatchGroup::batchBufferMode() {
  return Engine::current().options().constantBatchBuffers ? BatchBufferMode::Constant
                                                          : BatchBufferMode::Raw;
}

int64_t BatchGroup::constantBufferMaxWindowSize() {
  // An override above 0 wins and returns before GL is asked; 0 or less leaves the device limit in
  // force.
  if (auto* r = Engine::current().findService<BatchRenderer>(); r && r->windowOverride_ > 0)
    return r->windowOverride_;
  RenderDevice::get();
  GLint64 v = 0;
  glGetInteger64v(GL_MAX_UNIFORM_BLOCK_SIZE, &v);
  return v;
}

int64_t BatchGroup::constantBufferOffsetAlignment() {
  RenderDevice::get();
  GLint v = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &v);
  return v;
}

// ---- BatchRenderer

// One command that passed the checks, with what its draw needs.
struct BatchRenderer::Checked {
  BatchGroup* group;
  BatchDrawCommand command;
  // Points into the callback's output array without a copy, so that array must outlive the draw.
  const uint32_t* visible;
  // Raw pointers for cheap comparison in draw; the owners below keep both objects alive even if a
  // later callback unregisters them.
  Mesh* mesh;
  Material* material;
  std::shared_ptr<const BatchGroup::Batch> batch;
  std::shared_ptr<void> meshOwner, materialOwner;  // kept alive until drawn
};

// Buffers kept from one draw to the next. Capacities are in bytes and never shrink.
struct BatchRenderer::Gpu {
  GpuObject visible{GpuKind::Buffer};
  GpuObject indirect{GpuKind::Buffer};
  int64_t visibleCapacity = 0, indirectCapacity = 0;
};

struct BatchRenderer::ShadowMap {
  // The reference tests false once the light is gone, which is how stale maps are found. The raw
  // key beside it is compared by address and never dereferenced.
  Ref<Light> light;
  const Light* key = nullptr;
  int size = 0, cascades = 0;
  GpuObject texture{GpuKind::Texture};
  std::vector<std::unique_ptr<GpuObject>> framebuffers;
  std::vector<glm::mat4> viewProjection;
};

BatchRenderer::BatchRenderer(Engine&) : gpu_(std::make_unique<Gpu>()) {}

BatchRenderer::~BatchRenderer() {
  // Groups may outlive the renderer. Clearing their back pointers stops a later dispose from
  // erasing out of a dead list and makes addBatch refuse.
  for (BatchGroup* g : groups_) g->renderer_ = nullptr;
}

BatchRenderer& BatchRenderer::current() {
  return Engine::current().service<BatchRenderer>();
}

BatchLiveCounts BatchRenderer::liveCounts() {
  return {liveGroups, liveBatches, liveRegistrations, GpuResources::live(GpuKind::Buffer)};
}

RecordedView BatchRenderer::runCallbacks(const CullingContext& context) {
  // Passing false makes cull copy the commands and entries into the returned record even when
  // recording is off; the checked list itself is thrown away.
  std::vector<Checked> checked;
  return cull(context, &checked, false);
}

void BatchRenderer::renderView(const CullingContext& context) {
  std::vector<Checked> checked;
  cull(context, &checked, true);
  draw(checked);
}

// Appends the surviving commands to `out` in group, range and command order, which is also the
// draw order, and returns a record of the view. Nothing is drawn here.
RecordedView BatchRenderer::cull(const CullingContext& context, std::vector<Checked>* out,
                                 bool draws) {
  RecordedView view;
  view.viewType = context.viewType;
  view.planes.assign(context.cullingPlanes.begin(), context.cullingPlanes.end());
  view.splits.assign(context.cullingSplits.begin(), context.cullingSplits.end());
  view.lod = context.lodParameters;
  view.cullingLayerMask = context.cullingLayerMask;
  view.viewID = context.viewID;
  const long frame = time().frameCount;
  // Copying commands and entries costs time per view, so it happens just when someone can read the
  // record. Drop counts and throw flags are filled in either way.
  const bool keep = recording_ || !draws;
  std::vector<BatchGroup*> groups = groups_;  // a callback may make or dispose groups
  for (BatchGroup* g : groups) {
    // An earlier callback may have destroyed this group, so the address is looked up before g is
    // dereferenced. Such a group gets no entry in the record, and a group made during the pass
    // first runs in the next view.
    if (std::find(groups_.begin(), groups_.end(), g) == groups_.end()) continue;
    RecordedGroupOutput rec;
    CullingOutput output;
    // Catching here confines a throwing callback to its own group; the remaining groups still run
    // and draw.
    try {
      if (g->callback_) g->callback_(*g, context, output, g->userContext_);
    } catch (const std::exception& e) {
      Log::error(std::string("[batch] a culling callback threw: ") + e.what());
      rec.threw = true;
    } catch (...) {
      Log::error("[batch] a culling callback threw");
      rec.threw = true;
    }
    // The callback may have disposed of its own group, so membership is tested again before g is
    // touched. The group still gets a record entry, without commands.
    if (std::find(groups_.begin(), groups_.end(), g) == groups_.end() || rec.threw) {
      view.groups.push_back(std::move(rec));
      continue;
    }
    std::string firstFault;
    // Counts every drop but keeps just the first reason, which is what the single log line shows.
    auto drop = [&](const std::string& why) {
      ++rec.dropped;
      if (firstFault.empty()) firstFault = why;
    };
    // A negative count, or a null array with a count above 0, rejects the group's whole output.
    // That counts as one drop, whatever number of commands it claimed.
    bool arrays = output.drawCommandCount >= 0 && output.visibleInstanceCount >= 0 &&
                  output.drawRangeCount >= 0 &&
                  (output.drawCommandCount == 0 || output.drawCommands) &&
                  (output.visibleInstanceCount == 0 || output.visibleInstances) &&
                  (output.drawRangeCount == 0 || output.drawRanges);
    if (arrays && out) out->reserve(out->size() + size_t(output.drawCommandCount));
    if (!arrays) {
      drop("counts or arrays of the output do not agree");
    } else {
      for (int r = 0; r < output.drawRangeCount; ++r) {
        const BatchDrawRange& range = output.drawRanges[r];
        // Adding in 64 bits matters: begin 4294967295 plus count 2 would wrap to 1 in 32 bits and
        // pass. Once this holds, the 32-bit loop bound below cannot wrap.
        if (uint64_t(range.drawCommandsBegin) + range.drawCommandsCount >
            uint64_t(output.drawCommandCount)) {
          drop("range " + std::to_string(r) + " lies outside the commands");
          continue;
        }
        bool casts = range.filterSettings.shadowCastingMode != ShadowCastingMode::Off;
        // Ranges that cast no shadow are passed over before their commands are checked, so in a
        // light view they neither count as dropped nor appear in the record.
        if (context.viewType == BatchCullingViewType::Light && !casts) continue;
        for (uint32_t c = range.drawCommandsBegin;
             c < range.drawCommandsBegin + range.drawCommandsCount; ++c) {
          const BatchDrawCommand& cmd = output.drawCommands[c];
          if (uint64_t(cmd.visibleOffset) + cmd.visibleCount >
              uint64_t(output.visibleInstanceCount)) {
            drop("command " + std::to_string(c) + " has entries outside the visible array");
            continue;
          }
          auto* found = findEntry(g->batches_, cmd.batchID.value);
          if (!found) {
            drop("command " + std::to_string(c) + " names batch " +
                 std::to_string(cmd.batchID.value) + ", which is not in the group");
            continue;
          }
          auto* mesh = cmd.meshID ? findEntry(g->meshes_, cmd.meshID.value) : nullptr;
          auto* material =
              cmd.materialID ? findEntry(g->materials_, cmd.materialID.value) : nullptr;
          // A null id is allowed and the command is kept, though draw skips it. A non-null id that
          // is not registered drops the command.
          if ((cmd.meshID && !mesh) || (cmd.materialID && !material)) {
            drop("command " + std::to_string(c) + " names an unregistered mesh or material");
            continue;
          }
          const uint32_t* entries = output.visibleInstances + cmd.visibleOffset;
          // A per-instance read moves further into the window as the index grows, so testing the
          // largest index covers all the others.
          uint32_t largest = 0;
          for (uint32_t i = 0; i < cmd.visibleCount; ++i) largest = std::max(largest, entries[i]);
          Material* mat = material ? static_cast<Material*>(material->object.get()) : nullptr;
          bool inside = true;
          if (mat && mat->shader() && cmd.visibleCount > 0) {
            for (const auto& p : mat->shader()->batchProperties()) {
              for (const MetadataValue& m : (*found)->metadata) {
                if (m.NameID != p.id) continue;
                // The flag bit is masked off to leave the byte offset. A 16-byte per-instance
                // property at offset 64 with largest index 10 starts at 64 + 160 = 224 and ends at
                // 240, so it needs a window of at least 240 bytes. Without the flag, every
                // instance reads the same 16 bytes at 64.
                uint64_t at = m.Value & ~MetadataValue::kPerInstanceBit;
                if (m.Value & MetadataValue::kPerInstanceBit) at += uint64_t(largest) * p.size;
                if (at + p.size > uint64_t((*found)->window)) inside = false;
                // The first metadata entry with a matching name counts, as it does when draw fills
                // the property table. A property without metadata is not checked here.
                break;
              }
            }
          }
          if (!inside) {
            drop("command " + std::to_string(c) + " reads instance " + std::to_string(largest) +
                 " beyond its batch window");
            continue;
          }
          if (keep) {
            rec.commands.push_back(cmd);
            rec.visible.emplace_back(entries, entries + cmd.visibleCount);
          }
          if (out)
            out->push_back({g, cmd, entries,
                            mesh ? static_cast<Mesh*>(mesh->object.get()) : nullptr, mat, *found,
                            mesh ? mesh->object : nullptr, material ? material->object : nullptr});
        }
      }
    }
    if (rec.dropped > 0 && g->lastErrorFrame_ != frame) {
      g->lastErrorFrame_ = frame;
      Log::error("[batch] " + std::to_string(rec.dropped) +
                 " draw command(s) dropped: " + firstFault);
    }
    view.groups.push_back(std::move(rec));
  }
  if (recording_) recorded_.push_back(view);
  return view;
}

// With splitBit at -1 every command is drawn and its split mask ignored. Otherwise a command needs
// that bit set: mask 5 (binary 101) is drawn for cascades 0 and 2 but not 1.
void BatchRenderer::draw(const std::vector<Checked>& checked, int splitBit) {
  // Entries of every command in one buffer; one indirect record per command.
  struct Indirect {
    // GL fixes the order of these five 32-bit fields for indexed indirect draws. They take 20
    // bytes without padding, which the stride of 0 in the multi-draw relies on.
    uint32_t count, instanceCount, firstIndex;
    int32_t baseVertex;
    uint32_t baseInstance;
  };
  std::vector<uint32_t> visible;
  std::vector<Indirect> indirect;
  std::vector<const Checked*> drawn;
  indirect.reserve(checked.size());
  drawn.reserve(checked.size());
  // Remembers the last index range looked up, so a run of commands on one submesh calls
  // bindForDraw once. first, count and rangeOk belong to that submesh until it changes.
  const Mesh* rangeMesh = nullptr;
  int rangeSubMesh = -1;
  bool rangeOk = false;
  uint32_t first = 0, count = 0;
  for (const Checked& c : checked) {
    if (!c.mesh || !c.material || c.command.visibleCount == 0) continue;
    if (splitBit >= 0 && !((c.command.splitVisibilityMask >> splitBit) & 1)) continue;
    if (c.mesh != rangeMesh || c.command.submeshIndex != rangeSubMesh) {
      rangeMesh = c.mesh;
      rangeSubMesh = c.command.submeshIndex;
      rangeOk = c.mesh->bindForDraw(c.command.submeshIndex, first, count);
    }
    if (!rangeOk) continue;
    // The base instance is the number of entries already packed, so it must be read before the
    // insert below. Commands with 3 and 5 entries get bases 0 and 3.
    indirect.push_back({count, c.command.visibleCount, first, 0, uint32_t(visible.size())});
    visible.insert(visible.end(), c.visible, c.visible + c.command.visibleCount);
    // Pushed together with the record, so drawn[i] and indirect[i] describe the same command; the
    // multi-draw offset depends on that.
    drawn.push_back(&c);
  }
  if (drawn.empty()) return;
  auto upload = [](GpuObject& buffer, int64_t& capacity, const void* data, int64_t bytes) {
    // The storage is immutable, so growing means a new buffer. It gets exactly the bytes needed,
    // but no less than 4096, which spares small draws repeated remakes.
    if (!buffer || capacity < bytes) {
      buffer.create();
      capacity = std::max<int64_t>(bytes, 4096);
      glNamedBufferStorage(buffer.id(), capacity, nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    // Overwrites from byte 0 on every draw. GL keeps this in order with earlier draws, so one
    // cascade's upload does not change what the previous cascade reads.
    glNamedBufferSubData(buffer.id(), 0, bytes, data);
  };
  upload(gpu_->visible, gpu_->visibleCapacity, visible.data(),
         int64_t(visible.size() * sizeof(uint32_t)));
  upload(gpu_->indirect, gpu_->indirectCapacity, indirect.data(),
         int64_t(indirect.size() * sizeof(Indirect)));
  // Slot 0 holds the visible entries for the whole draw; slot 1 is bound per batch below.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, gpu_->visible.id());
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, gpu_->indirect.id());
  bool constant = BatchGroup::batchBufferMode() == BatchBufferMode::Constant;
  DrawValues keywords;
  if (constant) keywords.keywords.push_back("BATCH_CONSTANT_BUFFER");
  // State is bound again only when it changes between consecutive commands.
  const Material* boundMaterial = nullptr;
  const BatchGroup::Batch* boundBatch = nullptr;
  const Mesh* boundMesh = nullptr;
  int boundPass = -1, boundSubMesh = -1;
  unsigned program = 0;
  GLint location = -1;
  for (size_t i = 0, next = 0; i < drawn.size(); i = next) {
    const Checked& c = *drawn[i];
    // Consecutive commands with the same state go out as one multi-draw, one record each.
    next = i + 1;
    while (next < drawn.size() && drawn[next]->material == c.material &&
           drawn[next]->batch == c.batch && drawn[next]->mesh == c.mesh &&
           drawn[next]->command.submeshIndex == c.command.submeshIndex)
      ++next;
    const auto& declared = c.material->shader()->batchProperties();
    if (declared.empty()) continue;  // not a batch shader: nothing it could read
    bool batchChanged = c.batch.get() != boundBatch;
    if (batchChanged) {
      // Binds just the batch's window, so the shader's offsets count from the window's start and
      // not from the buffer's.
      glBindBufferRange(constant ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER, 1, c.batch->buffer,
                        GLintptr(c.batch->offset), GLsizeiptr(c.batch->window));
      boundBatch = c.batch.get();
    }
    int passes = c.material->passCount();
    for (int p = 0; p < passes; ++p) {
      bool programChanged = false;
      // Successive runs with the same single-pass material keep the program bound. With several
      // passes, each pass is bound again for every run.
      if (c.material != boundMaterial || p != boundPass || passes > 1) {
        program = bindMaterialPass(*c.material, p, &keywords);
        location = program ? glGetUniformLocation(program, "_BatchProperties") : -1;
        boundMaterial = c.material;
        boundPass = p;
        programChanged = true;
      }
      if (!program) continue;
      // The table lives in the program's uniform state, so it must be sent again when either the
      // program or the batch changes.
      if ((programChanged || batchChanged) && location >= 0) {
        // Two values per declared property, in declaration order: the metadata value and the size
        // in bytes. Property 2 fills slots 4 and 5, and a property the metadata lack stays 0, 0.
        uint32_t props[Shader::kMaxBatchProperties * 2] = {};
        for (size_t k = 0; k < declared.size(); ++k)
          for (const MetadataValue& m : c.batch->metadata)
            if (m.NameID == declared[k].id) {
              props[2 * k] = m.Value;
              props[2 * k + 1] = uint32_t(declared[k].size);
              break;
            }
        glProgramUniform2uiv(program, location, GLsizei(declared.size()), props);
      }
      // The packing loop above left its last mesh bound, so the first run has to bind its own
      // again. The range returned here is not used, because the indirect records already hold it.
      if (c.mesh != boundMesh || c.command.submeshIndex != boundSubMesh) {
        uint32_t first = 0, count = 0;
        c.mesh->bindForDraw(c.command.submeshIndex, first, count);
        boundMesh = c.mesh;
        boundSubMesh = c.command.submeshIndex;
      }
      // With an indirect buffer bound, the pointer is a byte offset. A run covering records 3 and
      // 4 starts at 3 * 20 = 60 and draws 2 records.
      glMultiDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT,
                                  reinterpret_cast<void*>(i * sizeof(Indirect)), GLsizei(next - i),
                                  0);
    }
  }
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

void BatchRenderer::renderCameraView(Camera& camera) {
  if (groups_.empty()) return;
  Matrix4x4 vp = camera.projectionMatrix() * camera.worldToCameraMatrix();
  Frustum f = Frustum::fromMatrix(vp);
  glm::vec4 planes[6];
  for (int i = 0; i < 6; ++i)
    planes[i] = {f.planes[i].normal.x, f.planes[i].normal.y, f.planes[i].normal.z,
                 f.planes[i].distance};
  // One split that starts at plane 0 and covers all six.
  CullingSplit split{0, 6, 0};
  CullingContext context;
  context.viewType = BatchCullingViewType::Camera;
  context.cullingPlanes = planes;
  context.cullingSplits = {&split, 1};
  context.lodParameters = {toGlm(camera.position()), camera.fieldOfView(), false, 0};
  context.cullingLayerMask = camera.cullingMask;
  // Camera and light views draw their ids from the same counter, so no two views of this renderer
  // share one.
  context.viewID = nextView_++;
  std::vector<Checked> checked;
  cull(context, &checked, true);
  draw(checked);
  TempAllocator::current();  // outputs live until the end of the frame
}

namespace {

// The world corners of the camera's frustum between distances a and b.
std::vector<glm::vec3> sliceCorners(Camera& camera, float a, float b) {
  // Gives eight corners, the four at distance a first. The field of view is taken as vertical and
  // in degrees: at 90 degrees, distance 10 and aspect 2, the half height is 10 and the half width
  // 20.
  Transform* t = camera.transform();
  glm::vec3 eye = toGlm(camera.position()), f = toGlm(t->forward()), r = toGlm(t->right()),
            u = toGlm(t->up());
  float tanHalf = std::tan(camera.fieldOfView() * 0.5f * 3.14159265f / 180.0f);
  std::vector<glm::vec3> out;
  for (float d : {a, b}) {
    float h = d * tanHalf, w = h * camera.aspect();
    for (float sx : {-1.0f, 1.0f})
      for (float sy : {-1.0f, 1.0f}) out.push_back(eye + f * d + r * (sx * w) + u * (sy * h));
  }
  return out;
}

// A light-space box around the corners, as a GL view-projection.
glm::mat4 lightViewProjection(const std::vector<glm::vec3>& corners, glm::vec3 towards) {
  glm::vec3 centre(0);
  for (auto& c : corners) centre += c / float(corners.size());
  float radius = 0;
  for (auto& c : corners) radius = std::max(radius, glm::length(c - centre));
  // lookAt needs an up vector that is not parallel to the view direction, so a nearly vertical
  // light uses z instead of y.
  glm::vec3 up = std::abs(towards.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // Two radii back from the centre puts every corner between one and three radii in front of the
  // eye.
  glm::mat4 view = glm::lookAt(centre - towards * (radius * 2), centre, up);
  // The view looks down -z, so hi.z belongs to the nearest corner and lo.z to the farthest. With
  // radius 10 and z from -30 to -10, the near distance is 10 - 10 = 0 and the far one 30.
  glm::vec3 lo(1e30f), hi(-1e30f);
  for (auto& c : corners) {
    glm::vec3 p = glm::vec3(view * glm::vec4(c, 1));
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  // Casters up to one radius in front of the slice still shadow it.
  return glm::ortho(lo.x, hi.x, lo.y, hi.y, -hi.z - radius, -lo.z) * view;
}

}  // namespace

// Serves the main light alone, and just when it has shadows on. The map is redone for each camera,
// so afterwards it holds the last camera's cascades.
void BatchRenderer::renderLightViews(Camera& camera) {
  if (groups_.empty()) return;
  Light* light = Light::main();
  if (!light || !light->shadows) return;
  const int cascades = std::clamp(light->shadowCascades, 1, 4);
  // The light's shadow map, made or remade at this size and cascade count.
  std::erase_if(shadowMaps_, [](auto& m) { return !m->light; });
  // Maps of vanished lights were erased just above, so an address match cannot pick up the map of
  // a dead light whose memory a new one reuses.
  ShadowMap* map = nullptr;
  for (auto& m : shadowMaps_)
    if (m->key == light) map = m.get();
  if (!map) {
    shadowMaps_.push_back(std::make_unique<ShadowMap>());
    map = shadowMaps_.back().get();
    map->light = light;
    map->key = light;
  }
  // The texture and framebuffers are kept between views and rebuilt when the size or cascade count
  // changes.
  if (map->size != shadowMapSize || map->cascades != cascades) {
    map->size = shadowMapSize;
    map->cascades = cascades;
    // The old framebuffers refer to layers of the old texture, so they go before it is replaced.
    map->framebuffers.clear();
    map->texture.create(GL_TEXTURE_2D_ARRAY);
    glTextureStorage3D(map->texture.id(), 1, GL_DEPTH_COMPONENT32F, map->size, map->size, cascades);
    for (int k = 0; k < cascades; ++k) {
      map->framebuffers.push_back(std::make_unique<GpuObject>(GpuKind::Framebuffer));
      GpuObject& fb = *map->framebuffers.back();
      fb.create();
      glNamedFramebufferTextureLayer(fb.id(), GL_DEPTH_ATTACHMENT, map->texture.id(), 0, k);
      // There is no colour attachment, so drawing and reading of colour are turned off for this
      // framebuffer.
      glNamedFramebufferDrawBuffer(fb.id(), GL_NONE);
      glNamedFramebufferReadBuffer(fb.id(), GL_NONE);
    }
  }

  glm::vec3 towards = glm::normalize(toGlm(light->transform()->forward()));
  float nearD = camera.nearClipPlane();
  // Keeps the range at least 0.01 deep even when shadowDistance is smaller than the near plane's
  // distance.
  float farD = std::max(nearD + 0.01f, std::min(camera.farClipPlane(), shadowDistance));
  std::vector<glm::vec4> planes;
  std::vector<CullingSplit> splits;
  map->viewProjection.clear();
  for (int k = 0; k < cascades; ++k) {
    // Equal slices in distance: from 2 to 50 with 4 cascades each is 12 deep, so cascade 1 runs
    // from 14 to 26.
    float a = nearD + (farD - nearD) * k / cascades,
          b = nearD + (farD - nearD) * (k + 1) / cascades;
    glm::mat4 vp = lightViewProjection(sliceCorners(camera, a, b), towards);
    map->viewProjection.push_back(vp);
    Frustum f = Frustum::fromMatrix(fromGlm(vp));
    // Takes the plane count before this cascade's six are added, so cascade 1 starts at plane 6.
    splits.push_back({int(planes.size()), 6, k});
    for (const Plane& p : f.planes)
      planes.push_back({p.normal.x, p.normal.y, p.normal.z, p.distance});
  }
  CullingContext context;
  context.viewType = BatchCullingViewType::Light;
  // The context views these vectors without owning them, so it is filled in after they have
  // stopped growing.
  context.cullingPlanes = planes;
  context.cullingSplits = splits;
  context.lodParameters = {toGlm(camera.position()), camera.fieldOfView(), false, 0};
  context.cullingLayerMask = camera.cullingMask;
  context.viewID = nextView_++;
  std::vector<Checked> checked;
  // One cull covers all cascades; the split mask of each command then decides which of them draw
  // it.
  cull(context, &checked, true);

  // Depth only, one cascade at a time; the camera's target and globals come back afterwards.
  static const int vpId = Shader::propertyToID("_MatrixVP");
  // The loop below overwrites the global view-projection for each cascade, so the camera's value
  // is saved here and put back afterwards.
  ShaderValue savedVP = Shader::getGlobalValue(vpId);
  RenderTexturePtr previous = currentRenderTarget();
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  for (int k = 0; k < cascades; ++k) {
    glBindFramebuffer(GL_FRAMEBUFFER, map->framebuffers[k]->id());
    glViewport(0, 0, map->size, map->size);
    // glClear obeys the depth mask, and a material pass drawn earlier may have turned depth writes
    // off, so the mask has to be on before the clear.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    Shader::setGlobalMatrix(vpId, fromGlm(map->viewProjection[k]));
    // The cascade number doubles as the bit tested in each command's split mask.
    draw(checked, k);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Shader::setGlobalValue(vpId, savedVP);
  if (previous) setRenderTarget(previous);
  TempAllocator::current();
}

std::vector<float> BatchRenderer::readShadowCascade(const Light* light, int cascade) const {
  for (auto& m : shadowMaps_) {
    if (m->key != light || !m->light || cascade < 0 || cascade >= m->cascades) continue;
    std::vector<float> out(size_t(m->size) * m->size);
    // In an array texture the z offset selects the layer, so a depth of 1 reads this cascade
    // alone.
    glGetTextureSubImage(m->texture.id(), 0, 0, 0, cascade, m->size, m->size, 1, GL_DEPTH_COMPONENT,
                         GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
    return out;
  }
  return {};
}

glm::mat4 BatchRenderer::shadowViewProjection(const Light* light, int cascade) const {
  for (auto& m : shadowMaps_)
    if (m->key == light && cascade >= 0 && cascade < int(m->viewProjection.size()))
      return m->viewProjection[cascade];
  // The identity stands for a light without such a cascade, so the result alone does not tell a
  // caller whether one was rendered.
  return glm::mat4(1);
}

}  // namespace engine
