// The sample world's passages and spawn node, for the graph writer: the
// doorway links of the root graph through the portals between the zones,
// each zone's link between its halves (a doorway in the yard, a jump in the
// works, no passage in the arena), and the spawn node whose tables the
// passage writer puts in its companion file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "world/zone_graph.h"

namespace sample {

// The root graph's link between zone i and zone i + 1 (nodes i and i + 1).
std::unique_ptr<world::ZoneLink> RootPortalLink(size_t i);
// Zone i's link between its west node (0) and its east node (1).
std::unique_ptr<world::ZoneLink> ZoneHalvesLink(size_t i);
// The root graph's spawn node (no links).
std::unique_ptr<world::ZoneNode> GuardSpawnNode();
inline constexpr const char* kGuardSpawnNodeName = "guards";

// Writes the sub-graph of one half of a zone: `posts` nodes named by the
// handles 0..posts-1, the places that route handles and spawn points name.
bool WriteRoutePosts(const std::string& outDir, const char* zone, const char* half, int32_t posts);

// The guards' table's points: the works' east half, one route post each.
inline constexpr int32_t kWorksTablePoints = 2;

}  // namespace sample
