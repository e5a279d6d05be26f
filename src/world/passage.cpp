// Passages: the base (no geometry, never passable, no tasks), the doorway
// (legs, crossing tasks by edge clipping, side, band and steering tests) and
// the jump.
#include "world/passage.h"

#include <cmath>

#include "core/log.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/navigation_services.h"
#include "world/route.h"
#include "world/world_services.h"
#include "world/zone_graph.h"

namespace world {

// Answers how a mover gets from one zone to the next, through a door or over a jump: where to
// cross, whether the mover fits, and which tasks carry it across. The doorway does its tests in a
// flat frame with edge A as origin, where LineValue gives the signed distance across the door line
// and AlongPosition the distance along it towards B. SetDoor or Load must fill that frame before
// any other doorway method gives a useful answer. Tasks come from callbacks in the navigation
// services, wrapped in links that the caller owns.
IMPLEMENT_PERSISTENT_CLASS(NullPassage, core::PersistentObject, kNullPassageClassId);
IMPLEMENT_PERSISTENT_CLASS(BoxPassage, NullPassage, kBoxPassageClassId);
IMPLEMENT_PERSISTENT_CLASS(SegmentPassage, NullPassage, kSegmentPassageClassId);

float NullPassage::GetExtraCost() { return kPassageZero; }

void NullPassage::GetFirstEnd(core::Vec3* out) {
  if (out) *out = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
}

void NullPassage::GetSecondEnd(core::Vec3* out) {
  if (out) *out = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
}

void NullPassage::GetLeg(int32_t legCode, const core::Vec3& from, const core::Vec3& goal, core::Vec3* crossing,
                         core::Vec3* exit, float* extraCost) {
  (void)legCode;
  (void)from;
  (void)goal;
  if (crossing) *crossing = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
  if (exit) *exit = core::Vec3(kPassageZero, kPassageZero, kPassageZero);
  if (extraCost) *extraCost = kPassageZero;
}

int32_t NullPassage::IsPassable(PlacedObject* mover, int32_t stepCode) {
  (void)mover;
  (void)stepCode;
  return 0;
}

// A null chain means there is nothing to do here; callers must allow for it, since the derived
// passages also return null for a step they cannot use.
TaskLink* NullPassage::MakeCrossingTasks(const core::Vec3& moverPosition, const core::Vec3& crossing,
                                         const core::Vec3& next, RouteStep* step, PlacedObject* mover,
                                         int32_t flag1, int32_t flag2) {
  (void)moverPosition;
  (void)crossing;
  (void)next;
  (void)step;
  (void)mover;
  (void)flag1;
  (void)flag2;
  return nullptr;
}

// ---------------------------------------------------------------- helpers

namespace {

using core::Vec3;

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float s) { return Vec3(a.x * s, a.y * s, a.z * s); }
float HorizontalLength(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float Length3(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// v * (u / |v|) horizontally; zero for a zero vector.
Vec3 HorizontalUnit(const Vec3& v) {
  const float len = HorizontalLength(v);
  // Written as a negated comparison so that a NaN length is caught along with zero, and the
  // division below never sees either.
  if (!(len > 0.0f)) return Vec3(0.0f, 0.0f, 0.0f);
  return Vec3(v.x * (kPassageUnit / len), v.y * (kPassageUnit / len), 0.0f);
}
Vec3 Unit3(const Vec3& v) {
  const float len = Length3(v);
  if (!(len > 0.0f)) return Vec3(0.0f, 0.0f, 0.0f);
  return Scale(v, kPassageUnit / len);
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The link is returned even when no callback is installed; it then holds an empty TaskPair, so a
// non-null link does not prove that there is a task in it.
TaskLink* MoveLink(const Vec3& point, int32_t flag1, int32_t flag2) {
  const NavigationServices& services = GetNavigationServices();
  return new TaskLink(services.makeMoveTask ? services.makeMoveTask(point, flag1, flag2) : TaskPair{});
}

TaskLink* JumpLink(const Vec3& landing, ZoneNode* node) {
  const NavigationServices& services = GetNavigationServices();
  return new TaskLink(services.makeJumpTask ? services.makeJumpTask(landing, node) : TaskPair{});
}

// [first, second]: first's next is second.
TaskLink* Chain(TaskLink* first, TaskLink* second) {
  // The first link takes ownership of the second, so only the head of a chain may be deleted.
  first->next.reset(second);
  return first;
}

}  // namespace

// Takes the head of a chain; the links behind it go with it through their owning next pointers.
// Null is allowed.
void DeleteTaskChain(TaskLink* chain) { delete chain; }

// ---------------------------------------------------------------- doorway

bool BoxPassage::SetDoor(const Vec3& a, const Vec3& b, float heightLimit) {
  const Vec3 d = Sub(b, a);
  const float width = HorizontalLength(d);
  // Nothing is stored before this test, so a refused door leaves the passage as it was. The width
  // is horizontal: two edges one above the other have width zero however far apart they are.
  if (!(width >= kMinDoorWidth) || !Finite(a) || !Finite(b)) return false;
  pointA_ = a;
  pointB_ = b;
  heightLimit_ = heightLimit;
  direction_ = Unit3(d);
  width_ = width;
  const Vec3 h = HorizontalUnit(d);
  doorDirX_ = h.x;
  doorDirY_ = h.y;
  // Height gained per horizontal unit, not the total: edges 4 apart with B higher by 1 give 0.25,
  // and OnDoor then adds 0.5 at the middle, where s is 2.
  rise_ = (b.z - a.z) / width;
  // Chosen so that LineValue is zero at A, and so along the whole line through A and B.
  lineConstant_ = doorDirY_ * pointA_.x - doorDirX_ * pointA_.y;
  return true;
}

bool BoxPassage::Load(core::Stream& s) {
  float width = 0.0f;
  float heightLimit = 0.0f;
  Vec3 a, b, dir;
  if (!detail::ReadVec(s, &a) || !detail::ReadVec(s, &b) || !detail::ReadVec(s, &dir) ||
      !detail::ReadF32(s, &width) || !detail::ReadF32(s, &heightLimit)) {
    return false;
  }
  float doorX = 0.0f, doorY = 0.0f, rise = 0.0f;
  // Data from version 26 on carries the horizontal direction and the rise; for older data they are
  // worked out from the edges below. The reads must keep this order, which Save also writes.
  const bool stored = detail::StreamVersion(s) >= 26;
  if (stored && (!detail::ReadF32(s, &doorX) || !detail::ReadF32(s, &doorY) || !detail::ReadF32(s, &rise))) {
    return false;
  }
  const Vec3 d = Sub(b, a);
  // The locals doorX, doorY and rise stay zero for older data, so they pass this test without
  // being read. All members are still untouched here, so a refused record changes nothing in the
  // passage.
  if (!Finite(a) || !Finite(b) || !Finite(dir) || !std::isfinite(width) || !std::isfinite(heightLimit) ||
      !std::isfinite(doorX) || !std::isfinite(doorY) || !std::isfinite(rise) || !(HorizontalLength(d) >= kMinDoorWidth)) {
    core::Log(core::Channel::kWorld, core::Level::kError,
              "doorway passage in %s: edges that coincide or values that are not finite", s.Name());
    detail::StreamFail(s);
    return false;
  }
  pointA_ = a;
  pointB_ = b;
  heightLimit_ = heightLimit;
  if (stored) {
    direction_ = dir;
    width_ = width;
    doorDirX_ = doorX;
    doorDirY_ = doorY;
    rise_ = rise;
  } else {
    direction_ = Unit3(d);
    width_ = HorizontalLength(d);
    const Vec3 h = HorizontalUnit(d);
    doorDirX_ = h.x;
    doorDirY_ = h.y;
    const float q = Length3(d) * Length3(d) - width_ * width_;
    if (q > kPassageZero) {
      rise_ = b.z > a.z ? std::sqrt(q) : -std::sqrt(q);
    } else {
      rise_ = 0.0f;
    }
  }
  // Not part of the stored form, so it has to be rebuilt after either branch, from the horizontal
  // direction just set.
  lineConstant_ = doorDirY_ * pointA_.x - doorDirX_ * pointA_.y;
  return detail::StreamGood(s);
}

bool BoxPassage::Save(core::Stream& s) {
  detail::WriteVec(s, pointA_);
  detail::WriteVec(s, pointB_);
  detail::WriteVec(s, direction_);
  detail::WriteF32(s, width_);
  detail::WriteF32(s, heightLimit_);
  detail::WriteF32(s, doorDirX_);
  detail::WriteF32(s, doorDirY_);
  return detail::WriteF32(s, rise_);
}

// Signed horizontal distance from the door line, positive to the left when looking from A to B.
// With A (0,0) and B (4,0), the point (1,2) gives 2 and (1,-3) gives -3. Height plays no part, and
// the line runs on past both edges.
float BoxPassage::LineValue(const Vec3& p) const { return -doorDirY_ * p.x + doorDirX_ * p.y + lineConstant_; }

// Horizontal distance from A measured towards B: 0 at A, width_ at B, negative before A and above
// width_ beyond B.
float BoxPassage::AlongPosition(const Vec3& p) const {
  return doorDirX_ * (p.x - pointA_.x) + doorDirY_ * (p.y - pointA_.y);
}

Vec3 BoxPassage::Centre() const { return Scale(Add(pointA_, pointB_), kPassageHalf); }

void BoxPassage::GetFirstEnd(Vec3* out) {
  if (out) *out = Centre();
}

void BoxPassage::GetSecondEnd(Vec3* out) {
  if (out) *out = Centre();
}

// A position off either end is replaced by the point one unit inside that edge, not by the edge
// itself. With width 4, s = -0.5 gives A plus one unit and s = 4.2 gives B minus one unit; s = 0
// and s = 4 keep the candidate.
Vec3 BoxPassage::ClampAlong(float s, const Vec3& candidate) const {
  if (s < kPassageZero) return Add(pointA_, direction_);
  if (s > width_) return Sub(pointB_, direction_);
  return candidate;
}

Vec3 BoxPassage::OnDoor(float s) const {
  return Add(pointA_, Vec3(s * doorDirX_, s * doorDirY_, s * rise_));
}

// The cases are tried in order: a start already in the door band crosses where it stands, opposite
// sides cross on the straight line, a goal in the band is itself the crossing, and two points on
// the same side use the goal's projection onto the door. Crossing and exit are the same point, and
// each output may be null.
void BoxPassage::GetLeg(int32_t, const Vec3& from, const Vec3& goal, Vec3* crossing, Vec3* exit, float* extraCost) {
  const float c = LineValue(from);
  const float d = LineValue(goal);
  const bool fromIn = c >= kDoorBandLow && c <= kDoorBandHigh;
  const bool goalIn = d >= kDoorBandLow && d <= kDoorBandHigh;
  Vec3 result;
  if (fromIn) {
    result = ClampAlong(AlongPosition(from), from);
  } else if ((c < kDoorBandLow && d > kDoorBandHigh) || (c > kDoorBandHigh && d < kDoorBandLow)) {
    // Where the straight line towards the goal meets the door's vertical plane.
    const Vec3 u = Unit3(Sub(goal, from));
    // How much LineValue changes per unit travelled along u. Near zero the path runs almost along
    // the door plane and the division below would throw the hit far away, so the centre is used.
    const float rate = -doorDirY_ * u.x + doorDirX_ * u.y;
    if (std::fabs(rate) < kParallelTolerance) {
      result = Centre();
    } else {
      // Travelling -c / rate brings LineValue to zero. With A (0,0), B (4,0), from (1,-3) and goal
      // (3,1), both outside the band, the hit lies three quarters of the way, at (2.5,0), so s is
      // 2.5.
      const Vec3 hit = Add(from, Scale(u, -c / rate));
      const float s = AlongPosition(hit);
      result = ClampAlong(s, OnDoor(s));
    }
  } else if (goalIn) {
    result = ClampAlong(AlongPosition(goal), goal);
  } else {
    const float s = AlongPosition(goal);
    result = ClampAlong(s, OnDoor(s));
  }
  if (crossing) *crossing = result;
  if (exit) *exit = result;
  if (extraCost) *extraCost = kPassageZero;
}

int32_t BoxPassage::IsPassable(PlacedObject* mover, int32_t) {
  // Without a mover there is no body to measure, and the door counts as open. A body exactly as
  // high or wide as the limits still fits.
  if (!mover) return 1;
  if (GetMoverBodyHeight(mover) > heightLimit_ || GetMoverBodyWidth(mover) > width_) return 0;
  return 1;
}

// A step from end0 starts where LineValue is positive and has arrived at zero or below; a step
// from end1 is the reverse. A point exactly on the line has arrived for both, and any other code
// never arrives.
int32_t BoxPassage::HasReachedSide(const Vec3& point, int32_t stepCode) {
  const float v = LineValue(point);
  if (stepCode == kStepFromEnd0) return v <= kPassageZero ? 1 : 0;
  if (stepCode == kStepFromEnd1) return v >= kPassageZero ? 1 : 0;
  return 0;
}

// Measures against the endless line, so a point well past either edge but level with the door is
// not clear.
int32_t BoxPassage::IsClearOfDoorLine(const Vec3& point, float margin) {
  return std::fabs(LineValue(point)) > margin ? 1 : 0;
}

// A flat rectangle around the door, longer than it by the margin at each end: width 4 and margin
// 0.5 accept along from -0.5 to 4.5. Height is ignored.
int32_t BoxPassage::ContainsPoint(const Vec3& point, float margin) const {
  const float along = AlongPosition(point);
  return std::fabs(LineValue(point)) <= margin && along >= -margin && along <= width_ + margin ? 1 : 0;
}

// The along position is written whether or not the point is in the band, and MakeCrossingTasks
// relies on it for points outside; the pointer must not be null.
int32_t BoxPassage::BandPosition(const Vec3& point, float margin, float* along) const {
  *along = AlongPosition(point);
  return ContainsPoint(point, margin);
}

void BoxPassage::GetSteerPoint(const Vec3& from, const Vec3& aim, const Vec3&, float radius, Vec3* out) const {
  const Vec3 v = Unit3(Sub(aim, from));
  const float dot = v.x * doorDirX_ + v.y * doorDirY_;
  const float h = AlongPosition(aim);
  const float rest = width_ - h;
  const float t = radius * kSteerEndFactor;
  // Both edges are within t of the aim, so there is no room for a shift and the point goes one
  // unit inside the farther edge. With width 4, h = 1.5 and t = 3, that is the B end. Otherwise
  // the aim is shifted along the door; the heading decides which edge's distance is checked to
  // choose the shift.
  if (h <= t && rest <= t) {
    *out = h <= rest ? Sub(pointB_, direction_) : Add(pointA_, direction_);
  } else if (dot > kSteerAlong) {
    *out = Add(aim, Scale(direction_, radius * (h > t ? kSteerShift1 : kSteerShift2)));
  } else {
    *out = Add(aim, Scale(direction_, radius * (rest > t ? kSteerShift2 : kSteerShift1)));
  }
}

// Finds where the line through p and q meets the door line, height included. Values of 3 at p and
// -1 at q give t = 0.25, a quarter of the way from q to p. Points on the same side give a meeting
// point beyond them; equal values have none, and p is returned.
Vec3 BoxPassage::CrossLine(const Vec3& p, const Vec3& q) const {
  const float vp = LineValue(p);
  const float vq = LineValue(q);
  if (!(std::fabs(vq - vp) > 0.0f)) return p;
  const float t = vq / (vq - vp);
  return Add(q, Scale(Sub(p, q), t));
}

// Checks whether the approach or the next leg passes within the arrival radius of a door edge, and
// bends the path round it. The result is one passage task, or a move task followed by one; the
// caller owns the chain.
TaskLink* BoxPassage::MakeCrossingTasks(const Vec3& m, const Vec3& x, const Vec3& nx, RouteStep* step,
                                        PlacedObject* mover, int32_t flag1, int32_t flag2) {
  if (!step || !step->node || !core::ClassRegistry::IsKindOf(step->node, kRegionZoneNodeClassId)) return nullptr;
  // A side other than end1 is handled as end0, so the code below has just two cases.
  const int32_t code = step->side == kStepFromEnd1 ? kStepFromEnd1 : kStepFromEnd0;
  const float r = GetMoverArrivalRadius(mover);
  const Vec3 doorDir(doorDirX_, doorDirY_, 0.0f);
  const Vec3 normal(-doorDirY_, doorDirX_, 0.0f);
  // The side the mover comes from, matching HasReachedSide: positive LineValue for end0, negative
  // for end1.
  const Vec3 startSide = code == kStepFromEnd1 ? Scale(normal, -1.0f) : normal;
  const Vec3 farSide = Scale(startSide, -1.0f);
  core::PersistentObject* route = GetMoverRoute(mover);
  const NavigationServices& services = GetNavigationServices();
  auto pass = [&](const Vec3& aim, const Vec3& exit) {
    return new TaskLink(services.makePassageTask
                            ? services.makePassageTask(route, step->node, aim, exit, step->link, code, flag1, flag2)
                            : TaskPair{});
  };
  auto move = [&](const Vec3& p) { return MoveLink(p, flag1, flag2); };

  // The approach (mover to crossing) and the next leg (crossing onwards):
  // their directions, normals, and how far each door edge lies from them.
  struct Leg {
    Vec3 dir, normal;
    float toA, toB;
  };
  auto legOf = [&](const Vec3& from, const Vec3& to, bool approach) {
    Leg leg;
    const Vec3 v = Sub(to, from);
    // A leg no longer than the arrival radius has no dependable direction. It is taken as straight
    // across the door, and the edge distances are then measured from a point, not from a line.
    if (HorizontalLength(v) > r) {
      leg.dir = HorizontalUnit(v);
      leg.normal = Vec3(leg.dir.y, -leg.dir.x, 0.0f);
      leg.toA = leg.normal.x * (pointA_.x - from.x) + leg.normal.y * (pointA_.y - from.y);
      leg.toB = leg.normal.x * (pointB_.x - from.x) + leg.normal.y * (pointB_.y - from.y);
    } else {
      const Vec3& at = approach ? from : to;
      leg.toA = Length3(Sub(pointA_, at));
      leg.toB = Length3(Sub(pointB_, at));
      leg.dir = Scale(startSide, -1.0f);
      leg.normal = code == kStepFromEnd1 ? Scale(doorDir, -1.0f) : doorDir;
    }
    return leg;
  };
  const Leg approach = legOf(m, x, true);
  const Leg nextLeg = legOf(x, nx, false);
  float alongM = 0.0f;
  float alongN = 0.0f;
  const bool inM = BandPosition(m, r, &alongM) != 0;
  const bool inN = BandPosition(nx, r, &alongN) != 0;
  const float alongX = AlongPosition(x);

  // The edge distance is taken from an endless line, so it can be small for an edge the leg never
  // goes near. The edge therefore counts only when the crossing lies within r of it or the leg's
  // other end lies on its side of the crossing. With width 4 and r = 0.5, a crossing at 3.7
  // qualifies for B. A leg end inside the band rules the test out.
  const bool bClipsNext = !inN && std::fabs(nextLeg.toB) < r && (alongX >= width_ - r || alongN > alongX);
  const bool aClipsNext = !inN && std::fabs(nextLeg.toA) < r && (alongX <= r || alongN < alongX);
  const bool bClipsApproach = !inM && std::fabs(approach.toB) < r && (alongX >= width_ - r || alongM > alongX);
  const bool aClipsApproach = !inM && std::fabs(approach.toA) < r && (alongX <= r || alongM < alongX);
  const bool nearB = bClipsNext || bClipsApproach;
  const bool nearA = aClipsNext || aClipsApproach;

  // Cosines of the legs against the door direction. They are negated for end0, and the tests below
  // allow for that sign.
  float s1 = approach.dir.x * doorDir.x + approach.dir.y * doorDir.y;
  float s2 = nextLeg.dir.x * doorDir.x + nextLeg.dir.y * doorDir.y;
  if (code == kStepFromEnd0) {
    s1 = -s1;
    s2 = -s2;
  }

  // Both edges are too close, so the path goes slantwise through the centre: from r in front of
  // the edge the mover comes from to r behind the other. With A (0,0), B (1,0), r = 0.6, step end1
  // and an approach towards B, it runs from (0,-0.6) through (0.5,0) to (1,0.6).
  if (nearA && nearB) {
    const Vec3 mid = Centre();
    const bool startAtA = (code == kStepFromEnd1) == (s1 > kPassageZero);
    const Vec3& first = startAtA ? pointA_ : pointB_;
    const Vec3& second = startAtA ? pointB_ : pointA_;
    return Chain(move(Add(first, Scale(startSide, r))), pass(mid, Add(second, Scale(farSide, r))));
  }
  if (!nearA && !nearB) return pass(x, nx);

  // Exactly one edge is in the way.
  const bool edgeIsB = nearB;
  const Vec3& e = edgeIsB ? pointB_ : pointA_;
  const Vec3 inward = edgeIsB ? Scale(direction_, -1.0f) : direction_;
  // (1, B) and (2, A) count "toward" above h; (1, A) and (2, B) below cosLow.
  const bool towardIsHigh = (code == kStepFromEnd1) == edgeIsB;
  enum Class { kToward, kMiddle, kAway };
  // Tells whether a leg runs towards the obstructing edge, away from it, or roughly straight
  // through. For end0, edge A and door direction (1,0), a leg heading (-0.8,-0.6) has cosine -0.8,
  // negated to 0.8: high, and so towards A. A value exactly at the lower bound counts as below for
  // the approach but as middle for the next leg.
  auto classify = [&](float s, bool approachLeg) {
    const bool below = approachLeg ? s <= kCrossingCosLow : s < kCrossingCosLow;
    const bool high = s > kPassageHalf;
    if (!below && !high) return kMiddle;
    return high == towardIsHigh ? kToward : kAway;
  };
  const Class first = classify(s1, true);
  const Class second = classify(s2, false);
  const Vec3 inside = Add(e, Scale(inward, r));
  // The approach slants at the edge, so the exit is set r to the side of it, square to the
  // approach, and the crossing is where the path to that exit meets the door line.
  if (first == kToward) {
    const float sign = towardIsHigh ? -1.0f : 1.0f;
    Vec3 exit = Add(e, Scale(approach.normal, sign * r));
    exit.z = e.z;
    const Vec3 toEdge = Sub(e, m);
    // From farther off than one door width, the mover first walks to a point that distance short
    // of the edge, so that the turn through the door begins close to it.
    if (HorizontalLength(toEdge) > width_) {
      const Vec3 p = Sub(e, Scale(HorizontalUnit(toEdge), width_));
      return Chain(move(p), pass(CrossLine(p, exit), exit));
    }
    return pass(CrossLine(m, exit), exit);
  }
  // A roughly straight approach only needs to cross r inside the edge. If the next leg then turns
  // towards that edge, the exit is put r straight behind it so that the turn comes after the door.
  if (first == kMiddle) {
    return second == kToward ? pass(inside, Add(e, Scale(farSide, r))) : pass(inside, nx);
  }
  // The approach comes from beyond the edge, so the mover first goes to a point r straight in
  // front of it and turns in from there.
  const Vec3 start = Add(e, Scale(startSide, r));
  TaskLink* tail = nullptr;
  if (second == kToward) {
    tail = pass(inside, Add(e, Scale(farSide, r)));
  } else if (second == kMiddle) {
    tail = pass(inside, nx);
  } else {
    const Vec3 away = Sub(nx, e);
    // The exit stays within one door width of the edge: a nearer next point is used as it is, a
    // farther one is replaced by a point at that distance in its direction.
    const Vec3 exit = HorizontalLength(away) <= width_ ? nx : Add(e, Scale(HorizontalUnit(away), width_));
    tail = pass(CrossLine(start, exit), exit);
  }
  return Chain(move(start), tail);
}

// ---------------------------------------------------------------- jump

bool SegmentPassage::Load(core::Stream& s) {
  Vec3 a, b;
  if (!detail::ReadVec(s, &a) || !detail::ReadVec(s, &b)) return false;
  if (!Finite(a) || !Finite(b)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "jump passage in %s: a value is not finite", s.Name());
    detail::StreamFail(s);
    return false;
  }
  pointA_ = a;
  pointB_ = b;
  return detail::StreamGood(s);
}

bool SegmentPassage::Save(core::Stream& s) {
  detail::WriteVec(s, pointA_);
  return detail::WriteVec(s, pointB_);
}

// The height difference between the two ends, the same in both directions; GetLeg hands it out as
// the leg's extra cost.
float SegmentPassage::GetExtraCost() { return std::fabs(pointA_.z - pointB_.z); }

void SegmentPassage::GetFirstEnd(Vec3* out) {
  if (!out) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "jump passage: no point to store the first end in");
    return;
  }
  *out = pointA_;
}

void SegmentPassage::GetSecondEnd(Vec3* out) {
  if (!out) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "jump passage: no point to store the second end in");
    return;
  }
  *out = pointB_;
}

void SegmentPassage::GetLeg(int32_t legCode, const Vec3&, const Vec3&, Vec3* crossing, Vec3* exit,
                            float* extraCost) {
  // Unlike the doorway, both points are required here. When either is missing nothing is written,
  // not even the extra cost.
  if (!crossing || !exit) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "jump passage: no points to store a leg in");
    return;
  }
  const bool fromEnd0 = legCode == kLegFromEnd0;
  *crossing = fromEnd0 ? pointA_ : pointB_;
  *exit = fromEnd0 ? pointB_ : pointA_;
  if (extraCost) *extraCost = GetExtraCost();
}

int32_t SegmentPassage::IsPassable(PlacedObject* mover, int32_t stepCode) {
  const float jump = GetMoverJumpHeight(mover);
  // A jump height of zero or NaN bars the passage in both directions. With ends at heights 5 and
  // 2, a jump of 2 is refused from end1, where 3 is needed, but accepted from end0.
  if (!(jump > kPassageZero)) return 0;
  // Only the way up from end1 is measured; the way from end0 takes any jump.
  if (stepCode == kStepFromEnd1 && !(jump >= std::fabs(pointA_.z - pointB_.z))) return 0;
  return 1;
}

// Walks to the take-off point and then jumps to the other end. The move task gets 1 and 1 in place
// of the caller's flags, and a side other than end0 takes off from the second point.
TaskLink* SegmentPassage::MakeCrossingTasks(const Vec3&, const Vec3&, const Vec3&, RouteStep* step, PlacedObject*,
                                            int32_t, int32_t) {
  if (!step) return nullptr;
  const bool fromEnd0 = step->side == kStepFromEnd0;
  const Vec3& takeOff = fromEnd0 ? pointA_ : pointB_;
  const Vec3& landing = fromEnd0 ? pointB_ : pointA_;
  return Chain(MoveLink(takeOff, 1, 1), JumpLink(landing, step->node));
}

}  // namespace world
