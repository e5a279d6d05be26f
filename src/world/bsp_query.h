// Segment queries against BSP trees: the first polygon a segment from a start
// point to an end point passes through from its front to its back, with the
// point where it meets it. The combined query also looks into the dynamic
// tree of the world's objects and keeps whichever hit comes first. Each query
// catches a fault inside it, logs it a limited number of times and answers
// 0; the polygon and hit point are written only on a hit.
#pragma once

#include "core/vec3.h"

namespace world {

class BspNode;
class Polygon;

// all: 0 passes through water (material 17), else every polygon counts.
// Against the current world's tree; with useDynamic the dynamic tree first.
// 0 without a current world or root.
int TraceWorld(int useDynamic, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
               int all);
// Every level of the current world's tree.
int TraceWorldPolygons(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon, int all);
// As TraceWorld, against the given root (null finds nothing).
int TraceBsp(BspNode* root, int useDynamic, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit,
             Polygon** polygon, int all);
// A zone's area or portal tree.
int TraceAreaBsp(BspNode* root, const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                 int all);

}  // namespace world
