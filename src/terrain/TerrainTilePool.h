#pragma once
// The slots of the tile texture cache, handed to the tiles around the focus.
//
// A node is free (in `freeList`), waiting for its texture (in `JobList`),
// being rendered (taken by `GetWaitTile`, until `TileReady`), or ready (in
// `inUsemap`). `RefreshNodes` keeps the requested tiles that are ready or
// waiting, frees the others and queues the new ones on free nodes, first
// freed first used. Everything iterates in insertion order, so the slots a
// sequence of refreshes hands out are reproducible.
#include <deque>
#include <utility>
#include <vector>

#include "engine/render/pipeline.h"
#include "terrain/NodeStatue.h"

class TerrainTilePool {
 public:
  explicit TerrainTilePool(int keepSize);

  int capacity = 0;
  std::vector<NodeStatue> nodes;
  std::deque<int> freeList;
  std::deque<int> JobList;
  // Tile index -> node id of the tiles whose texture is ready, in insertion order.
  std::vector<std::pair<int, int>> inUsemap;
  engine::RenderEvent<> OnTileUpdate;

  // `includeTiles`: the tiles wanted now (a repeated index counts once).
  // Without enough free nodes the tiles left over get none this time (one warning).
  void RefreshNodes(std::vector<int> includeTiles);
  bool GetWaitTile(int& tileID, int& nodeID);
  // The node's texture has been rendered. Refused with an error line (nothing
  // changes) for an unknown node, a node not taken from the queue, or a tile
  // already ready.
  void TileReady(int nodeID);
  // The node holding a ready tile, or -1.
  int GetNodeID(int tileID) const;

 private:
  bool isReadyTile(int tileID) const { return GetNodeID(tileID) >= 0; }
};
