// Built as part of the configuration floor: a header and a call of the ground floor below it
// are found and resolved, which shows that the two probes beside this one fail for their own
// reason only.
#include "base/GlobalUtil.h"

std::string floorProbeStaysBelow() { return GlobalUtil::GetUri("http://127.0.0.1/"); }
