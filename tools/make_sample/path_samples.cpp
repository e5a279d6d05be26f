// The sample paths: a patrol round the works zone's floor whose last
// segment is drawn the other way, so a follower turns back at that junction,
// and the same round as the guard units' patrol; written as path files
// through the game's own path records.
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "passage_samples.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/hermite_path.h"
#include "world/path.h"

namespace {

struct PointShape {
  const char* name;
  float x, y, z, speed;
};
struct SegmentShape {
  int from, to;          // the curve runs from point `from` to point `to`
  int startNext, endNext;  // the segments that continue at each end
};

bool WritePatrol(const std::string& path, const char* name) {
  const PointShape points[] = {{"gate", 24.0f, 2.0f, 1.0f, 3.0f},
                              {"east", 36.0f, 2.0f, 1.0f, 4.0f},
                              {"turn", 36.0f, 8.0f, 1.0f, 2.0f},
                              {"west", 24.0f, 8.0f, 1.0f, 3.0f}};
  // Segment 2 runs from "west" to "turn": a follower coming up segment 1
  // meets it end to end at "turn" and walks it backwards, flipped.
  const SegmentShape segments[] = {{0, 1, -1, 1}, {1, 2, 0, 2}, {3, 2, -1, 1}};
  world::Path patrol;
  patrol.SetName(name);
  for (const PointShape& p : points) {
    auto point = std::make_unique<world::PathPoint>();
    point->position = sample::WorldAt(core::Vec3(sample::Scaled(p.x), sample::Scaled(p.y), sample::Scaled(p.z)));
    point->speed = sample::Scaled(p.speed);
    point->name = core::PackedName::FromText(p.name);
    patrol.AppendPoint(std::move(point));
  }
  for (const SegmentShape& s : segments) {
    auto segment = std::make_unique<world::PathSegment>();
    segment->start = world::PathLink(s.startNext, s.from);
    segment->end = world::PathLink(s.endNext, s.to);
    const core::Vec3 a = patrol.GetPoint(s.from)->position;
    const core::Vec3 b = patrol.GetPoint(s.to)->position;
    core::Vec3 along;
    along.SetDifference(b, a);
    along.Normalize();
    auto curve = std::make_unique<world::HermitePath>();
    curve->Fit(a, along, b, along);
    segment->SetCurve(std::move(curve));
    patrol.AppendSegment(std::move(segment));
  }
  core::Stream out;
  if (!out.OpenWrite(path.c_str())) return false;
  out.WriteObject(&patrol);
  return out.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(path_samples, 320) {
  const std::string path = outDir + "/paths/patrol.pth";
  if (!core::MakeDirectories(path.c_str(), true)) return false;
  // The same round under the name the sample's guard units patrol by (the
  // units' prefix, then the path name their unit file gives).
  return WritePatrol(path, "patrol") &&
         WritePatrol(outDir + "/paths/" + sample::kGuardPatrolPath + ".pth", sample::kGuardPatrolPath);
}
