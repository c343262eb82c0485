#include "hotfix/ComponentBindings.h"

#include "engine/script/code_runtime.h"

namespace HotfixBindings {

void RegisterComponentBindings() {
  using engine::CodeRuntime;
  CodeRuntime::registerBindingSet(kSceneSet, OpenSceneBindings);
  CodeRuntime::registerBindingSet(kRenderSet, OpenRenderBindings);
  CodeRuntime::registerBindingSet(kUISet, OpenUIBindings);
  CodeRuntime::registerBindingSet(kTerrainSet, OpenTerrainBindings);
  CodeRuntime::registerBindingSet(kDataSet, OpenDataBindings);
  CodeRuntime::registerBindingSet(kQualitySet, OpenQualityBindings);
  CodeRuntime::registerBindingSet(kPlatformSet, OpenPlatformBindings);
}

}  // namespace HotfixBindings
