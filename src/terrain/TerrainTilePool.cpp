#include "terrain/TerrainTilePool.h"

#include <algorithm>
#include <string>

#include "engine/core/log.h"

// A negative size becomes zero; every tile requested from such a pool only adds to the warning.
TerrainTilePool::TerrainTilePool(int keepSize) : capacity(std::max(0, keepSize)) {
  nodes.resize(capacity);
  for (int i = 0; i < capacity; ++i) {
    nodes[i].nodeID = i;
    freeList.push_back(i);
  }
}

void TerrainTilePool::RefreshNodes(std::vector<int> includeTiles) {
  // An insertion-ordered set: drop repeats, keep the first occurrence.
  std::vector<int> include;
  include.reserve(includeTiles.size());
  for (int t : includeTiles)
    if (std::find(include.begin(), include.end(), t) == include.end()) include.push_back(t);
  auto take = [&](int tile) {
    auto it = std::find(include.begin(), include.end(), tile);
    if (it == include.end()) return false;
    include.erase(it);
    return true;
  };

  // Ready tiles stay when wanted; the others give their node back.
  std::vector<std::pair<int, int>> ready = inUsemap;
  for (auto [readyTile, node] : ready) {
    // Named again: the clang we build with cannot capture a structured binding in a lambda.
    int tile = readyTile;
    if (take(tile)) continue;
    nodes[node].isReady = false;
    nodes[node].isUsed = false;
    std::erase_if(inUsemap, [&](auto& e) { return e.first == tile; });
    freeList.push_back(node);
  }
  // Waiting tiles stay queued when wanted.
  for (size_t q = JobList.size(); q > 0; --q) {
    int node = JobList.front();
    JobList.pop_front();
    if (take(nodes[node].tileID)) {
      JobList.push_back(node);
    } else {
      nodes[node].isUsed = false;
      freeList.push_back(node);
    }
  }
  // New tiles go to free nodes.
  size_t placed = 0;
  for (int tile : include) {
    if (freeList.empty()) break;
    int node = freeList.front();
    freeList.pop_front();
    nodes[node].isReady = false;
    nodes[node].isUsed = true;
    nodes[node].tileID = tile;
    JobList.push_back(node);
    ++placed;
  }
  if (placed < include.size())
    engine::Log::warning("TerrainTilePool: no free tile slot for " +
                         std::to_string(include.size() - placed) + " of the requested tiles (" +
                         std::to_string(capacity) + " slots)");
}

bool TerrainTilePool::GetWaitTile(int& tileID, int& nodeID) {
  tileID = -1;
  nodeID = -1;
  if (JobList.empty()) return false;
  nodeID = JobList.front();
  JobList.pop_front();
  tileID = nodes[nodeID].tileID;
  return true;
}

void TerrainTilePool::TileReady(int nodeID) {
  if (nodeID < 0 || nodeID >= capacity) {
    engine::Log::error("TerrainTilePool: TileReady for node " + std::to_string(nodeID) +
                       ", which does not exist");
    return;
  }
  NodeStatue& n = nodes[nodeID];
  bool queued = std::find(JobList.begin(), JobList.end(), nodeID) != JobList.end();
  // Checking the tile as well as the node keeps a second entry for the same tile out of inUsemap.
  if (!n.isUsed || queued || n.isReady || isReadyTile(n.tileID)) {
    engine::Log::error("TerrainTilePool: TileReady for node " + std::to_string(nodeID) + " (tile " +
                       std::to_string(n.tileID) + "), which is not waiting for its texture");
    return;
  }
  // Reusing a node rewrites tileID but leaves curID, which names the last tile finished here.
  n.curID = n.tileID;
  n.isReady = true;
  inUsemap.push_back({n.tileID, nodeID});
}

int TerrainTilePool::GetNodeID(int tileID) const {
  for (auto [tile, node] : inUsemap)
    if (tile == tileID) return node;
  return -1;
}
