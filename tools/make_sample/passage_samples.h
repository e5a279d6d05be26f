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

// The route posts of the works' east half: the guards' table stands on the
// first kWorksTablePoints of them, the patrols' table on the rest.
inline constexpr int32_t kWorksTablePoints = 4;
inline constexpr int32_t kWorksPatrolPoints = 2;
inline constexpr int32_t kWorksPosts = kWorksTablePoints + kWorksPatrolPoints;
// The yard's critters and runners stand on the posts of its west half, its
// weak creatures on those of its east half.
inline constexpr int32_t kYardCritterPoints = 4;
inline constexpr int32_t kYardWeakPoints = 2;
// The territory's tables that every start runs, in the companion file's
// order; the '^' table comes last.
inline constexpr const char* kWorksTableName = "works";
inline constexpr const char* kPatrolTableName = "patrols";
inline constexpr const char* kYardTableName = "yard";
inline constexpr const char* kRunnerTableName = "runners";
inline constexpr const char* kYardWeakTableName = "yardweak";
inline constexpr int32_t kGuardTables = 6;

}  // namespace sample
