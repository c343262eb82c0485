/*
 * Turns a material pass plus a mesh or a full-screen triangle into GL draw calls. drawMesh, blit
 * and bindMaterialPass share bindPass, which picks the program for the enabled keywords, applies
 * the pass state and sets the uniforms, with per-draw values winning over the material's. The
 * current target and the cull inversion are kept per engine in DrawState, while uniform lists are
 * cached per program for the process. drawMesh binds no target, so setRenderTarget must come
 * first.
 */
#include "engine/render/draw.h"

#include <algorithm>
#include <map>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

namespace engine {

void applyPassState(const PassState& s, bool invertCulling);  // shader.cpp

namespace {

struct DrawState {
  explicit DrawState(Engine&) {}
  // A core profile refuses to draw without a vertex array bound, even when no attributes are read;
  // blit creates this one on first use.
  GpuObject emptyVertexArray{GpuKind::VertexArray};
  std::shared_ptr<Texture2D> black = Texture2D::solid({0, 0, 0, 255});
  MaterialPtr copy;
  // The last target bound through setRenderTarget. setUniform compares textures with it, so a
  // framebuffer bound by other means goes unnoticed.
  RenderTexturePtr target;
  bool loggedOwnTarget = false;
  bool invertCulling = false;
};
DrawState& state() {
  return Engine::current().service<DrawState>();
}

struct Uniform {
  int id;
  GLint location;
  GLenum type;
  int unit;     // samplers
  int texelOf;  // "_X_TexelSize": id of "_X", else -1
  int length;   // entries of an array, else 1
};

const std::vector<Uniform>& uniformsOf(GLuint program) {
  static std::map<GLuint, std::vector<Uniform>> cache;  // programs live for the process
  auto it = cache.find(program);
  if (it != cache.end()) return it->second;
  std::vector<Uniform> list;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  int unit = 0;
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, i, sizeof name, nullptr, &size, &type, name);
    std::string n = name;
    // GL reports an array as "_Name[0]"; the property id is made from the part before the bracket.
    if (auto b = n.find('['); b != std::string::npos) n.resize(b);
    GLint location = glGetUniformLocation(program, n.c_str());
    // Members of uniform blocks are listed as active but have no location.
    if (location < 0) continue;
    Uniform u{Shader::propertyToID(n), location, type, -1, -1, std::max(1, int(size))};
    // Units count up from 0 within each program: a 2D sampler, a float and an array sampler get 0,
    // -1 and 1.
    if (type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_ARRAY) u.unit = unit++;
    const std::string suffix = "_TexelSize";
    // "_MainTex_TexelSize" has 18 characters; dropping the 10 of the suffix leaves "_MainTex",
    // whose size setUniform then looks up.
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      u.texelOf = Shader::propertyToID(n.substr(0, n.size() - suffix.size()));
    list.push_back(u);
  }
  // Map entries do not move when others are added, so the returned reference stays valid.
  return cache.emplace(program, std::move(list)).first->second;
}

// The first match wins, so a caller's own "_ObjectToWorld" beats the one drawMesh appends after
// it. The reference points into `extra` or comes from the material, so use it before either
// changes.
const ShaderValue& lookup(int id, const Material& m, const DrawValues* extra) {
  if (extra)
    for (auto& [k, v] : extra->values)
      if (k == id) return v;
  return m.value(id);
}

void setUniform(GLuint program, const Uniform& u, const ShaderValue& v, const Material& m,
                const DrawValues* extra) {
  DrawState& s = state();
  if (u.unit >= 0) {
    TexturePtr t;
    if (auto* p = std::get_if<TexturePtr>(&v)) t = *p;
    unsigned name = t ? t->textureId() : 0;
    // Sampling a texture while drawing into it is undefined in GL, so the name is dropped. The
    // warning appears once per engine.
    if (name != 0 && s.target && name == s.target->colorTextureName()) {
      if (!s.loggedOwnTarget)
        Log::warning("[render] a draw samples its own target; black stands in");
      s.loggedOwnTarget = true;
      name = 0;
    }
    if (name == 0 && u.type == GL_SAMPLER_2D) name = s.black->textureId();
    glBindTextureUnit(u.unit, name);
    glProgramUniform1i(program, u.location, u.unit);
    return;
  }
  // A float fills x alone, and an unset or unrelated value leaves all four at zero.
  Vector4 vec{};
  if (auto* f = std::get_if<float>(&v)) vec = {*f, 0, 0, 0};
  if (auto* p = std::get_if<Vector4>(&v)) vec = *p;
  if (u.type == GL_FLOAT_VEC4 && u.length > 1) {
    // Always the whole declared length, so nothing of an earlier draw with the
    // same program shows through: missing entries are zero, extra ones dropped.
    static_assert(sizeof(Vector4) == 4 * sizeof(float));
    // A single vector becomes entry 0. With a declared length of 8 and an array of 3, entries 3 to
    // 7 end up zero.
    std::vector<Vector4> entries{vec};
    if (auto* p = std::get_if<VectorArray>(&v); p && *p) entries = **p;
    entries.resize(u.length);
    glProgramUniform4fv(program, u.location, u.length, &entries[0].x);
    return;
  }
  // Derived only when the property is unset, so an explicit value wins. A 512 x 256 texture gives
  // (1/512, 1/256, 512, 256).
  if (u.texelOf >= 0 && std::holds_alternative<std::monostate>(v)) {
    if (auto* p = std::get_if<TexturePtr>(&lookup(u.texelOf, m, extra)); p && *p && (*p)->width > 0)
      vec = {1.0f / (*p)->width, 1.0f / (*p)->height, float((*p)->width), float((*p)->height)};
  }
  switch (u.type) {
    case GL_FLOAT:
      glProgramUniform1f(program, u.location, vec.x);
      break;
    case GL_FLOAT_VEC2:
      glProgramUniform2f(program, u.location, vec.x, vec.y);
      break;
    case GL_FLOAT_VEC3:
      glProgramUniform3f(program, u.location, vec.x, vec.y, vec.z);
      break;
    case GL_FLOAT_VEC4:
      glProgramUniform4f(program, u.location, vec.x, vec.y, vec.z, vec.w);
      break;
    case GL_INT:
    case GL_BOOL:
      // The cast truncates: 2.9 becomes 2, and 0.5 becomes 0, which is false for a bool.
      glProgramUniform1i(program, u.location, static_cast<int>(vec.x));
      break;
    case GL_FLOAT_MAT4: {
      static const float zero[16] = {};  // unset: zero, as every other property
      auto* p = std::get_if<Matrix4x4>(&v);
      // m[row][column] is row-major storage.
      glProgramUniformMatrix4fv(program, u.location, 1, GL_TRUE, p ? &p->m[0][0] : zero);
      break;
    }
    default:
      break;
  }
}

Shader* errorShader() {
  static Shader* s = Shader::find("Hidden/Error");
  return s;
}

// Binds program and state of one pass and sets its uniforms. False when nothing can draw.
bool bindPass(Material& material, const Shader::SubProgram& sub, int pass,
              const DrawValues* extra) {
  Shader* shader = material.shader();
  std::vector<std::string> enabled(material.keywords().begin(), material.keywords().end());
  for (auto& k : shader->keywords())
    if (Shader::isKeywordEnabled(k)) enabled.push_back(k);
  if (extra) enabled.insert(enabled.end(), extra->keywords.begin(), extra->keywords.end());
  GLuint program = shader->program(sub, pass, enabled);
  PassState passState = sub.passes[pass].state;
  if (program == 0) {
    // The error shader draws with the failed pass's own state, since passState was taken
    // beforehand. Comparing with `shader` avoids retrying the shader that has just failed.
    Shader* err = errorShader();
    if (!err || err == shader || err->subPrograms().empty()) return false;
    program = err->program(err->subPrograms()[0], 0, {});
    if (program == 0) return false;
  }
  glUseProgram(program);
  applyPassState(passState, state().invertCulling);
  for (const Uniform& u : uniformsOf(program))
    setUniform(program, u, lookup(u.id, material, extra), material, extra);
  return true;
}

}  // namespace

bool setRenderTarget(const RenderTexturePtr& target, int slice) {
  if (!target || !target->bindAsTarget(slice)) return false;
  // Recorded only after a successful bind, so on failure currentRenderTarget() still names the
  // earlier one.
  state().target = target;
  return true;
}

const RenderTexturePtr& currentRenderTarget() {
  return state().target;
}

void clearRenderTarget(bool depth, bool color, Color c) {
  GLbitfield bits = 0;
  if (color) {
    // glClear obeys the write masks, which an earlier pass may have switched off. A scissor
    // rectangle still limits the clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c.r, c.g, c.b, c.a);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (bits) glClear(bits);
}

DrawResult drawMesh(Mesh& mesh, int subMesh, const Matrix4x4& objectToWorld, Material& material,
                    int pass, const DrawValues* extra) {
  if (material.destroyed() || mesh.destroyed() || !material.shader()) return DrawResult::Nothing;
  const Shader::SubProgram* sub = material.shader()->activeSubProgram();
  if (!sub) return DrawResult::LodSkipped;
  // Works on a copy, so the matrices do not end up in the caller's values.
  DrawValues values = extra ? *extra : DrawValues{};
  values.values.push_back({Shader::propertyToID("_ObjectToWorld"), objectToWorld});
  values.values.push_back({Shader::propertyToID("_WorldToObject"), objectToWorld.inverse()});
  bool drawn = false;
  // A negative pass means all of them: with 3 passes, -1 runs 0 to 2. A pass of 5 runs none and
  // gives Nothing.
  int first = pass < 0 ? 0 : pass;
  int last = pass < 0 ? static_cast<int>(sub->passes.size()) - 1 : pass;
  for (int p = first; p <= last && p < static_cast<int>(sub->passes.size()); ++p)
    if (bindPass(material, *sub, p, &values)) drawn = mesh.draw(subMesh) || drawn;
  return drawn ? DrawResult::Drawn : DrawResult::Nothing;
}

void blit(const TexturePtr& src, const RenderTexturePtr& dst, Material* material, int pass) {
  if (!src || !dst) return;
  DrawState& s = state();
  RenderTexturePtr previous = s.target;
  // A texture cannot be source and target at once, so its pixels go through a scratch texture,
  // which needs neither depth nor extra samples. The material is applied on the way back only.
  if (src == dst) {
    RenderTextureDescriptor d = dst->descriptor();
    d.depthBufferBits = 0;
    d.msaaSamples = 1;
    RenderTexturePtr scratch = RenderTexture::getTemporary(d);
    if (!scratch) return;
    blit(src, scratch);
    blit(scratch, dst, material, pass);
    RenderTexture::releaseTemporary(scratch);
    return;
  }
  Material* m = material;
  if (!m) {
    if (!s.copy) s.copy = Material::create(Shader::find("Hidden/BlitCopy"));
    m = s.copy.get();
    // Without a material the caller's pass is ignored.
    pass = 0;
  }
  if (m->destroyed() || !m->shader() || !setRenderTarget(dst)) return;
  // The engine's own copy ignores the LOD limit; materials follow it.
  const Shader::SubProgram* sub =
      material ? m->shader()->activeSubProgram() : &m->shader()->subPrograms().front();
  if (sub && pass >= 0 && pass < static_cast<int>(sub->passes.size())) {
    DrawValues values;
    values.values.push_back({Shader::propertyToID("_SourceTex"), src});
    if (bindPass(*m, *sub, pass, &values)) {
      if (!s.emptyVertexArray) s.emptyVertexArray.create();
      glBindVertexArray(s.emptyVertexArray.id());
      // No attributes are bound, so the vertex shader must derive the three corners from the
      // vertex index.
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  } else if (!sub) {
    // Nothing within the LOD limit: the blit leaves the target as it was.
  } else {
    Log::error("blit: the material has no pass " + std::to_string(pass));
  }
  // If no target was set before, `dst` stays bound.
  if (previous && previous != dst) setRenderTarget(previous);
}

// For callers that issue their own draw call. Unlike drawMesh it adds no object matrices; they
// must come in `extra` or from the material.
unsigned bindMaterialPass(Material& material, int pass, const DrawValues* extra) {
  if (material.destroyed() || !material.shader()) return 0;
  const Shader::SubProgram* sub = material.shader()->activeSubProgram();
  if (!sub || pass < 0 || pass >= static_cast<int>(sub->passes.size())) return 0;
  if (!bindPass(material, *sub, pass, extra)) return 0;
  GLint program = 0;
  // Read back from GL because bindPass may have bound the error shader's program instead.
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return static_cast<unsigned>(program);
}

void setScissor(const ScissorRect& rect) {
  glEnable(GL_SCISSOR_TEST);
  // x1 and y1 are exclusive: x0 = 10 and x1 = 110 give a width of 100. They must not be below x0
  // and y0, as GL rejects negative sizes.
  glScissor(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
}

void clearScissor() {
  glDisable(GL_SCISSOR_TEST);
}

bool invertCulling() {
  return state().invertCulling;
}

// Takes effect at the next bindPass; a pass that is already bound keeps its culling.
void setInvertCulling(bool on) {
  state().invertCulling = on;
}

}  // namespace engine
