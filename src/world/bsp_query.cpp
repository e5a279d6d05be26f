// The segment queries over whole trees: the current world, a given root, the
// combined query with the dynamic tree, and the area trees; each catches a
// fault, logs it a limited number of times with the trace stack, and
// answers 0.
#include "world/bsp_query.h"

#include <exception>

#include "core/log.h"
#include "core/trace.h"
#include "world/bsp_tree.h"
#include "world/collision_services.h"
#include "world/detail/geom.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

// Runs tree traces behind an exception guard, so that a std::exception thrown during a walk
// reaches the caller as a miss. The queries differ in where their root comes from, in which trace
// method of the node they call, and in the counter their failures are charged to. When the dynamic
// tree takes part, its hit shortens the segment that the static tree is then asked about.
constexpr int kFaultLogLimit = 5;
int gWorldFaults = kFaultLogLimit;
int gWorldPolygonFaults = kFaultLogLimit;
int gBspFaults = kFaultLogLimit;
int gAreaFaults = kFaultLogLimit;

// Only exceptions derived from std::exception are caught. The counter drops with each logged
// failure, so starting from 5 the sixth failure still answers 0 but writes nothing.
template <typename Fn>
int Guarded(const char* what, int* counter, Fn fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    if (*counter > 0) {
      --*counter;
      core::Log(core::Channel::kWorld, core::Level::kError, "%s failed: %s", what, e.what());
      // The query's own TraceScope is opened outside this try block, so it is still open here;
      // scopes opened inside the callable have already been unwound.
      core::TraceDump();
    }
    return 0;
  }
}

// The dynamic tree first; a world polygon strictly nearer than the dynamic
// hit replaces it.
int Combined(BspNode* root, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
             int all) {
  BspOwner* dynamic = CollisionDynamicBsp();
  BspSplitNode* dynamicRoot = dynamic ? dynamic->Root() : nullptr;
  if (!dynamicRoot) return root ? root->TraceSegment(start, end, hit, polygon, all) : 0;
  core::Vec3 h;
  Polygon* q = nullptr;
  if (dynamicRoot->TraceSegmentAllLevels(start, end, &h, &q, all)) {
    core::Vec3 w;
    Polygon* wp = nullptr;
    // The dot product is negative only when w lies strictly between start and h. With start at x =
    // 0 and h at x = 10, w at 4 gives 4 * -6 = -24 and wins, while w at 10 gives 0 and the dynamic
    // hit stays.
    if (root && root->TraceSegment(start, h, &w, &wp, all) && Dot(Sub(w, start), Sub(w, h)) < 0.0f) {
      *hit = w;
      *polygon = wp;
    } else {
      *hit = h;
      *polygon = q;
    }
    return 1;
  }
  return root ? root->TraceSegment(start, end, hit, polygon, all) : 0;
}

}  // namespace

int TraceWorld(int useDynamic, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
               int all) {
  core::TraceScope trace("TraceWorld");
  return Guarded("world segment query", &gWorldFaults, [&] {
    BspOwner* world = CollisionCurrentWorld();
    // A current world with a root is required even with useDynamic, so without one the dynamic
    // tree is not searched either.
    if (!world || !world->Root()) return 0;
    if (useDynamic) return Combined(world->Root(), start, end, hit, polygon, all);
    return world->Root()->TraceSegment(start, end, hit, polygon, all);
  });
}

int TraceWorldPolygons(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon, int all) {
  core::TraceScope trace("TraceWorldPolygons");
  return Guarded("world polygon query", &gWorldPolygonFaults, [&] {
    BspOwner* world = CollisionCurrentWorld();
    if (!world || !world->Root()) return 0;
    return world->Root()->TraceSegmentAllLevels(start, end, hit, polygon, all);
  });
}

int TraceBsp(BspNode* root, int useDynamic, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit,
             Polygon** polygon, int all) {
  core::TraceScope trace("TraceBsp");
  return Guarded("BSP segment query", &gBspFaults, [&] {
    // A null root is passed on here, because Combined can still answer from the dynamic tree.
    if (useDynamic) return Combined(root, start, end, hit, polygon, all);
    return root ? root->TraceSegment(start, end, hit, polygon, all) : 0;
  });
}

int TraceAreaBsp(BspNode* root, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                 int all) {
  core::TraceScope trace("TraceAreaBsp");
  return Guarded("area segment query", &gAreaFaults, [&] {
    return root ? root->TraceAreaSegment(start, end, hit, polygon, all) : 0;
  });
}

}  // namespace world
