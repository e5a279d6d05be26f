// Collision boxes and box lists: reading plates, their box objects, moving
// them with the carrier, and the sweep that pushes, damages, destroys or
// stops.
#include "world/collision_box.h"

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/trace.h"
#include "world/collision_query.h"
#include "world/damage_info.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"

namespace world {

using detail::Add;
using detail::Scale;
using detail::Sub;

IMPLEMENT_PERSISTENT_CLASS(CollisionBox, core::PersistentObject, kCollisionBoxClassId);
IMPLEMENT_PERSISTENT_CLASS(CollisionBoxList, core::PersistentObject, kCollisionBoxListClassId);

namespace {

// Thickness of a plate's box object: its face is pushed out by 1/64 and it
// grows by 1/32 along the face's axis.
constexpr float kPlateShift = 1.0f / 64.0f;
// Growth is twice the shift, so one side of the plate stays put and the other moves out by 1/32. A
// plate from 0 to 1 on x with face 1 gets centre 0.515625 and size 1.03125, which spans 0 to
// 1.03125.
constexpr float kPlateGrowth = 1.0f / 32.0f;

float& At(core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
float At(const core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

bool PushesAlong(int32_t kind) {
  return kind == kPushThenDestroy || kind == kPushDestroyStuck || kind == kPushStopShort ||
         kind == kPushStopShortToo;
}

}  // namespace

// ---------------------------------------------------------------- plate

CollisionBox::~CollisionBox() {
  // Long lists go one by one rather than by nested destructors.
  while (next) next = std::move(next->next);
}

bool CollisionBox::Load(core::Stream& s) {
  if (!detail::ReadVec(s, &minCorner) || !detail::ReadVec(s, &maxCorner) || !detail::ReadVec(s, &carrier) ||
      !detail::ReadI32(s, &axis) || !detail::ReadI32(s, &pushKind) || !detail::ReadI32(s, &face) ||
      !detail::ReadF32(s, &damageFactor) || !detail::ReadI32(s, &makeObject)) {
    return false;
  }
  next.reset();
  // At answers z for any index other than 0 and 1, so an axis or face out of range would pass
  // unnoticed as z. It is refused here, before MakeBoxObject turns face into an index.
  if (axis < 0 || axis > 3 || face < 0 || face > 5) {
    core::Log(core::Channel::kWorld, core::Level::kError, "collision box in %s has axis %d, face %d: refused",
              s.Name(), axis, face);
    detail::StreamFail(s);
    return false;
  }
  if (makeObject) MakeBoxObject();
  return detail::StreamGood(s);
}

// face / 2 picks the axis and the remainder the side: face 2 shifts towards minus y, face 3
// towards plus y. The carrier is not added, so a new box stands at the plate's relative corners
// until Place adds it.
void CollisionBox::MakeBoxObject() {
  box.reset();
  const int k = face / 2;
  core::Vec3 shift(0.0f, 0.0f, 0.0f);
  At(shift, k) = face % 2 == 0 ? -kPlateShift : kPlateShift;
  core::Vec3 size = Sub(maxCorner, minCorner);
  At(size, k) += kPlateGrowth;
  const core::Vec3 centre = Add(Scale(Add(minCorner, maxCorner), 0.5f), shift);
  box = std::make_unique<BoxObject>(centre, size, true);
  box->ActivateCollision();
  // Kept so that minCorner + carrier + offset gives the shifted centre again in Place and
  // ResetPosition.
  offset = Sub(centre, minCorner);
}

void CollisionBox::Place(PlacedObject* carrierOwner, const core::Vec3& position) {
  owner = carrierOwner;
  carrier = position;
  if (box) box->SetPosition(Add(Add(minCorner, carrier), offset));
}

void CollisionBox::Translate(const core::Vec3& delta) {
  carrier = Add(carrier, delta);
  if (box) box->Translate(delta);
}

void CollisionBox::ResetPosition() {
  carrier = core::Vec3(0.0f, 0.0f, 0.0f);
  if (box) box->SetPosition(Add(minCorner, offset));
}

// A zero component fits no face, and the list sweep relies on that: once it clears x in the
// working move, faces 0 and 1 drop out.
bool CollisionBox::FaceFits(const core::Vec3& move) const {
  switch (face) {
    case 0: return move.x > 0.0f;
    case 1: return move.x < 0.0f;
    case 2: return move.y > 0.0f;
    case 3: return move.y < 0.0f;
    case 4: return move.z > 0.0f;
    case 5: return move.z < 0.0f;
    default: return false;
  }
}

// The low corner on axis k stands for the whole plate. With it at 0, an amount of 2 and an entry
// from 1 to 3, the result is (1 - 0) / 2 = 0.5. The amount must not be 0; CollisionBox::Sweep
// returns before that.
float PlateFraction(const core::Vec3& lo, const core::Vec3& hi, int k, float amount, const CollisionEntry& entry) {
  const core::Vec3 elo = entry.Min(), ehi = entry.Max();
  for (int j = 0; j < 3; ++j) {
    if (j == k) continue;
    if (!(At(elo, j) < At(hi, j) && At(ehi, j) > At(lo, j))) return 1.0f;
  }
  const float q = At(lo, k);
  if (q >= At(elo, k) && q <= At(ehi, k)) return 0.0f;
  const float nearFace = amount > 0.0f ? At(elo, k) : At(ehi, k);
  const float f = (nearFace - q) / amount;
  // A meeting in the last hundredth of the move counts as none, by the same limit that decides
  // whether a pushed object followed.
  if (f >= kFollowFraction || f <= -1.0f) return 1.0f;
  if (f < 0.0f) return 0.0f;
  return f;
}

void CollisionBox::Sweep(float amount, BoxSweepState* state) {
  if (axis == 0 || amount == 0.0f) return;
  const int k = axis - 1;
  const core::Vec3 lo = Add(minCorner, carrier);
  const core::Vec3 hi = Add(maxCorner, carrier);
  // The walk covers the plate's whole move, not only where it stands: an
  // object just across a cell boundary ahead is met as well.
  core::Vec3 reachLo = lo, reachHi = hi;
  if (amount > 0.0f) {
    At(reachHi, k) += amount;
  } else {
    At(reachLo, k) += amount;
  }
  VisitEntriesInRegion(nullptr, reachLo, reachHi, [&](CollisionEntry* e) {
    if (!e->active || !e->owner || e->owner->GetCollisionGroup() == BoxObjectGroup()) return true;
    const float f = PlateFraction(lo, hi, k, amount, *e);
    // The state is shared by the plates and passes of a list sweep, so a find is replaced only by
    // a strictly nearer one. On a tie the first stays, and its plate's push kind decides.
    if (f < state->best) {
      state->best = f;
      state->blocker = e->owner;
      state->plate = this;
    }
    return true;
  });
}

// ---------------------------------------------------------------- list

CollisionBoxList::~CollisionBoxList() { Free(); }

void CollisionBoxList::Free() {
  while (first_) first_ = std::move(first_->next);
}

void CollisionBoxList::Append(std::unique_ptr<CollisionBox> plate) {
  std::unique_ptr<CollisionBox>* at = &first_;
  while (*at) at = &(*at)->next;
  *at = std::move(plate);
}

bool CollisionBoxList::Load(core::Stream& s) {
  Free();
  std::unique_ptr<CollisionBox>* tail = &first_;
  for (int count = 0;; ++count) {
    int32_t more = 0;
    if (!detail::ReadI32(s, &more)) return false;
    if (more == 0) break;
    // Tested after the flag is read, so exactly 1024 plates closed by a 0 still load. On refusal
    // the plates read so far stay in the list.
    if (count >= kMaxCollisionBoxes) {
      core::Log(core::Channel::kWorld, core::Level::kError, "collision box list in %s holds more than %d plates",
                s.Name(), kMaxCollisionBoxes);
      detail::StreamFail(s);
      return false;
    }
    std::unique_ptr<core::PersistentObject> object =
        detail::ReadObjectOfKind(s, kCollisionBoxClassId, false, "collision box");
    if (!object) return false;
    tail->reset(static_cast<CollisionBox*>(object.release()));
    tail = &(*tail)->next;
  }
  return detail::StreamGood(s);
}

void CollisionBoxList::Place(PlacedObject* carrierOwner, const core::Vec3& position) {
  for (CollisionBox* b = first_.get(); b; b = b->next.get()) b->Place(carrierOwner, position);
}

void CollisionBoxList::Translate(const core::Vec3& delta) {
  for (CollisionBox* b = first_.get(); b; b = b->next.get()) b->Translate(delta);
}

void CollisionBoxList::ResetPosition() {
  for (CollisionBox* b = first_.get(); b; b = b->next.get()) b->ResetPosition();
}

// Each pass runs the plates that fit the working move c, then deals with the blocker on record. A
// pass that leaves the blocker unchanged ends the sweep if the move is cut short; otherwise c
// loses a component and the remaining plates get another pass. A clear move of (1, 2, 3) is tried
// as (1, 2, 3), (0, 2, 3) and (0, 0, 3).
void CollisionBoxList::Sweep(const core::Vec3& from, const core::Vec3& to, float dt, float* fraction,
                             int32_t* blocked) {
  core::TraceScope trace("CollisionBoxList::Sweep");
  BoxSweepState state;
  CollidableObject* previous = nullptr;
  // Objects this sweep destroyed: the best and the blocker carry over from
  // pass to pass, so a later pass would meet such an object again.
  std::vector<CollidableObject*> destroyed;
  const core::Vec3 m = Sub(to, from);
  core::Vec3 c = m;
  int pass = 0;
  for (;; ++pass) {
    if (pass >= kMaxBoxSweepPasses) {
      core::Log(core::Channel::kWorld, core::Level::kWarn, "collision box sweep still pushing after %d passes",
                kMaxBoxSweepPasses);
      break;
    }
    for (CollisionBox* b = first_.get(); b; b = b->next.get()) {
      if (b->axis != 0 && b->FaceFits(c)) b->Sweep(At(c, b->axis - 1), &state);
    }
    if (state.blocker == previous) {
      if (state.best < 1.0f) break;
      if (c.x != 0.0f && (c.y != 0.0f || c.z != 0.0f)) {
        c.x = 0.0f;
      } else if (c.x == 0.0f && c.y != 0.0f && c.z != 0.0f) {
        c.y = 0.0f;
      } else {
        break;
      }
    }
    previous = state.blocker;
    if (!state.blocker || !state.plate) continue;
    const int32_t kind = state.plate->pushKind;
    if (!PushesAlong(kind)) continue;
    CollidableObject* object = state.blocker;
    if (std::find(destroyed.begin(), destroyed.end(), object) != destroyed.end()) continue;
    const float r = 1.0f - state.best;
    // The push is the rest of the whole move m, not of c. With best at 0.25 the object is pushed
    // by 0.75 of m; if it follows 0.4 of that, best becomes 0.25 + 0.75 * 0.4 = 0.55.
    const float p = object->PushAlong(Scale(m, r), 1.0f, state.plate->owner);
    if (p < kFollowFraction) {
      // damageFactor is damage per second for an object that cannot move at all. With p 0.5,
      // factor 20 and dt 0.1 the object takes 1.
      const float damage = (1.0f - p) * state.plate->damageFactor * dt;
      if (damage > 0.0f) {
        DamageInfo info;
        info.damage = damage;
        object->HandleMessage(kMessageCrushed, state.plate, &info);
      }
    }
    if (kind == kPushThenDestroy || (kind == kPushDestroyStuck && p < kFollowFraction)) {
      // Recorded before the call, so a later pass that still holds this pointer compares the
      // address and does not push the object again.
      destroyed.push_back(object);
      object->Destroy();
      state.best = 1.0f;
    } else if (p >= kFollowFraction) {
      state.best = 1.0f;
    } else {
      state.best += r * p;
      if (state.best > kFollowFraction) state.best = 1.0f;
    }
  }
  *fraction = state.best;
  // *blocked is written in this one case and otherwise keeps the caller's value, so the caller
  // must set it beforehand. A sweep cut short by kind 1 or 3 shows in *fraction alone.
  if (state.best < 1.0f && state.plate) {
    const int32_t kind = state.plate->pushKind;
    if (kind == kPushBlocks || kind == kPushBlocksToo || kind == kPushStopShort || kind == kPushStopShortToo) {
      *blocked = 2;
    }
  }
}

}  // namespace world
