/*
 * Copies the value fields whatever the type is, so unused ones also overwrite what `data` held.
 */
#include "ui/TemplateInstanceDataItem.h"

#include "ui/UseTemplateInstanceDataItem.h"

void TemplateInstanceDataItem::Clone(UseTemplateInstanceDataItem& data) const {
  data.parent = parent;
  data.type = type;
  data.x = x;
  data.y = y;
  data.z = z;
  data.w = w;
  data.valueStr = valueStr;
  data.valueBool = valueBool;
}
