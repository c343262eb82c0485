#pragma once
// The UI toolkit, all of it.
#include "engine/ui/assets.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_registry.h"
#include "engine/ui/handlers.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
