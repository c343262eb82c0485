#pragma once
// Leaves the baked grass instances standing below a height out of a terrain's grass, before the
// renderer starts (its start uploads the instances): grass on the bed of a lake whose level the
// game chooses at run time would show through the water.
#include "terrain/DetailsInfo.h"

// Drops every instance whose base (its y) is below `height` and closes the gaps: each layer's
// patches keep their order, their instances stay contiguous (instances no patch names, which
// are never drawn, go too). Answers how many were dropped, or -1 with nothing changed when a
// patch's range lies outside the instance list.
int DropDetailsBelow(DetailsInfo& details, float height);
