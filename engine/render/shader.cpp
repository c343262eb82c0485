/*
 * Turns shader text into passes, builds GL programs from them on demand and applies their fixed
 * state to GL. find() parses the built-in files on its first call and looks shaders up by declared
 * name; a caller then takes a sub-program from activeSubProgram() and gives it to program(), which
 * compiles the variant for the enabled keywords and caches it. Property names and registered
 * shaders are shared by the whole process, while global values, keywords and the LOD limit belong
 * to the current engine, so those calls need one.
 */
#include "engine/render/shader.h"

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/render/device.h"
#include "engine/render/gl.h"

const std::map<std::string, std::string>& klEngineShaderFiles();

namespace engine {

namespace {

// Two views of one table: names and ids are extended together and nothing is removed, so ids run
// from 0 without gaps.
struct PropertyNames {
  std::map<std::string, int, std::less<>> ids;
  std::vector<std::string> names;
};
PropertyNames& propertyNames() {
  static PropertyNames p;
  return p;
}

// Owns the shaders. Entries are never replaced or erased, so a pointer from find() holds until the
// process ends.
struct ShaderRegistry {
  std::map<std::string, std::unique_ptr<Shader>> byName;
  bool builtinsLoaded = false;
};
ShaderRegistry& registry() {
  static ShaderRegistry r;
  return r;
}

struct ShaderGlobals {
  explicit ShaderGlobals(Engine&) {}
  std::map<int, ShaderValue> values;
  std::set<std::string> keywords;
  int globalMaximumLOD = std::numeric_limits<int>::max();  // goes with the quality level
};
ShaderGlobals& globals() {
  return Engine::current().service<ShaderGlobals>();
}

// The accessors of batch draws (engine/shaders/batch.glsl).
const std::string& batchGlsl() {
  static const std::string text = klEngineShaderFiles().at("batch.glsl") + "\n";
  return text;
}

// Declarations every stage gets ahead of the file's source.
const char* kPrelude = R"(
uniform mat4 _ObjectToWorld;
uniform mat4 _WorldToObject;
uniform mat4 _MatrixV;
uniform mat4 _MatrixInvV;
uniform mat4 _MatrixP;
uniform mat4 _MatrixVP;
#ifdef VERTEX
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;
layout(location = 3) in vec4 a_Color;
layout(location = 4) in vec2 a_UV2;
#endif
)";

std::string trim(std::string_view s) {
  return std::string(trimBlanks(s));
}

bool parseFactor(const std::string& w, BlendFactor& out) {
  static const std::map<std::string, BlendFactor> m = {
      {"zero", BlendFactor::Zero},
      {"one", BlendFactor::One},
      {"srcalpha", BlendFactor::SrcAlpha},
      {"oneminussrcalpha", BlendFactor::OneMinusSrcAlpha},
      {"dstcolor", BlendFactor::DstColor}};
  auto it = m.find(w);
  if (it == m.end()) return false;
  out = it->second;
  return true;
}

GLenum glFactor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor:
      return GL_DST_COLOR;
  }
  return GL_ONE;
}

// "0:12(3): error: ..." -> 12, or 0 when the log has no line number.
int firstErrorLine(const std::string& log) {
  // The number is a line of the shader file, thanks to the #line directives program() writes; atoi
  // stops at the bracket.
  size_t p = log.find("0:");
  if (p == std::string::npos) return 0;
  return std::atoi(log.c_str() + p + 2);
}

// Reads source lines up to "endglsl"; false if the file ends first.
bool readGlsl(std::istream& in, int& lineNo, std::string& out) {
  std::string line;
  // Keeps lines untrimmed and counts each through lineNo, the end marker too, so the caller's
  // count stays right for later errors.
  while (std::getline(in, line)) {
    ++lineNo;
    if (trim(line) == "endglsl") return true;
    out += line + "\n";
  }
  return false;
}

}  // namespace

int Shader::propertyToID(std::string_view name) {
  auto& p = propertyNames();
  auto it = p.ids.find(name);
  if (it != p.ids.end()) return it->second;
  int id = static_cast<int>(p.names.size());
  p.names.emplace_back(name);
  p.ids.emplace(std::string(name), id);
  return id;
}

// The reference points into a vector that grows, so copy the name if it is needed after another
// new name is registered. An id never given out yields the empty string.
const std::string& Shader::propertyName(int id) {
  static const std::string none;
  auto& p = propertyNames();
  return id >= 0 && id < static_cast<int>(p.names.size()) ? p.names[id] : none;
}

// Reads line by line, with pass pointing at the pass being filled, or null outside one. An error
// marks the shader invalid but parsing goes on, so further errors in the file are logged too.
std::unique_ptr<Shader> Shader::fromFile(const std::string& fileName, const std::string& text) {
  std::unique_ptr<Shader> s(new Shader());
  s->file_ = fileName;
  s->name_ = fileName;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  Pass* pass = nullptr;
  auto fail = [&](const std::string& why) {
    Log::error("Shader error in '" + fileName + "' at line " + std::to_string(lineNo) + ": " + why);
    s->valid_ = false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::istringstream words(t);
    std::string key;
    words >> key;
    std::string rest = trim(t.substr(key.size()));
    if (key == "shader") {
      s->name_ = rest;
    } else if (key == "queue") {
      s->queue_ = std::atoi(rest.c_str());
    } else if (key == "keywords") {
      for (std::string k; words >> k;) s->keywords_.push_back(k);
    } else if (key == "batch") {
      std::string name;
      int size = 0;
      words >> name >> size;
      if (name.empty() || size <= 0 || size % 4 != 0)
        fail("batch wants a property name and a size in bytes (a multiple of 4)");
      else if (s->batchProperties_.size() >= kMaxBatchProperties)
        fail("more than " + std::to_string(kMaxBatchProperties) + " batch properties");
      else
        s->batchProperties_.push_back({name, propertyToID(name), size});
      // The keyword is declared once however many batch lines there are, so program() can build
      // variants with and without it.
      if (std::find(s->keywords_.begin(), s->keywords_.end(), "BATCH_CONSTANT_BUFFER") ==
          s->keywords_.end())
        s->keywords_.push_back("BATCH_CONSTANT_BUFFER");
    } else if (key == "lod") {
      s->subPrograms_.push_back({std::atoi(rest.c_str()), {}});
      // State lines before the next pass line must fail rather than alter the last pass of the
      // previous sub-program.
      pass = nullptr;
    } else if (key == "pass") {
      if (s->subPrograms_.empty()) s->subPrograms_.push_back({0, {}});
      s->subPrograms_.back().passes.emplace_back();
      pass = &s->subPrograms_.back().passes.back();
    } else if (key == "glsl" && !pass) {
      // Shared by every pass of the file.
      s->commonFirstLine_ = lineNo + 1;
      if (!readGlsl(in, lineNo, s->common_)) fail("glsl without endglsl");
    } else if (!pass) {
      fail("'" + key + "' outside a pass");
    } else if (key == "blend") {
      std::string a, b;
      words >> a >> b;
      if (a == "off") {
        pass->state.blend = false;
      } else if (parseFactor(a, pass->state.src) && parseFactor(b, pass->state.dst)) {
        pass->state.blend = true;
      } else {
        fail("unknown blend '" + rest + "'");
      }
    } else if (key == "ztest") {
      static const std::map<std::string, CompareFunction> m = {
          {"always", CompareFunction::Always},
          {"less", CompareFunction::Less},
          {"lequal", CompareFunction::LessEqual},
          {"equal", CompareFunction::Equal},
          {"greater", CompareFunction::Greater}};
      // Off is not the same as always: with the test disabled GL writes no depth either, even with
      // zwrite on.
      if (rest == "off") {
        pass->state.depthTest = false;
      } else if (m.count(rest)) {
        pass->state.depthTest = true;
        pass->state.depthFunc = m.at(rest);
      } else {
        fail("unknown ztest '" + rest + "'");
      }
    } else if (key == "zwrite") {
      pass->state.depthWrite = rest == "on";
    } else if (key == "cull") {
      if (rest == "off")
        pass->state.cull = CullMode::Off;
      else if (rest == "back")
        pass->state.cull = CullMode::Back;
      else if (rest == "front")
        pass->state.cull = CullMode::Front;
      else
        fail("unknown cull '" + rest + "'");
    } else if (key == "glsl") {
      pass->firstLine = lineNo + 1;
      if (!readGlsl(in, lineNo, pass->source)) fail("glsl without endglsl");
    } else {
      fail("unknown line '" + t + "'");
    }
  }
  if (s->passCount() == 0 && s->valid_) {
    lineNo = 0;
    fail("no pass");
  }
  return s;
}

void Shader::addFiles(const std::map<std::string, std::string>& files) {
  auto& r = registry();
  for (auto& [file, text] : files) {
    if (file.ends_with(".glsl")) continue;  // included by shaders, not shaders themselves
    auto s = fromFile(file, text);
    std::string name = s->name();
    r.byName.try_emplace(name, std::move(s));
  }
}

Shader* Shader::find(const std::string& name) {
  auto& r = registry();
  if (!r.builtinsLoaded) {
    // Built-ins load at the first find(), so a shader added before that under a built-in name is
    // the one kept. Shaders with errors are registered too; find() returns them with isSupported()
    // false.
    r.builtinsLoaded = true;
    addFiles(klEngineShaderFiles());
  }
  auto it = r.byName.find(name);
  if (it != r.byName.end()) return it->second.get();
  Log::error("Shader::find: no shader named '" + name + "'");
  return nullptr;
}

Shader::~Shader() = default;  // programs stay with the process's context

// With LODs 100, 200 and 400 and a limit of 250 this gives 200; with a limit of 50 it gives null.
// Of equal LODs the first declared wins.
const Shader::SubProgram* Shader::activeSubProgram() const {
  const SubProgram* best = nullptr;
  int limit = globalMaximumLOD();
  for (auto& sp : subPrograms_)
    if (sp.lod <= limit && (!best || sp.lod > best->lod)) best = &sp;
  return best;
}

// Counts the passes of the first sub-program in the file, whichever one is active.
int Shader::passCount() const {
  const SubProgram* sp = subPrograms_.empty() ? nullptr : &subPrograms_.front();
  return sp ? static_cast<int>(sp->passes.size()) : 0;
}

unsigned Shader::program(const SubProgram& sub, int passIndex,
                         const std::vector<std::string>& enabled) {
  if (!valid_ || passIndex < 0 || passIndex >= static_cast<int>(sub.passes.size())) return 0;
  // sub must be an element of this shader's subPrograms_, since its index comes from pointer
  // subtraction. Keywords are added in declaration order and undeclared ones are skipped, so the
  // order of enabled does not matter: sub-program 0, pass 1 with a keyword FOG on gives "0/1 FOG".
  std::string key = std::to_string(&sub - subPrograms_.data()) + "/" + std::to_string(passIndex);
  std::string defines;
  for (auto& k : keywords_)
    if (std::find(enabled.begin(), enabled.end(), k) != enabled.end()) {
      key += " " + k;
      defines += "#define " + k + " 1\n";
    }
  auto it = programs_.find(key);
  // A stored 0 is returned too, so a variant that failed is neither compiled nor logged again.
  if (it != programs_.end()) return it->second;
  RenderDevice::get();
  const Pass& pass = sub.passes[passIndex];
  GLuint prog = glCreateProgram();
  bool ok = true;
  std::string firstLog;
  for (GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    // The order matters: #version must come first, the stage define must precede the prelude that
    // tests it, and keywords come before the code that branches on them. The #line directives
    // reset the numbering, so errors name lines of the file and not of this joined text.
    std::string src = "#version 450 core\n#define " +
                      std::string(stage == GL_VERTEX_SHADER ? "VERTEX" : "FRAGMENT") + " 1\n" +
                      defines + (batchProperties_.empty() ? "" : batchGlsl()) + kPrelude +
                      "#line " + std::to_string(commonFirstLine_) + "\n" + common_ + "#line " +
                      std::to_string(pass.firstLine) + "\n" + pass.source;
    GLuint sh = glCreateShader(stage);
    const char* text = src.c_str();
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    GLint status = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &status);
    if (!status) {
      char log[2048] = {};
      glGetShaderInfoLog(sh, sizeof log, nullptr, log);
      if (ok) firstLog = log;
      ok = false;
    }
    glAttachShader(prog, sh);
    glDeleteShader(sh);
  }
  if (ok) {
    glLinkProgram(prog);
    GLint status = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &status);
    if (!status) {
      char log[2048] = {};
      glGetProgramInfoLog(prog, sizeof log, nullptr, log);
      firstLog = log;
      ok = false;
    }
  }
  if (!ok) {
    glDeleteProgram(prog);
    prog = 0;
    Log::error("Shader error in '" + file_ + "' at line " +
               std::to_string(firstErrorLine(firstLog)) + ": " + trim(firstLog));
  }
  programs_[key] = prog;
  return prog;
}

int Shader::globalMaximumLOD() {
  return globals().globalMaximumLOD;
}
void Shader::setGlobalMaximumLOD(int lod) {
  globals().globalMaximumLOD = lod;
}

// The typed setters end here. Setting replaces the old value and its type, so a vector stored over
// a float makes getGlobalFloat() return 0.
void Shader::setGlobalValue(int id, ShaderValue v) {
  globals().values[id] = std::move(v);
}
void Shader::setGlobalFloat(int id, float v) {
  setGlobalValue(id, v);
}
void Shader::setGlobalVector(int id, Vector4 v) {
  setGlobalValue(id, v);
}
void Shader::setGlobalMatrix(int id, const Matrix4x4& m) {
  setGlobalValue(id, m);
}
void Shader::setGlobalTexture(int id, TexturePtr t) {
  setGlobalValue(id, std::move(t));
}

const ShaderValue& Shader::getGlobalValue(int id) {
  static const ShaderValue none;
  auto& v = globals().values;
  auto it = v.find(id);
  return it == v.end() ? none : it->second;
}
float Shader::getGlobalFloat(int id) {
  auto* p = std::get_if<float>(&getGlobalValue(id));
  return p ? *p : 0.0f;
}
Vector4 Shader::getGlobalVector(int id) {
  auto* p = std::get_if<Vector4>(&getGlobalValue(id));
  return p ? *p : Vector4{};
}
Matrix4x4 Shader::getGlobalMatrix(int id) {
  auto* p = std::get_if<Matrix4x4>(&getGlobalValue(id));
  return p ? *p : Matrix4x4{};
}
TexturePtr Shader::getGlobalTexture(int id) {
  auto* p = std::get_if<TexturePtr>(&getGlobalValue(id));
  return p ? *p : nullptr;
}

void Shader::enableKeyword(const std::string& k) {
  // Keywords are a set, not a count: enabling one twice and disabling it once leaves it off.
  globals().keywords.insert(k);
}
void Shader::disableKeyword(const std::string& k) {
  globals().keywords.erase(k);
}
bool Shader::isKeywordEnabled(const std::string& k) {
  return globals().keywords.count(k) > 0;
}

// Used by the draw code: blend state of a pass.
void applyPassState(const PassState& s, bool invertCulling) {
  // Each state is set in both directions, because GL keeps whatever the previous pass left.
  if (s.blend) {
    glEnable(GL_BLEND);
    glBlendFunc(glFactor(s.src), glFactor(s.dst));
  } else {
    glDisable(GL_BLEND);
  }
  if (s.depthTest) {
    glEnable(GL_DEPTH_TEST);
    // Indexed by the enum's value, so the order must follow CompareFunction: LessEqual is 2 and
    // picks GL_LEQUAL.
    static const GLenum funcs[] = {GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GREATER};
    glDepthFunc(funcs[static_cast<int>(s.depthFunc)]);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // The mask also holds for depth clears, so after a pass with zwrite off a depth clear does
  // nothing until the mask is on again.
  glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
  if (s.cull == CullMode::Off) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
  }
  // Reverses which winding counts as the front. It is set with culling off too, because
  // gl_FrontFacing depends on it.
  glFrontFace(invertCulling ? GL_CW : GL_CCW);
}

}  // namespace engine
