// Path followers: junction steps, advancing with point events, evaluation
// with bank, distance ahead, and the stream and network forms.
#include "world/path_follower.h"

#include <cmath>
#include <string>

#include "core/log.h"
#include "core/math_util.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/path.h"
#include "world/world_services.h"

namespace world {

IMPLEMENT_PERSISTENT_CLASS(PathFollower, core::PersistentObject, kPathFollowerClassId);

namespace {

// Bank: no bank while the direction climbs or falls steeper than this z
// component, for a second derivative shorter than the tolerance, or when the
// roll sine or the denominator lies within the tolerance of 0. The radius
// constant over |P''| stands for the pull that holds the mover in the curve.
constexpr float kBankZBand = 0.7f;
constexpr float kBankTolerance = 1e-4f;
constexpr float kBankRadiusConstant = 1000.0f;
// One advance crosses at most this many junctions: a hostile path whose
// segments are all (nearly) zero long would otherwise hold the frame for ever.
constexpr int kMaxJunctionSteps = 4096;

}  // namespace

PathFollower::PathFollower() = default;

PathFollower::~PathFollower() {
  if (path_) {
    path_->ClearPointRefs();
    ReleasePath();
  }
}

void PathFollower::ReleasePath() {
  Path* old = path_;
  path_ = nullptr;
  if (old) old->ReleaseFollower();
}

void PathFollower::SetPath(Path* path) {
  if (!path || path == path_) return;
  ReleasePath();
  path_ = path;
  path_->AddFollower();
}

PathSegment* PathFollower::CurrentSegment() const { return path_ ? path_->GetSegment(segment_) : nullptr; }

PathPoint* PathFollower::PointAhead(const PathSegment* segment, int32_t direction) const {
  if (!segment || !path_) return nullptr;
  return path_->GetPoint(direction == 0 ? segment->end.point : segment->start.point);
}

bool PathFollower::JunctionStep(int32_t* segment, int32_t* direction, int32_t* flip) const {
  const PathSegment* current = path_ ? path_->GetSegment(*segment) : nullptr;
  if (!current) return false;
  const PathLink& ahead = *direction == 0 ? current->end : current->start;
  const PathSegment* next = path_->GetSegment(ahead.next);
  if (!next) return false;
  const PathLink& sameSide = *direction == 0 ? next->end : next->start;
  *segment = ahead.next;
  if (sameSide.point == ahead.point) {
    // The next segment meets this one end to end: it runs the other way.
    *direction = 1 - *direction;
    *flip = 1 - *flip;
  }
  return true;
}

void PathFollower::FirePoint(PathPoint* point, core::PersistentObject* sender) const {
  const WorldServices& services = GetWorldServices();
  if (!point->EventLinks() || !services.fireEventLinks) return;
  // The links keep the receiver they were given; followers pass none.
  services.fireEventLinks(point->EventLinks(), nullptr, 2, point->position, sender, nullptr);
}

void PathFollower::Reverse() {
  const PathSegment* seg = CurrentSegment();
  if (!seg) return;
  direction_ = 1 - direction_;
  distance_ = seg->Length() - distance_;
}

int PathFollower::IsAtEnd() const {
  const PathSegment* seg = CurrentSegment();
  if (!seg || !PointAhead(seg, direction_)) return 1;
  int32_t s = segment_;
  int32_t d = direction_;
  int32_t f = flip_;
  return JunctionStep(&s, &d, &f) ? 0 : 1;
}

void PathFollower::Advance(float amount, core::PersistentObject* sender) {
  if (!path_ || !(amount > 0.0f)) return;
  for (int steps = 0; steps < kMaxJunctionSteps; ++steps) {
    const PathSegment* seg = CurrentSegment();
    PathPoint* point = PointAhead(seg, direction_);
    if (!seg || !point) return;
    const float len = seg->Length();
    const float rest = amount + distance_ - len;
    if (!(rest > 0.0f)) {
      distance_ += amount;
      return;
    }
    if (!JunctionStep(&segment_, &direction_, &flip_)) {
      distance_ = len;
      FirePoint(point, sender);
      return;
    }
    distance_ = 0.0f;
    amount = rest;
    FirePoint(point, sender);
  }
  core::Log(core::Channel::kWorld, core::Level::kWarn, "path %s: an advance crossed %d junctions and stopped",
            path_->Name() ? path_->Name() : "(unnamed)", kMaxJunctionSteps);
}

void PathFollower::Evaluate(core::Vec3* position, core::Vec3* direction, float* bank, float v) const {
  *bank = 0.0f;
  const PathSegment* seg = CurrentSegment();
  if (!seg) {
    position->SetComponents(0.0f, 0.0f, 0.0f);
    direction->SetComponents(0.0f, 1.0f, 0.0f);
    return;
  }
  const float len = seg->Length();
  const float t = direction_ == 0 ? distance_ : len - distance_;
  const HermitePath* curve = seg->Curve();
  core::Vec3 d2(0.0f, 0.0f, 0.0f);
  if (curve && t >= 0.0f && t <= len) {
    curve->GetPoint(t, position);
    curve->GetTangent(t, direction);
    curve->GetSecondDerivative(t, &d2);
  } else {
    position->SetComponents(0.0f, 0.0f, 0.0f);
    direction->SetComponents(0.0f, 1.0f, 0.0f);
  }
  if (flip_ == 1) direction->SetComponents(-direction->x, -direction->y, -direction->z);

  if (std::fabs(direction->z) > kBankZBand) return;
  const float d2Length = d2.Length();
  if (d2Length < kBankTolerance) return;
  core::Vec3 n;
  d2.Cross(*direction, &n);
  n.Normalize();
  if (n.z < 0.0f) n.SetComponents(-n.x, -n.y, -n.z);
  const float s = core::AsinF(n.z);
  if (std::fabs(s) <= kBankTolerance) return;
  const float vv = v * v;
  const float q = kBankRadiusConstant / d2Length - vv * core::CosF(s);
  if (std::fabs(q) <= kBankTolerance) return;
  float angle = std::atan2(n.z * vv, q);
  if (direction->y * d2.x - direction->x * d2.y > 0.0f) angle = -angle;
  *bank = angle;
}

float PathFollower::GetSpeed() const {
  const PathPoint* point = PointAhead(CurrentSegment(), direction_);
  return point ? point->speed : kPathDefaultSpeed;
}

float PathFollower::GetDistanceAhead(int32_t n) const {
  const PathSegment* seg = CurrentSegment();
  if (!seg) return 0.0f;
  float total = seg->Length() - distance_;
  int32_t s = segment_;
  int32_t d = direction_;
  int32_t f = flip_;
  // A looping path has no end: the count (it may come from a message) is
  // bounded like an advance's junction steps.
  for (int32_t k = 1; k < n && k <= kMaxJunctionSteps; ++k) {
    if (!JunctionStep(&s, &d, &f)) break;
    total += path_->GetSegment(s)->Length();
  }
  return total;
}

int32_t PathFollower::PackState(uint8_t out[kPathFollowerStateSize]) const {
  float distance = distance_;
  if (!(distance >= 0.0f)) distance = 0.0f;  // NaN too
  if (distance > kPathMaxPackedDistance) distance = kPathMaxPackedDistance;
  const int32_t whole = static_cast<int32_t>(distance);
  int32_t fraction = static_cast<int32_t>((distance - static_cast<float>(whole)) * kPathPackScale);
  if (fraction > 255) fraction = 255;
  out[0] = static_cast<uint8_t>(segment_ & 0xFF);
  out[1] = static_cast<uint8_t>((flip_ & 1) | ((direction_ & 1) << 4));
  out[2] = static_cast<uint8_t>((whole >> 8) & 0xFF);
  out[3] = static_cast<uint8_t>(whole & 0xFF);
  out[4] = static_cast<uint8_t>(fraction);
  return kPathFollowerStateSize;
}

int32_t PathFollower::UnpackState(const uint8_t in[kPathFollowerStateSize]) {
  segment_ = in[0];
  flip_ = in[1] & 1;
  // Only one bit of the direction means anything; a peer's other bits must
  // not turn 1 - direction into a value that is neither way.
  direction_ = (in[1] >> 4) != 0 ? 1 : 0;
  distance_ = static_cast<float>(in[2] * 256 + in[3]) - static_cast<float>(in[4]) * kPathUnpackScale;
  return kPathFollowerStateSize;
}

bool PathFollower::Load(core::Stream& s) {
  int32_t segment = 0;
  int32_t direction = 0;
  float distance = 0.0f;
  std::string name;
  bool present = false;
  if (!detail::ReadI32(s, &segment) || !detail::ReadI32(s, &direction) || !detail::ReadF32(s, &distance) ||
      !detail::ReadStr(s, &name, &present)) {
    return false;
  }
  if ((direction != 0 && direction != 1) || !std::isfinite(distance)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path follower in %s: bad direction %d or distance",
              s.Name(), direction);
    detail::StreamFail(s);
    return false;
  }
  segment_ = segment;
  direction_ = direction;
  distance_ = distance;
  if (present && !name.empty()) {
    Path* path = FindOrLoadPath(name.c_str(), 1);
    if (path && path != path_) SetPath(path);
  }
  if (path_) path_->ClearPointRefs();
  int32_t flip = 0;
  if (!detail::ReadI32(s, &flip)) return false;
  if (flip != 0 && flip != 1) {
    core::Log(core::Channel::kWorld, core::Level::kError, "path follower in %s: bad flip %d", s.Name(), flip);
    detail::StreamFail(s);
    return false;
  }
  flip_ = flip;
  return detail::StreamGood(s);
}

bool PathFollower::Save(core::Stream& s) {
  detail::WriteI32(s, segment_);
  detail::WriteI32(s, direction_);
  detail::WriteF32(s, distance_);
  s.WriteString(path_ ? path_->Name() : nullptr);
  return detail::WriteI32(s, flip_);
}

}  // namespace world
