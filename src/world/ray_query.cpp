// Ray queries: the object cast first, then the world's polygons up to the
// object hit, so a polygon in front of an object replaces it.
#include "world/ray_query.h"

#include <exception>

#include "core/log.h"
#include "core/trace.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collision_query.h"
#include "world/collision_services.h"
#include "world/polygon.h"

namespace world {

namespace {
bool gFaultLogged = false;
constexpr int kNoWorldLogLimit = 10;
int gNoWorldLogs = kNoWorldLogLimit;
}  // namespace

void RayQuery::Set(const core::Vec3& from, const core::Vec3& to, CollidableObject* ignore, int32_t allFlag) {
  result = kNothing;
  start = from;
  end = to;
  ignored = ignore;
  all = allFlag;
  hitPolygon = nullptr;
  hitObject = nullptr;
}

int RayQuery::Run(BspOwner* world) {
  core::TraceScope trace("RayQuery::Run");
  try {
    BspOwner* tree = world ? world : CollisionZoneWorldBsp(CollisionCurrentZone());
    if (!tree || !tree->Root()) {
      // A zone without a world tree has nothing to cast against.
      if (gNoWorldLogs > 0) {
        --gNoWorldLogs;
        core::Log(core::Channel::kWorld, core::Level::kWarn, "ray query without a world tree: refused");
      }
      result = kNothing;
      return 0;
    }
    TraceCollisionSegment(nullptr, start, end, &hitPoint, &hitObject, &hitAxis, &fraction, ignored);
    if (hitObject) {
      result = kObject;
      end = hitPoint;
    } else {
      result = kNothing;
    }
    if (TraceBsp(tree->Root(), 1, start, end, &hitPoint, &hitPolygon, all)) {
      result = kPolygon;
      if (hitPolygon) hitNormal = hitPolygon->Normal();
      return 1;
    }
    return result == kObject ? 1 : 0;
  } catch (const std::exception& e) {
    if (!gFaultLogged) {
      gFaultLogged = true;
      core::Log(core::Channel::kWorld, core::Level::kError, "ray query failed: %s", e.what());
    }
    result = kNothing;
    return 0;
  }
}

}  // namespace world
