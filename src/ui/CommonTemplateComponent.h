#pragma once
// Carries the override records of an object template's instance.
#include <vector>

#include "engine/core/component.h"
#include "ui/TemplateInstanceData.h"

class CommonTemplateComponent : public engine::Component {
 public:
  std::vector<TemplateInstanceData> TemplateInstanceClientDatas;

 protected:
  void onDestroy() override { TemplateInstanceClientDatas = {}; }
};
