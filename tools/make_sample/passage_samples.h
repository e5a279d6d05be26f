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

#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone_graph.h"

namespace sample {

// The root graph's link between zone i and zone i + 1 (nodes i and i + 1).
std::unique_ptr<world::ZoneLink> RootPortalLink(size_t i);
// Zone i's link between its west node (0) and its east node (1).
std::unique_ptr<world::ZoneLink> ZoneHalvesLink(size_t i);
// The root graph's spawn node (no links).
std::unique_ptr<world::ZoneNode> GuardSpawnNode();
inline constexpr const char* kGuardSpawnNodeName = "guards";
// The territory's patrol rounds carry its name before their own: a saved
// unit's path is looked up again under the territory's prefix, and a name
// that has it already is kept as it is. The works' route units walk the
// first, the yard's runners the second.
inline constexpr const char* kGuardPatrolPath = "guards_loop";
inline constexpr const char* kGuardRunnerPath = "guards_runner";

// Each half of a zone is refined into kPostsPerHalf route posts: strips
// across the room, post 0 at the half's outer wall (where a portal opens)
// and the last by the middle (where the halves' link crosses). A post is a
// region node named by its handle, so the place a creature stands on is
// found at the same depth as the handles of spawn points and unit files.
inline constexpr int32_t kPostsPerHalf = 4;
// The post of zone i's half whose strip holds layout x (clamped into the
// half).
int32_t PostIndexAt(size_t zone, bool east, float x);
// A handle naming post `index` of a zone's half: zone\half, index.
world::ObjectHandle* PostHandle(const char* zone, const char* half, int32_t index);
// The region of the room between layout x0 and x1, across its whole width,
// at its world place.
world::ConvexRegion* BoxRegion(float x0, float x1);
// The region over the layout box x0..x1 by y0..y1 with its floor at
// `floor`, `height` high, at its world place.
world::ConvexRegion* WorldBoxRegion(float x0, float x1, float y0, float y1, float floor, float height);
// Writes the sub-graph of one half of zone i: its posts, each linked to the
// next by a doorway across the room.
bool WriteRoutePosts(const std::string& outDir, size_t zone, bool east);

// The points of the works' guards' and patrols' tables (in its east half),
// and of the yard's critters' and runners' tables (in its west half) and of
// the weak creatures' (in the works' west half, clear of the yard).
inline constexpr int32_t kWorksTablePoints = 4;
inline constexpr int32_t kWorksPatrolPoints = 2;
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
