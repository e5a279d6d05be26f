// The movement controller's world, for one avatar: the zone's trees, its
// floors and meshes, the collision entry and the avatar's own parts.
#include "player/player_host.h"

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/sound_system.h"
#include "game/game_variable.h"
#include "net/net_message.h"
#include "net/transport.h"
#include "player/player.h"
#include "render/debris.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collision_query.h"
#include "world/ray_query.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/named_ref.h"
#include "world/polygon.h"
#include "world/push_polygon.h"
#include "world/zone.h"

namespace player {

namespace {

// The refs are untyped pointers, so this cast is only valid for a ref made from a Polygon pointer,
// as Trace makes its hit->surface.
const world::Polygon* AsPolygon(SurfaceRef s) { return static_cast<const world::Polygon*>(s); }
world::Polygon* AsMutablePolygon(SurfaceRef s) { return const_cast<world::Polygon*>(AsPolygon(s)); }
world::MovableMesh* AsMesh(MeshRef m) { return const_cast<world::MovableMesh*>(static_cast<const world::MovableMesh*>(m)); }

// Gives -1 for a null object or one without class info, so callers can compare the result with a
// class id without a null test of their own.
int32_t ClassIdOf(const core::PersistentObject* object) {
  const core::ClassInfo* info = object ? const_cast<core::PersistentObject*>(object)->GetClassInfo() : nullptr;
  return info ? info->classId : -1;
}

}  // namespace

PlayerWorldHost::PlayerWorldHost(Player* player) : p_(player) {}

PlayerWorldHost::~PlayerWorldHost() {
  // floorOwner_ lies inside this object, so its registration has to end before the memory does;
  // otherwise the registry would later clear a field that no longer exists.
  ForgetFloorOwner();
  SetWorldBsp(nullptr);
  // A diver that goes while under water gives the machine its sounds back.
  while (suspended_ > 0) {
    // Only the suspensions counted here are undone. If the controller has already resumed them,
    // the count is zero and the loop does nothing.
    --suspended_;
    core::ResumeSoundEmitters();
  }
}

void PlayerWorldHost::SetWorldBsp(world::BspOwner* bsp) {
  // Setting the tree already held changes no reference count.
  if (bsp == bsp_) return;
  // The new tree is referenced before the old one is released, so it survives even if the old tree
  // held the last other reference to it.
  if (bsp) bsp->AddRef();
  if (bsp_) bsp_->Release();
  bsp_ = bsp;
}

void PlayerWorldHost::ForgetFloorOwner() {
  // A null floorOwner_ means that nothing was registered or that the registry has cleared the
  // field, so there is nothing to take back.
  if (floorOwner_) core::UnregisterObjectRefField(&floorOwner_, floorOwner_);
  floorOwner_ = nullptr;
  // The flag and the floor are reset along with the owner. Left set beside a null owner, they
  // would make FloorOwnerGone report a loss that never happened.
  floorHadOwner_ = false;
  trackedFloor_ = nullptr;
}

// Tells a lost owner from one that never was: floorHadOwner_ remembers that the floor had an owner
// when tracked, and a null floorOwner_ then means that the registry cleared it. The polygon itself
// is not read, since it may have gone with its mesh.
bool PlayerWorldHost::FloorOwnerGone() { return trackedFloor_ && floorHadOwner_ && !floorOwner_; }

void PlayerWorldHost::TrackFloor(SurfaceRef floor) {
  // The same floor with its owner still there needs no work. If the owner went, the same address
  // is tracked afresh, as it may now belong to another polygon.
  if (floor == trackedFloor_ && !FloorOwnerGone()) return;
  ForgetFloorOwner();
  trackedFloor_ = floor;
  if (!floor) return;
  // Reads the polygon, so the floor passed in must be live. A caller asks FloorOwnerGone first and
  // drops a lost floor instead of passing it here.
  world::Mesh* mesh = AsPolygon(floor)->Owner();
  world::ModelObject* owner = mesh ? mesh->Owner() : nullptr;
  // A floor without an owner, or without a registry to watch it, stays tracked with floorHadOwner_
  // false and is therefore never reported as gone.
  if (!owner || !core::ObjectRefRegistryExists()) return;
  floorOwner_ = owner;
  floorHadOwner_ = true;
  // The registry is given the address of the field, which is how it can null floorOwner_ when the
  // owner goes. The field must already hold the owner at this point.
  core::RegisterObjectRefField(&floorOwner_, floorOwner_);
}

bool PlayerWorldHost::Trace(const core::Vec3& from, const core::Vec3& to, int32_t filter, bool dynamic,
                            SurfaceHit* hit) {
  // A miss of any kind returns false and leaves *hit as it was, so callers must not read it then.
  if (!bsp_ || !bsp_->Root()) return false;
  core::Vec3 point;
  world::Polygon* polygon = nullptr;
  if (!world::TraceBsp(bsp_->Root(), dynamic ? 1 : 0, from, to, &point, &polygon, filter) || !polygon) return false;
  hit->point = point;
  hit->normal = polygon->Normal();
  hit->surface = polygon;
  hit->material = polygon->GetSurface().Material();
  // Polygons of every class that answers the use action report that class.
  hit->classId = core::ClassRegistry::IsKindOf(polygon, world::kTriggerPolygonClassId) ? world::kTriggerPolygonClassId
                                                                                       : ClassIdOf(polygon);
  return true;
}

bool PlayerWorldHost::TracePushSurface(const core::Vec3& from, const core::Vec3& to, PushSurfaceHit* hit) {
  world::Zone* zone = p_->GetZone();
  world::BspOwner* push = zone ? zone->GetPushSurfaceBsp() : nullptr;
  if (!push || !push->Root()) return false;
  core::Vec3 point;
  world::Polygon* polygon = nullptr;
  // Push surfaces are traced in their own tree, with the dynamic argument off and a fixed filter
  // of 1.
  if (!world::TraceBsp(push->Root(), 0, from, to, &point, &polygon, 1) || !polygon) return false;
  // The class test is what makes the downcast below valid; a polygon of another class counts as a
  // miss.
  if (!core::ClassRegistry::IsKindOf(polygon, world::kPushPolygonClassId)) return false;
  const auto* p = static_cast<const world::PushPolygon*>(polygon);
  hit->point = point;
  hit->pushVelocity = p->PushVelocity();
  hit->height = p->Height();
  return true;
}

// Without a surface the friction is 4.0, so the caller needs no case of its own for a missing
// floor.
float PlayerWorldHost::MaterialFriction(SurfaceRef surface) {
  return surface ? AsPolygon(surface)->GetMaterialParamA() : 4.0f;
}

// Without a surface the rate is 0, which the controller's floor damage step treats as harmless.
float PlayerWorldHost::MaterialDamageRate(SurfaceRef surface) {
  return surface ? AsPolygon(surface)->GetMaterialParamB() : 0.0f;
}

void PlayerWorldHost::SendSurfaceMessage(SurfaceRef surface, int32_t message) {
  // A floor whose mesh owner went is never told anything.
  if (!surface || (surface == trackedFloor_ && FloorOwnerGone())) return;
  AsMutablePolygon(surface)->HandleMessage(message, p_, nullptr);
}

// Only a movable mesh is reported, as only that class has the local and world conversions used
// below. On false *mesh is not written.
bool PlayerWorldHost::FloorMesh(SurfaceRef floor, MeshRef* mesh) {
  if (!floor) return false;
  world::Mesh* m = AsPolygon(floor)->Owner();
  if (!m || !core::ClassRegistry::IsKindOf(m, world::kMovableMeshClassId)) return false;
  *mesh = m;
  return true;
}

bool PlayerWorldHost::MeshLocalToWorld(MeshRef mesh, const core::Vec3& local, core::Vec3* out) {
  if (!mesh) return false;
  AsMesh(mesh)->LocalToWorld(local, out);
  return true;
}

bool PlayerWorldHost::MeshWorldToLocal(MeshRef mesh, const core::Vec3& point, core::Vec3* local) {
  if (!mesh) return false;
  AsMesh(mesh)->WorldToLocal(point, local);
  return true;
}

// May be null for a valid mesh too, since a mesh need not have an owner.
ObjectRef PlayerWorldHost::MeshOwner(MeshRef mesh) { return mesh ? AsMesh(mesh)->Owner() : nullptr; }

int32_t PlayerWorldHost::MoveCollide(core::Vec3* displacement, const core::Vec3& centre, core::Vec3* velocity) {
  // Without a collision entry the displacement and velocity stay as the caller passed them, so the
  // move goes on with what the earlier probe allowed.
  if (!p_->GetCollisionEntry()) return 0;
  return p_->MoveCollide(displacement, centre, nullptr, 1, velocity);
}

// The qualified name calls the CollidableObject version directly and bypasses any SetPosition that
// Player has itself.
void PlayerWorldHost::SetOwnerPosition(const core::Vec3& centre) { p_->world::CollidableObject::SetPosition(centre); }

void PlayerWorldHost::ResizeBox(const core::Vec3& centre, float height) { p_->ResizeBox(centre, height); }

bool PlayerWorldHost::FindRegionAt(const core::Vec3& point, RegionRef* region) {
  // The avatar's own zone: a remote avatar on the host stands in a zone
  // that need not be the host's current one.
  world::Zone* zone = p_->GetZone();
  if (!zone) zone = world::GetCurrentZone();
  // False leaves *region alone, and the controller then keeps its old region. True means that a
  // loaded zone was asked, whatever FindNodeAt gave.
  if (!zone || !zone->IsLoaded()) return false;
  *region = zone->FindNodeAt(point);
  return true;
}

// The counterpart of FindRegionAt: the controller owns the region it was given and hands it back
// here once, when it is replaced or the world is forgotten.
void PlayerWorldHost::ReleaseRegion(RegionRef region) {
  if (region) const_cast<world::NamedRef*>(static_cast<const world::NamedRef*>(region))->DeleteChain();
}

void PlayerWorldHost::PlaySoundAt(int32_t sound, const core::Vec3& at) {
  const float p[3] = {at.x, at.y, at.z};
  core::PlaySoundAt(sound, p);
}

void PlayerWorldHost::SpawnDebris(int32_t kind, int32_t count, const core::Vec3& at, const char* spriteSet) {
  if (world::Zone* zone = p_->GetZone()) render::SpawnDebris(zone, kind, at, count, spriteSet);
}

// Compares the peer behind the avatar's client address with this machine's own index, so remote
// avatars simulated here answer false.
bool PlayerWorldHost::MufflesThisMachine() const {
  return net::PeerOfAddress(p_->ClientAddress()) == net::GetLocalIndex();
}

void PlayerWorldHost::SuspendSoundEmitters() {
  if (!MufflesThisMachine()) return;
  // Counted only when the suspension is really made, which keeps suspended_ equal to the number of
  // resumes still owed.
  ++suspended_;
  core::SuspendSoundEmitters();
}

void PlayerWorldHost::ResumeSoundEmitters() {
  // Tests the count instead of asking MufflesThisMachine again: a suspension made earlier is
  // undone even if that answer has changed since, and a remote avatar's resume, never counted,
  // does nothing.
  if (suspended_ <= 0) return;
  --suspended_;
  core::ResumeSoundEmitters();
}

int32_t PlayerWorldHost::GameVariable(const char* name) { return game::ReadGameVariable(name); }

void PlayerWorldHost::SetAnimState(int32_t state) { p_->SetAnimState(state); }
void PlayerWorldHost::SetAirAnimation(int32_t animation) { p_->SetAirAnimation(animation); }
void PlayerWorldHost::SetGroundAnimation(int32_t animation, int32_t direction) {
  p_->SetGroundAnimation(animation, direction);
}
void PlayerWorldHost::SetSwimAnimation(int32_t animation) { p_->SetSwimAnimation(animation); }
bool PlayerWorldHost::IsPlayingSequence8() { return p_->IsPlayingSequence8(); }
void PlayerWorldHost::TakeDamage(int32_t amount, bool forced) { p_->TakeDamage(amount, forced); }
// The controller's fall out of the world goes through the avatar's death
// state, so that the avatar's own state says gibbed and its respawn comes.
void PlayerWorldHost::OwnerGibbed() { p_->SetDeathState(kPlayerGibbed); }
void PlayerWorldHost::PlayFireAnimation(int32_t kind) { p_->PlayFireAnimation(kind); }

void PlayerWorldHost::SelectWeapon(int32_t index) { p_->Weapons().Select(index); }
void PlayerWorldHost::SelectPreviousWeapon() { p_->Weapons().SelectPrevious(); }
void PlayerWorldHost::SelectNextWeapon() { p_->Weapons().SelectNext(); }
void PlayerWorldHost::ReleaseTriggerThisFrame() { p_->Weapons().ReleaseTriggerThisFrame(); }
void PlayerWorldHost::SetWeaponHoldFlag(int32_t value) { p_->Weapons().SetHoldFlag(value); }
int32_t PlayerWorldHost::UpdateFire(float seconds, int32_t fire) { return p_->Weapons().UpdateFire(seconds, fire); }
bool PlayerWorldHost::HandPoint(core::Vec3* point) { return p_->Weapons().HandPoint(point); }

namespace {
// The actor class the weapons never aim at.
constexpr int32_t kUnaimedActorClassId = 112;

// The actor test accepts derived classes, but the exclusion compares the exact class id, so a
// class derived from the excluded one would still be aimable.
bool Aimable(const core::PersistentObject* o) {
  return o && core::ClassRegistry::IsKindOf(o, world::kActorClassId) && ClassIdOf(o) != kUnaimedActorClassId;
}
}  // namespace

void PlayerWorldHost::AimQuery(const core::Vec3& from, const core::Vec3& to, AimHit* hit) {
  world::RayQuery q;
  q.Set(from, to, p_, 1);
  // The result is set to a miss first, so a missing tree or a failed run leaves kind 0 and null
  // refs. hit->point is not written then and may be read only when kind is not 0.
  hit->kind = 0;
  hit->actor = hit->object = nullptr;
  if (!bsp_ || !q.Run(bsp_)) return;
  hit->kind = q.result;
  if (q.result == world::RayQuery::kObject) {
    hit->point = q.end;
    hit->object = q.hitObject;
    // hit->object names whatever object was struck, while hit->actor stays null unless it may be
    // aimed at. The auto-aim probes need the first, the aim ray the second.
    if (Aimable(q.hitObject)) hit->actor = q.hitObject;
  } else {
    hit->point = q.hitPoint;
  }
}

void PlayerWorldHost::ForEachInAimCone(float halfAngle, const core::Vec3& apex, const core::Vec3& axis, float range,
                                       void* context, AimConeVisit visit) {
  world::ForEachInCone(halfAngle, apex, axis, range, [&](world::CollidableObject* o) -> int32_t {
    // The avatar stands at its own cone's apex and must not become its own target.
    if (o == p_) return 1;
    AimCandidate c;
    c.object = o;
    c.position = o->Position();
    const float xyz[3] = {c.position.x, c.position.y, c.position.z};
    core::CheckVectorRange(xyz, "auto-aim target");
    // Halves, because the controller places its probe points as shares of them: a width of 32
    // gives 16, and a share of 0.5 puts a probe 8 to the side of the position.
    c.halfSize = core::Vec3(o->Width() * 0.5f, o->Depth() * 0.5f, o->Height() * 0.5f);
    c.aimable = Aimable(o);
    visit(context, c);
    return 1;
  });
}

void PlayerWorldHost::TrackObject(ObjectRef* field, ObjectRef target) {
  void** f = reinterpret_cast<void**>(const_cast<void**>(field));
  // The old target is unregistered while the field still holds it, and the new one registered only
  // after the field is written. A null target simply ends the tracking.
  if (*field && core::ObjectRefRegistryExists()) core::UnregisterObjectRef(f, *field);
  *field = target;
  if (target && core::ObjectRefRegistryExists()) core::RegisterObjectRef(f, target);
}

void PlayerWorldHost::UpdateInventory(float seconds, int32_t use) { p_->Items().Update(seconds, use); }
void PlayerWorldHost::SelectNextItem() { p_->Items().SelectNext(); }
void PlayerWorldHost::SelectPreviousItem() { p_->Items().SelectPrevious(); }

// ---------------------------------------------------------------- weapons

world::CollidableObject* PlayerWeaponOwner::Shooter() { return p_->GetZone() ? p_ : nullptr; }
const MovementData& PlayerWeaponOwner::Movement() const { return p_->Movement().Data(); }

// The eye is a fixed share of the half height above the centre, so it sinks with a crouch, which
// lowers both.
core::Vec3 PlayerWeaponOwner::EyePoint() const {
  const MovementData& d = p_->Movement().Data();
  return core::Vec3(d.centre.x, d.centre.y, d.centre.z + d.halfHeight * kEyeShare);
}

// Not a plain getter: the first call after each aim ray update may run the controller's cone
// search, and later calls reuse its answer.
core::PersistentObject* PlayerWeaponOwner::AimConeTarget() {
  return static_cast<core::PersistentObject*>(const_cast<void*>(p_->Movement().GetAutoAimTarget()));
}

// The actor struck directly by this frame's aim ray, or null. No search is made here.
core::PersistentObject* PlayerWeaponOwner::DefaultTarget() {
  return static_cast<core::PersistentObject*>(const_cast<void*>(p_->Movement().Data().aimedActor));
}

void PlayerWeaponOwner::ShowText(int32_t style, const char* text) { p_->ShowMessage(style, text); }
void PlayerWeaponOwner::SendChatText(int32_t colour, const char* text) { p_->SendChatText(colour, text); }
// Only sets the bit and leaves the record's other flags alone; it is not cleared here.
void PlayerWeaponOwner::MarkFired() { p_->OwnRecord()[kOwnFlagsOffset] |= kOwnFiredBit; }

}  // namespace player
