#pragma once
// Shaders, shader property ids and the per-engine shader globals.
//
// Property ids: `propertyToID(name)` gives every name one id for the whole
// process, so ids kept in statics stay valid across engines.
//
// Globals (values and keywords) belong to the current engine. A material
// property is looked up in the material, then in the globals, then it is zero.
//
// Shader files are plain text (see docs/render.md): a name, a queue, the
// keywords that make variants, optional GLSL shared by every pass, LOD
// sub-programs, each holding passes with blend, depth and cull state and one
// GLSL 450 source (VERTEX and FRAGMENT sections). The built-in files live in engine/shaders/ and
// are compiled into the engine; `Shader::find` knows them by the shader name they declare. A
// variant (sub-program, pass, enabled keywords) is compiled the first time it draws; a file or
// compile error logs the file and line, and the magenta error shader draws instead.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

// A vec4 array property's entries, shared (read-only) by every holder of the value.
using VectorArray = std::shared_ptr<const std::vector<Vector4>>;

// A property value: nothing, a float, a vector (colours too), a matrix, a
// texture or a vector array.
using ShaderValue =
    std::variant<std::monostate, float, Vector4, Matrix4x4, TexturePtr, VectorArray>;

inline Vector4 toVector(Color c) {
  return {c.r, c.g, c.b, c.a};
}

enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstColor };
enum class CompareFunction { Always, Less, LessEqual, Equal, Greater };
enum class CullMode { Off, Back, Front };

struct PassState {
  bool blend = false;
  BlendFactor src = BlendFactor::One, dst = BlendFactor::Zero;
  bool depthTest = true;
  CompareFunction depthFunc = CompareFunction::LessEqual;
  bool depthWrite = true;
  CullMode cull = CullMode::Back;
};

class Shader {
 public:
  static int propertyToID(std::string_view name);
  static const std::string& propertyName(int id);

  // A built-in or registered shader by its declared name; null (and an error line) if unknown.
  static Shader* find(const std::string& name);
  // Registers shader files (file name, text) for find(); the files of one call are
  // parsed at once. Later files with a name already known replace nothing.
  static void addFiles(const std::map<std::string, std::string>& files);
  // Parses one file; errors are logged and the result draws as the error shader.
  static std::unique_ptr<Shader> fromFile(const std::string& fileName, const std::string& text);

  // Shaders whose level of detail is above this value are not used. No limit until set.
  static int globalMaximumLOD();
  static void setGlobalMaximumLOD(int lod);

  // Globals of the current engine.
  static void setGlobalFloat(int id, float v);
  static void setGlobalVector(int id, Vector4 v);
  static void setGlobalColor(int id, Color c) { setGlobalVector(id, toVector(c)); }
  static void setGlobalMatrix(int id, const Matrix4x4& m);
  static void setGlobalTexture(int id, TexturePtr t);
  static void setGlobalValue(int id, ShaderValue v);
  static float getGlobalFloat(int id);
  static Vector4 getGlobalVector(int id);
  static Matrix4x4 getGlobalMatrix(int id);
  static TexturePtr getGlobalTexture(int id);
  static const ShaderValue& getGlobalValue(int id);  // monostate when unset
  static void enableKeyword(const std::string& keyword);
  static void disableKeyword(const std::string& keyword);
  static bool isKeywordEnabled(const std::string& keyword);

  const std::string& name() const { return name_; }
  const std::string& fileName() const { return file_; }
  int renderQueue() const { return queue_; }
  bool isSupported() const { return valid_; }
  const std::vector<std::string>& keywords() const { return keywords_; }

  // Properties a batch draw reads from its instance buffer ("batch NAME BYTES"
  // lines, in order); such a shader gets engine/shaders/batch.glsl in front.
  struct BatchProperty {
    std::string name;
    int id = 0;
    int size = 0;
  };
  const std::vector<BatchProperty>& batchProperties() const { return batchProperties_; }
  static constexpr int kMaxBatchProperties = 16;

  struct Pass {
    PassState state;
    std::string source;
    int firstLine = 1;  // file line of the source's first line
  };
  struct SubProgram {
    int lod = 0;
    std::vector<Pass> passes;
  };
  const std::vector<SubProgram>& subPrograms() const { return subPrograms_; }
  // The sub-program with the highest LOD not above globalMaximumLOD(); null: not drawn.
  const SubProgram* activeSubProgram() const;
  int passCount() const;

  // The linked program of a variant (0 and an error line once if it cannot be built;
  // callers then draw with the error shader).
  unsigned program(const SubProgram& sub, int pass, const std::vector<std::string>& enabled);

  ~Shader();

 private:
  Shader() = default;
  std::string name_;
  std::string file_;
  int queue_ = 2000;
  bool valid_ = true;
  std::vector<std::string> keywords_;
  std::vector<BatchProperty> batchProperties_;
  std::vector<SubProgram> subPrograms_;
  std::string common_;  // source shared by every pass
  int commonFirstLine_ = 1;
  std::map<std::string, unsigned> programs_;  // variant key -> program (0: failed)
};

}  // namespace engine
