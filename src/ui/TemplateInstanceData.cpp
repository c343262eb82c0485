/*
 * Builds the complete list before replacing data.items, so an exception during copying leaves the
 * old list in place.
 */
#include "ui/TemplateInstanceData.h"

#include "ui/UseTemplateInstanceData.h"

void TemplateInstanceData::Clone(UseTemplateInstanceData& data) const {
  std::vector<UseTemplateInstanceDataItem> copies(items.size());
  for (size_t i = 0; i < items.size(); ++i) items[i].Clone(copies[i]);
  data.items = std::move(copies);
}
