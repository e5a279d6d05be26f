// The made-up world of the actor tests.
#include "fake_actor_world.h"

#include <algorithm>
#include <cmath>

#include "core/object_list.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/named_ref.h"

namespace gametest {

namespace {

// The comparisons are strict, so boxes that only share a face do not overlap and an actor can
// stand flush against a wall.
bool Overlap(const core::Vec3& lo, const core::Vec3& hi, const FakeBox& b) {
  return lo.x < b.hi.x && hi.x > b.lo.x && lo.y < b.hi.y && hi.y > b.lo.y && lo.z < b.hi.z && hi.z > b.lo.z;
}

// Slab test of the segment against the box.
bool SegmentHits(const core::Vec3& a, const core::Vec3& b, const FakeBox& box, float* t) {
  // t0 and t1 bound the part of the segment that lies inside all the slabs looked at so far. Going
  // from x 0 to x 10 through a box from 4 to 6 gives 0.4 and 0.6, and the entry at 0.4 is the
  // result. A start inside the box gives 0.
  float t0 = 0.0f, t1 = 1.0f;
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  const float lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
  for (int k = 0; k < 3; ++k) {
    const float d = pb[k] - pa[k];
    // A segment parallel to this pair of faces would divide by almost nothing. It misses if it
    // lies outside them; otherwise this axis sets no limit.
    if (std::fabs(d) < 1e-9f) {
      if (pa[k] < lo[k] || pa[k] > hi[k]) return false;
      continue;
    }
    float e0 = (lo[k] - pa[k]) / d, e1 = (hi[k] - pa[k]) / d;
    // A segment running towards smaller values meets the high face first, so the two are put in
    // order.
    if (e0 > e1) std::swap(e0, e1);
    t0 = std::max(t0, e0);
    t1 = std::min(t1, e1);
    if (t0 > t1) return false;
  }
  *t = t0;
  return true;
}

}  // namespace

// Takes the centre and the full size, not half of it: size 2 around 0 runs from -1 to 1.
FakeBox BoxAt(const core::Vec3& c, const core::Vec3& s, world::CollidableObject* owner) {
  return FakeBox{core::Vec3(c.x - s.x / 2, c.y - s.y / 2, c.z - s.z / 2),
                 core::Vec3(c.x + s.x / 2, c.y + s.y / 2, c.z + s.z / 2), owner};
}

// Looks only at where the step would end, not at the way there. The first overlap, walls before
// actors, is reported to the actor, clears the step and returns 1; otherwise the step is left as
// it was. The actor is not moved here.
int FakeActorWorld::MoveCollide(game::Actor* actor, core::Vec3* delta, int32_t) {
  ++moves;
  const core::Vec3& p = actor->Position();
  const core::Vec3 end(p.x + delta->x, p.y + delta->y, p.z + delta->z);
  // The height is trimmed by a hundredth at both ends, so a box just under the feet or over the
  // head does not block a level step.
  const core::Vec3 half(actor->Width() / 2, actor->Depth() / 2, actor->Height() / 2 - 0.01f);
  const core::Vec3 lo(end.x - half.x, end.y - half.y, end.z - half.z);
  const core::Vec3 hi(end.x + half.x, end.y + half.y, end.z + half.z);
  std::vector<FakeBox> boxes = walls;
  for (game::Actor* other : actors) {
    // The actor itself is left out, as it would nearly always be in its own way. Actors without a
    // collision entry can be walked through.
    if (other == actor || !other->GetCollisionEntry()) continue;
    const core::Vec3& q = other->Position();
    boxes.push_back(BoxAt(q, core::Vec3(other->Width(), other->Depth(), other->Height()), other));
  }
  for (const FakeBox& b : boxes) {
    if (!Overlap(lo, hi, b)) continue;
    core::Vec3 normal(0.0f, 0.0f, 0.0f);
    // The normal points against the larger horizontal part of the step, and x wins a tie: a step
    // of (3, -1) gives (-1, 0).
    if (std::fabs(delta->x) >= std::fabs(delta->y)) {
      normal.x = delta->x > 0.0f ? -1.0f : 1.0f;
    } else {
      normal.y = delta->y > 0.0f ? -1.0f : 1.0f;
    }
    // Must come before the step is cleared, so the actor is told the movement it tried.
    actor->OnHit(b.owner, *delta, normal);
    *delta = core::Vec3(0.0f, 0.0f, 0.0f);
    return 1;
  }
  return 0;
}

int FakeActorWorld::TraceSegment(game::Actor*, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) {
  // Hits lie between 0 and 1, so 2 stands for no hit yet and the nearest one replaces it.
  float best = 2.0f;
  for (const FakeBox& b : sightWalls) {
    float t = 0.0f;
    if (SegmentHits(from, to, b, &t) && t < best) best = t;
  }
  // The floor stops only segments that come from above or start on it, and the start point alone
  // decides whether they are within its edges. From 2 above to 2 below the hit is at 0.5.
  if (floor && from.z >= floorZ && to.z <= floorZ && from.x >= floorMin && from.x <= floorMax &&
      from.y >= floorMin && from.y <= floorMax) {
    const float dz = from.z - to.z;
    const float t = dz > 0.0f ? (from.z - floorZ) / dz : 0.0f;
    if (t < best) best = t;
  }
  if (best > 1.0f) return 0;
  if (hit) {
    *hit = core::Vec3(from.x + (to.x - from.x) * best, from.y + (to.y - from.y) * best,
                      from.z + (to.z - from.z) * best);
  }
  return 1;
}

void FakeActorWorld::Translate(game::Actor* actor, const core::Vec3& d) {
  const core::Vec3& p = actor->Position();
  actor->SetPosition(core::Vec3(p.x + d.x, p.y + d.y, p.z + d.z));
}

float FakeActorWorld::FreeDistance(game::Actor*, world::ZoneNode*, const core::Vec3& from,
                                   const core::Vec3& direction) {
  return freeFunction ? freeFunction(from, direction) : freeDistance;
}

// The answer is what the test has set, whatever the segment; the hit point is always the far end.
world::CollidableObject* FakeActorWorld::CastSegment(const core::Vec3&, const core::Vec3& to,
                                                     world::CollidableObject*, core::Vec3* hit) {
  if (hit) *hit = to;
  return castResult;
}

void FakeActorWorld::ForEachInSphere(const core::Vec3& c, float radius, world::CollisionCallback callback) {
  // Works on a copy of the list, so a callback may add or remove actors during the walk.
  const std::vector<game::Actor*> found = actors;
  for (game::Actor* a : found) {
    const core::Vec3& p = a->Position();
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    if (dx * dx + dy * dy + dz * dz > radius * radius) continue;
    if (!callback(a)) return;
  }
}

world::NamedRef* FakeActorWorld::FindNodeAt(game::Actor*, const core::Vec3&) { return new world::PathNamedRef("found"); }

int FakeActorWorld::FirstPlayerSlot(world::Zone*) { return players.empty() ? -1 : 0; }

// With two players the walk gives 0, 1 and then -1. Slots marked missing are still visited;
// GetPlayerSlot is what refuses them.
int FakeActorWorld::NextPlayerSlot(world::Zone*, int, int current) {
  return current + 1 < static_cast<int>(players.size()) ? current + 1 : -1;
}

bool FakeActorWorld::GetPlayerSlot(world::Zone*, int slot, game::PlayerSighting* out) {
  if (slot < 0 || slot >= static_cast<int>(players.size())) return false;
  // The list of missing players may be shorter than the list of players; a slot beyond its end
  // counts as present. On refusal the output is left untouched.
  if (slot < static_cast<int>(playerMissing.size()) && playerMissing[static_cast<size_t>(slot)]) return false;
  *out = players[static_cast<size_t>(slot)];
  return true;
}

const core::Vec3* FakeActorWorld::GetPlayerSlotPosition(int slot) {
  if (slot < 0 || slot >= static_cast<int>(players.size())) return nullptr;
  // Points into the player list itself, so it holds only until that list is resized. A missing
  // player still has a position here.
  return &players[static_cast<size_t>(slot)].position;
}

void FakeActorWorld::ReportPlayerDistance(world::Zone*, int slot, float distance) {
  reports.emplace_back(slot, distance);
}

net::SlotGroup* FakeActorWorld::FindSlotGroup(int16_t) { return group; }

void FakeActorWorld::PlaySound(int32_t id, const core::Vec3&) { events.push_back("sound " + std::to_string(id)); }

void FakeActorWorld::SendEffectWithCue(world::Zone*, float value, const core::Vec3&, int32_t cue, const char* name) {
  events.push_back(std::string("effect ") + (name ? name : "-") + " " + std::to_string(static_cast<int>(value)) + " " +
                   std::to_string(cue));
}

void FakeActorWorld::SpawnDebris(world::Zone*, int32_t material, const core::Vec3&, int32_t count, const char*) {
  events.push_back("debris " + std::to_string(material) + " " + std::to_string(count));
}

void FakeActorWorld::FireShot(game::Actor*, const game::ActorShot& shot) {
  events.push_back("shot");
  shots.push_back(shot);
}

int FakeActorWorld::Random() {
  // Numbers queued by the test are used up in order, after which the default is returned each
  // time.
  if (randoms.empty()) return randomDefault;
  const int r = randoms.front();
  randoms.pop_front();
  return r;
}

void FakeActorWorld::CountUp(const char* variable) { events.push_back(std::string("count ") + variable); }

std::string FakeActorWorld::Events() const {
  std::string out;
  for (const auto& e : events) out += (out.empty() ? "" : ", ") + e;
  return out;
}

int FakeActorWorld::Count(const std::string& prefix) const {
  // rfind with position 0 matches only at the start. The prefix "sound 1" also counts "sound 12",
  // so callers need the full text to tell them apart.
  return static_cast<int>(std::count_if(events.begin(), events.end(),
                                        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// Old lists and kinds are cleared before new ones are made, so repeated calls from different tests
// do not pile up.
void SetUpTaskKinds() {
  core::ResetObjectListsForTests();
  game::ResetRouteTaskKindsForTests();
  game::CreateRouteTaskKinds();
  game::CreateBuiltinTaskKinds();
  game::BuildNoticeTable();
}

void PlaceActor(game::Actor* actor, const core::Vec3& feet, const core::Vec3& facing) {
  // The node and the record live only for this call, and the record just points at the node.
  world::PathNamedRef node("room");
  game::ActorPlacement record;
  record.position = feet;
  record.direction = facing;
  record.routeNode = &node;
  actor->PlaceAt(record);
}

// Returns the simulated time used. The condition is asked after a step, so at least one step runs
// for any positive time; dt must be above zero or the loop would not end.
float RunFor(game::Actor* actor, float seconds, float dt, const std::function<bool()>& until) {
  float t = 0.0f;
  // The small margin keeps rounding in the summed time from adding one step too many.
  while (t < seconds - 1e-6f) {
    // The half rounds to the nearest millisecond: a step of 0.05 is passed as 50, even if the
    // product falls slightly short.
    actor->Update(static_cast<int32_t>(dt * 1000.0f + 0.5f), dt);
    t += dt;
    if (actor->HasDied()) {
      // The removed-object list took it; the test still owns it.
      actor->AttachToList(nullptr);
    }
    if (until && until()) break;
  }
  return t;
}

}  // namespace gametest
