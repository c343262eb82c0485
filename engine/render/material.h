#pragma once
// Materials: a shader with property values and local keywords.
//
// A property is read from the material, else from the shader globals, else
// it is zero. A material is a shared handle; `destroy()` frees it at once,
// after which it draws and binds nothing. Materials need no GPU.
#include <memory>
#include <set>
#include <string>

#include "engine/render/shader.h"

namespace engine {

class Material : public GpuResource {
 public:
  explicit Material(Shader* shader);
  ~Material() override;
  static std::shared_ptr<Material> create(Shader* shader) {
    return std::make_shared<Material>(shader);
  }
  // A new material with this one's shader, values, keywords and queue.
  std::shared_ptr<Material> copy() const;

  Shader* shader() const { return shader_; }
  void setShader(Shader* shader) { shader_ = shader; }

  void setFloat(int id, float v) { values_[id] = v; }
  void setVector(int id, Vector4 v) { values_[id] = v; }
  void setColor(int id, Color c) { values_[id] = toVector(c); }
  void setMatrix(int id, const Matrix4x4& m) { values_[id] = m; }
  void setTexture(int id, TexturePtr t) { values_[id] = std::move(t); }
  // A `vec4 name[N]` uniform: entries past N are not uploaded, entries missing
  // up to N are zero. A plain vector on an array property is entry 0, the rest zero.
  void setVectorArray(int id, std::vector<Vector4> values) {
    values_[id] = std::make_shared<const std::vector<Vector4>>(std::move(values));
  }
  void setFloat(std::string_view name, float v) { setFloat(Shader::propertyToID(name), v); }
  void setColor(std::string_view name, Color c) { setColor(Shader::propertyToID(name), c); }
  void setTexture(std::string_view name, TexturePtr t) {
    setTexture(Shader::propertyToID(name), std::move(t));
  }
  bool hasProperty(int id) const { return values_.count(id) > 0; }
  // Own value, else global, else zero (monostate).
  const ShaderValue& value(int id) const;
  float getFloat(int id) const;
  Vector4 getVector(int id) const;
  TexturePtr getTexture(int id) const;
  // Empty when the property holds no array.
  std::vector<Vector4> getVectorArray(int id) const;

  void enableKeyword(const std::string& k) { keywords_.insert(k); }
  void disableKeyword(const std::string& k) { keywords_.erase(k); }
  bool isKeywordEnabled(const std::string& k) const { return keywords_.count(k) > 0; }
  const std::set<std::string>& keywords() const { return keywords_; }

  // The queue set here, else the shader's (-1 resets to the shader's).
  int renderQueue() const;
  void setRenderQueue(int queue) { queue_ = queue; }
  int passCount() const { return shader_ ? shader_->passCount() : 0; }

  void destroy();
  bool destroyed() const { return destroyed_; }

 protected:
  void releaseForEngineEnd() override { destroy(); }

 private:
  Shader* shader_;
  std::map<int, ShaderValue> values_;
  std::set<std::string> keywords_;
  int queue_ = -1;
  bool destroyed_ = false;
};
using MaterialPtr = std::shared_ptr<Material>;

}  // namespace engine
