#pragma once

// One slot of the tile texture cache; node s renders into slice s + 1.
struct NodeStatue {
  int nodeID = 0;
  int tileID = -2;  // the tile assigned (to be rendered, or rendered)
  int curID = -2;   // the tile whose texture the slice holds; changes only when one is rendered
  bool isReady = false;
  bool isUsed = false;  // assigned to a requested tile
};
