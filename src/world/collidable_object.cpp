// Collidable objects: the collision entry's life (created, filed or queued,
// resized, moved, freed), the deferred-insert list, the blocker search with
// prop touching, the sliding collision move, segment traces and the portal
// walk into neighbouring zones; loading and saving.
#include "world/collidable_object.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "core/loader.h"
#include "core/log.h"
#include "core/packed_name.h"
#include "core/trace.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/collision_query.h"
#include "world/collision_services.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"
#include "world/polygon.h"

namespace world {

using detail::Add;
using detail::Dot;
using detail::Scale;
using detail::Sub;

IMPLEMENT_PERSISTENT_CLASS(CollidableObject, PlacedObject, kCollidableObjectClassId);

namespace {

// The deferred-insert list: the loader thread pushes, the main thread drains
// and any thread may take an object off it when the object goes.
struct DeferredList {
  std::mutex lock;
  CollidableObject* head = nullptr;
  int count = 0;
};

// Never freed: objects held by lists that are destroyed at exit still take
// themselves off it.
DeferredList& Deferred() {
  static DeferredList* list = new DeferredList;
  return *list;
}

bool OnLoaderThread() { return core::IsLoaderThread() != 0; }

constexpr int kTraceWarningLimit = 10;
int gNoZoneTraceWarnings = kTraceWarningLimit;
bool gBlockerFaultLogged = false;
bool gDeferredFaultLogged = false;

float At(const core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

core::Vec3 HalfExtents(float height, float width, float depth) {
  return core::Vec3(width * 0.5f, depth * 0.5f, height * 0.5f);
}

}  // namespace

// ---------------------------------------------------------------- life

CollidableObject::CollidableObject(bool attach) : PlacedObject(attach) {
  GetPosition(&collisionPosition_);
  // A first Translate before any SetPosition starts its portal trace here.
  lastPosition_ = collisionPosition_;
  group_ = this;
  CreateCollisionEntry();
}

CollidableObject::~CollidableObject() { DestroyCollision(); }

bool CollidableObject::IsCollisionDeferred() const {
  std::lock_guard<std::mutex> hold(Deferred().lock);
  return deferred_;
}

void CollidableObject::CreateCollisionEntry() {
  DestroyCollision();
  core::Vec3 centre;
  GetPosition(&centre);
  entry_ = std::make_unique<CollisionEntry>();
  entry_->Init(centre, HalfExtents(height_, width_, depth_), this);
  if (OnLoaderThread()) {
    DeferredList& list = Deferred();
    std::lock_guard<std::mutex> hold(list.lock);
    deferredNext_ = list.head;
    list.head = this;
    deferred_ = true;
    ++list.count;
    return;
  }
  CollisionTree::Insert(nullptr, entry_.get());
  entry_->MoveTo(collisionPosition_);
  SetSize(height_, width_, depth_);
}

void CollidableObject::DestroyCollision() {
  if (!entry_) return;
  {
    // Whichever thread lets the object go takes it off the list, so the
    // main thread never files the entry of an object that is gone.
    DeferredList& list = Deferred();
    std::lock_guard<std::mutex> hold(list.lock);
    if (deferred_) {
      for (CollidableObject** at = &list.head; *at; at = &(*at)->deferredNext_) {
        if (*at == this) {
          *at = deferredNext_;
          --list.count;
          break;
        }
      }
      deferredNext_ = nullptr;
      deferred_ = false;
    }
  }
  if (entry_->IsFiled()) {
    if (OnLoaderThread()) {
      core::Log(core::Channel::kWorld, core::Level::kError, "collidable %s left the collision world on the loader thread",
                Name() ? Name() : "(unnamed)");
    }
    CollisionTree::Remove(nullptr, entry_.get());
  }
  entry_.reset();
}

void CollidableObject::RemoveFromWorld() {
  core::TraceScope trace("CollidableObject::RemoveFromWorld");
  DestroyCollision();
  PlacedObject::RemoveFromWorld();
}

void CollidableObject::SetSize(float height, float width, float depth) {
  GetPosition(&collisionPosition_);
  height_ = height;
  width_ = width;
  depth_ = depth;
  if (!OnLoaderThread() && entry_) entry_->SetHalfSize(HalfExtents(height, width, depth));
}

void CollidableObject::SetPosition(const core::Vec3& position) {
  PlacedObject::SetPosition(position);
  GetPosition(&lastPosition_);
  collisionPosition_ = lastPosition_;
  if (!OnLoaderThread() && entry_) entry_->MoveTo(collisionPosition_);
}

void CollidableObject::FileDeferredEntry() {
  CollisionTree::Insert(nullptr, entry_.get());
  entry_->MoveTo(collisionPosition_);
  SetSize(height_, width_, depth_);
}

void ApplyDeferredCollisionInserts() {
  core::TraceScope trace("ApplyDeferredCollisionInserts");
  DeferredList& list = Deferred();
  // Held throughout, so an object cannot be let go on another thread
  // between being taken off the list and being filed.
  std::lock_guard<std::mutex> hold(list.lock);
  while (list.head) {
    CollidableObject* object = list.head;
    list.head = object->deferredNext_;
    --list.count;
    object->deferredNext_ = nullptr;
    object->deferred_ = false;
    try {
      if (object->entry_) object->FileDeferredEntry();
    } catch (const std::exception& e) {
      if (!gDeferredFaultLogged) {
        gDeferredFaultLogged = true;
        core::Log(core::Channel::kWorld, core::Level::kError, "deferred collision insert failed: %s", e.what());
        core::TraceDump();
      }
    }
  }
}

int DeferredCollisionCount() {
  std::lock_guard<std::mutex> hold(Deferred().lock);
  return Deferred().count;
}

// ---------------------------------------------------------------- moves

void CollidableObject::Translate(const core::Vec3& delta) {
  core::TraceScope trace("CollidableObject::Translate");
  if (GetZone() && core::ClassRegistry::IsKindOf(this, kActorClassId)) {
    if (BspOwner* portals = CollisionZonePortalBsp(GetZone())) {
      CrossZonePortals(portals, lastPosition_, Add(lastPosition_, delta));
    }
  }
  PlacedObject::Translate(delta);
  GetPosition(&lastPosition_);
  collisionPosition_ = lastPosition_;
  if (!OnLoaderThread() && entry_) entry_->MoveTo(collisionPosition_);
}

void CollidableObject::CrossZonePortals(BspOwner* portalBsp, const core::Vec3& start, const core::Vec3& end) {
  core::TraceScope trace("CollidableObject::CrossZonePortals");
  Zone* const startZone = GetZone();
  Zone* candidate = startZone;
  int retraces = kMaxPortalRetraces;
  core::Vec3 hit;
  Polygon* polygon = nullptr;
  BspOwner* tree = portalBsp;
  while (tree && TraceSegment(tree, 0, start, end, &hit, &polygon, 1)) {
    if (!polygon || !core::ClassRegistry::IsKindOf(polygon, kNamedPolygonClassId)) break;
    char name[9];
    static_cast<NamedPolygon*>(polygon)->ZoneName().ToBuffer(name);
    // The name comes from zone data and becomes a file name when the zone
    // is loaded.
    if (!core::IsSafeLoadName(name)) {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "portal names an unusable zone name; not followed");
      break;
    }
    const CollisionServices& services = GetCollisionServices();
    Zone* zone = services.findOrLoadZone ? services.findOrLoadZone(name, 1) : nullptr;
    if (!zone || zone == candidate || zone == startZone) break;
    candidate = zone;
    if (retraces == 0) break;
    --retraces;
    tree = CollisionZonePortalBsp(candidate);
  }
  if (candidate != GetZone()) SetZone(candidate);
}

int CollidableObject::TraceSegment(BspOwner* bsp, int useDynamic, const core::Vec3& start, const core::Vec3& end,
                                   core::Vec3* hitPoint, Polygon** hitPolygon, int mode) {
  core::TraceScope trace("CollidableObject::TraceSegment");
  if (GetZone()) {
    BspOwner* tree = bsp ? bsp : CollisionZoneWorldBsp(GetZone());
    if (!tree || !tree->Root()) return 0;
    return TraceBsp(tree->Root(), useDynamic, start, end, hitPoint, hitPolygon, mode);
  }
  if (gNoZoneTraceWarnings > 0) {
    --gNoZoneTraceWarnings;
    core::Log(core::Channel::kWorld, core::Level::kInfo, "collidable %s traces without a zone: the current world is used",
              Name() ? Name() : "(unnamed)");
  }
  return TraceWorld(useDynamic, start, end, hitPoint, hitPolygon, mode);
}

void CollidableObject::FindBlocker(core::Vec3* position, CollidableObject** blocker, int* axis, float* fraction,
                                   int32_t mask, CollidableObject* ignore) {
  core::TraceScope trace("CollidableObject::FindBlocker");
  *blocker = nullptr;
  *axis = 0;
  *fraction = 1.0f;
  if (!entry_) return;
  *position = entry_->centre;
  try {
    const bool player = core::ClassRegistry::IsKindOf(this, kPlayerAvatarClassId);
    CollidableObject* skip = ignore;
    for (int touches = 0;; ++touches) {
      float times[2] = {0.0f, 0.0f};
      CollisionEntry* hit = nullptr;
      int hitAxis = 0;
      CollisionTree::SweepEntry(nullptr, entry_.get(), times, &hit, &hitAxis, mask, skip);
      if (!hit || !hit->owner) return;
      CollidableObject* owner = hit->owner;
      const CollisionServices& services = GetCollisionServices();
      if (player && touches < kMaxTouchesPerSearch && owner->IsTouchable()) {
        // The prop takes itself out of the way; sweep again. A prop that
        // refused and is still there (it jumps up out of the player) is left
        // out of the rest of this search.
        if (services.touchProp) services.touchProp(owner, this);
        if (!skip) skip = owner;
        continue;
      }
      *blocker = owner;
      *axis = hitAxis;
      const core::Vec3 from = entry_->PreviousCentre();
      if (times[0] < 0.0f) {
        *fraction = 0.0f;
        *position = from;
      } else {
        *fraction = times[0];
        *position = Add(from, Scale(Sub(entry_->centre, from), times[0]));
      }
      return;
    }
  } catch (const std::exception& e) {
    if (!gBlockerFaultLogged) {
      gBlockerFaultLogged = true;
      core::Log(core::Channel::kWorld, core::Level::kError, "blocker search failed: %s", e.what());
      core::TraceDump();
    }
    *blocker = nullptr;
    *axis = 0;
  }
}

int CollidableObject::MoveCollide(core::Vec3* delta, const core::Vec3& start, core::Vec3* outEnd, int32_t mask,
                                  core::Vec3* velocity) {
  core::TraceScope trace("CollidableObject::MoveCollide");
  core::Vec3 scratch;
  core::Vec3* endOut = outEnd ? outEnd : &scratch;
  core::Vec3 end = Add(start, *delta);
  *endOut = start;
  if (!entry_ || OnLoaderThread()) {
    *endOut = end;
    return 0;
  }
  entry_->MoveTo(end);
  CollidableObject* blocker = nullptr;
  core::Vec3 p = end;
  int axis = 0;
  float fraction = 1.0f;
  FindBlocker(&p, &blocker, &axis, &fraction, mask, nullptr);
  int result = 0;
  for (int pass = 0; axis != 0 && pass < kMaxSlidePasses; ++pass) {
    result = 1;
    const core::Vec3 remaining = Sub(end, p);
    core::Vec3 normal(0.0f, 0.0f, 0.0f);
    const int k = axis - 1;
    const float sign = At(*delta, k) < 0.0f ? 1.0f : -1.0f;
    (k == 0 ? normal.x : (k == 1 ? normal.y : normal.z)) = sign;
    OnHit(blocker, remaining, normal);
    if (velocity) *velocity = Sub(*velocity, Scale(normal, Dot(*velocity, normal)));
    if (mask >= 0 && blocker) blocker->OnHitObject(this);
    *endOut = p;
    *delta = Sub(remaining, Scale(normal, Dot(remaining, normal)));
    end = Add(p, *delta);
    if (!entry_) break;  // the hit took this object out of the world
    entry_->MoveFromTo(p, end);
    FindBlocker(&p, &blocker, &axis, &fraction, mask, nullptr);
  }
  if (entry_) {
    core::Vec3 here;
    GetPosition(&here);
    entry_->MoveTo(here);
  }
  *endOut = end;
  *delta = Sub(end, start);
  return result;
}

// ---------------------------------------------------------------- stream

// Collidable-object record, after the placed-object part:
//   version < 34: float   read and dropped
//   vec3  saved vector
//   float mass
//   version < 46: string  read and dropped
// Save writes the placed-object part, the saved vector and the mass.
bool CollidableObject::Load(core::Stream& s) {
  if (!PlacedObject::Load(s)) return false;
  float dropped = 0.0f;
  if (s.Version() < 34 && !detail::ReadF32(s, &dropped)) return false;
  if (!detail::ReadVec(s, &savedVector_) || !detail::ReadF32(s, &mass_)) return false;
  if (s.Version() < 46) {
    std::string text;
    bool present = false;
    if (!detail::ReadStr(s, &text, &present)) return false;
  }
  // The entry and the collision position both follow the loaded place, so
  // an entry queued on the loader thread is filed where the object is.
  GetPosition(&collisionPosition_);
  lastPosition_ = collisionPosition_;
  if (entry_) {
    if (OnLoaderThread() || !entry_->IsFiled()) {
      entry_->centre = collisionPosition_;
    } else {
      entry_->MoveTo(collisionPosition_);
    }
  }
  group_ = this;
  return detail::StreamGood(s);
}

bool CollidableObject::Save(core::Stream& s) {
  if (!PlacedObject::Save(s)) return false;
  detail::WriteVec(s, savedVector_);
  detail::WriteF32(s, mass_);
  return detail::StreamGood(s);
}

}  // namespace world
