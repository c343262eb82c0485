/*
 * Serves property reads through value(), which the typed getters share. A getter accepts just the
 * exact stored type and does not convert: getFloat() on a property holding a vector gives 0. The
 * reference from value() points into the map, so the getters return copies.
 */
#include "engine/render/material.h"

namespace engine {

Material::Material(Shader* shader) : GpuResource(GpuKind::Material), shader_(shader) {
  track();
}

Material::~Material() = default;

std::shared_ptr<Material> Material::copy() const {
  auto m = std::make_shared<Material>(shader_);
  // The copied map still shares vector arrays with the source, which works because they are
  // immutable: setVectorArray() stores a new one.
  m->values_ = values_;
  m->keywords_ = keywords_;
  m->queue_ = queue_;
  return m;
}

const ShaderValue& Material::value(int id) const {
  auto it = values_.find(id);
  return it != values_.end() ? it->second : Shader::getGlobalValue(id);
}

float Material::getFloat(int id) const {
  auto* p = std::get_if<float>(&value(id));
  return p ? *p : 0.0f;
}

Vector4 Material::getVector(int id) const {
  auto* p = std::get_if<Vector4>(&value(id));
  return p ? *p : Vector4{};
}

std::vector<Vector4> Material::getVectorArray(int id) const {
  auto* p = std::get_if<VectorArray>(&value(id));
  return p && *p ? **p : std::vector<Vector4>{};
}

TexturePtr Material::getTexture(int id) const {
  auto* p = std::get_if<TexturePtr>(&value(id));
  return p ? *p : nullptr;
}

int Material::renderQueue() const {
  return queue_ >= 0 ? queue_ : shader_ ? shader_->renderQueue() : 2000;
}

void Material::destroy() {
  destroyed_ = true;
  values_.clear();
  untrack();
}

}  // namespace engine
