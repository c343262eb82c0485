// Linked as part of the configuration floor: the call names a function of the update floor
// above it without its header, so only the link can refuse it.
#include <string>

class ConnectRes {
 public:
  static std::string FormatSize(float mb);
};

std::string floorProbeClimbs() { return ConnectRes::FormatSize(1.5f); }
