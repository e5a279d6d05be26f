// Effect objects, the spawn limiter, explosions, and the effect messages'
// senders and receivers.
#include "render/effect_object.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/sound_system.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/model_group.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;
using core::Vec3;
using net::GetF32;
using net::GetI32;

// Builds short-lived sprite effects, moves them, and removes them when their animation pass ends,
// they hit the world or they leave its bounds. Spawn assembles the object, sprite and player and
// files them in the client lists; explosions are batches of such spawns. The centre pieces of an
// explosion wait in the effects list instead, where UpdateEffectObjects runs their delay down and
// Update moves them over. The send functions pack an effect into fixed byte offsets, and
// ReceiveEffectMessage checks such bytes before the receivers read them back into the same spawns.
IMPLEMENT_PERSISTENT_CLASS(EffectObject, world::PlacedObject, kEffectObjectClassId);

namespace {

// Rises with each spawn request that goes through the limiter and is drained over time; gLoadMs
// holds the milliseconds not yet turned into a drain step.
int32_t gLoad = 0;
int32_t gLoadMs = 0;
core::ObjectList* gClientAnimations = nullptr;

// Explosion constants: the strength-to-radius scales, the jitter of the
// piece starts, the piece sizes and play times, the centre pieces' sizes and
// delays, and the standard burst's speed, decay and direction range.
constexpr float kScaleA = 0.5f;
constexpr float kScaleB = 2.0f;
constexpr float kJitterLow = 0.8f, kJitterHigh = 1.2f;
// Subtracted from a random 0..1, so it adds a half: piece sizes run from 0.5 to 1.5 times the
// radius.
constexpr float kSizeOffset = -0.5f;
constexpr float kPiecePlayLow = 0.4f, kPiecePlayHigh = 1.2f;
constexpr float kCentreSize[4] = {1.0f, 0.8f, 0.7f, 0.6f};
constexpr float kCentreDelay[4] = {0.0f, 0.1f, 0.2f, 0.3f};
constexpr float kPieceSpeedScale = 4.0f;
constexpr float kDecay = 0.8f;

// The twelve corners of an icosahedron, which spread the pieces evenly. They are about 1.176 long
// rather than unit length, so pieces start a little outside the radius.
const Vec3 kPieceDirections[12] = {
    {-0.32492f, -1, -0.525731f}, {-0.32492f, 1, -0.525731f},   {-0.850651f, -0.618034f, 0.525731f},
    {-0.850651f, 0.618034f, 0.525731f}, {-1.05146f, 0, -0.525731f}, {0, 0, -1.17557f},
    {0, 0, 1.17557f},            {0.32492f, -1, 0.525731f},    {0.32492f, 1, 0.525731f},
    {0.850651f, -0.618034f, -0.525731f}, {0.850651f, 0.618034f, -0.525731f}, {1.05146f, 0, 0.525731f},
};
const Vec3 kCentreOffsets[4] = {{0, 0, 0}, {0.5123f, 0.1123f, 0.423f}, {0.1426f, -0.4123f, 0.853f},
                                {-0.45323f, 0.52341f, 0.93338f}};
const Vec3 kCentreDrift{1.25f, 1, 0.25f};

// Full length in bytes of each message, indexed by its sub-type 0..4. It must agree with the
// buffer sizes in the send functions and the offsets in the receivers.
constexpr int kMessageSizes[5] = {52, 40, 40, 44, 28};

float RandomUnit() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax); }
float RandomIn(float lo, float hi) { return lo + (hi - lo) * RandomUnit(); }

bool Finite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}
Vec3 V3(const uint8_t* p) { return Vec3(GetF32(p), GetF32(p + 4), GetF32(p + 8)); }
// An 8-byte name, terminated or not.
void Name8(const uint8_t* p, char out[9]) {
  std::memcpy(out, p, 8);
  out[8] = 0;
}
// Pads a short name with zeros and cuts a long one at eight bytes. A name of exactly eight has no
// terminator, which is why Name8 adds a ninth byte.
void PutName8(uint8_t* p, const char* name) {
  std::memset(p, 0, 8);
  for (int i = 0; i < 8 && name[i]; ++i) p[i] = static_cast<uint8_t>(name[i]);
}

// Only an empty name selects the fallback; a name that cannot be found is not tried again with it.
SpriteSet* SetOrDefault(const char* name, const char* fallback) {
  return FindOrLoadSpriteSet(name[0] ? name : fallback, 0);
}

void StartCue(int32_t cue, const Vec3& at) {
  if (cue < 0) return;
  const float p[3] = {at.x, at.y, at.z};
  core::NoteSoundDistance(cue, p);
}

core::ObjectList* ClientEffects() { return core::DefaultObjectList(core::kListClientObjects); }

// Bytes 0..3 are left for the header and 4..7 for the sub-type, so callers write their fields from
// offset 8. A null zone sends nothing.
void Send(world::Zone* zone, uint8_t* m, int length, int sub) {
  if (!zone) return;
  net::WriteNetMessageHeader(m, {0, length, net::kMsgEffect, false});
  net::PutI32(m + 4, sub);
  world::SendToReadySubscribers(zone, m, length);
}
void PutV3(uint8_t* p, const Vec3& v) {
  net::PutF32(p, v.x);
  net::PutF32(p + 4, v.y);
  net::PutF32(p + 8, v.z);
}

}  // namespace

core::ObjectList* ClientAnimationList() {
  if (!gClientAnimations) gClientAnimations = new core::ObjectList();
  return gClientAnimations;
}

void UpdateClientAnimations(int32_t ms, float seconds) {
  core::ObjectList* list = ClientAnimationList();
  for (core::NamedNode* n = list->FirstMember(); n;) {
    core::NamedNode* next = list->MemberAfter(n);
    // The tick may end the effect and with it this player and the next.
    static_cast<AnimPlayer*>(n)->Update(ms, seconds);
    if (next && next->List() != list) break;
    n = next;
  }
}

// The player has to follow its effect into the client animation list, because that is the list
// UpdateClientAnimations ticks.
void AddClientObject(EffectObject* effect) {
  effect->AttachToList(ClientEffects());
  if (AnimPlayer* p = effect->Player()) p->AttachToList(ClientAnimationList());
}

EffectObject::EffectObject() : world::PlacedObject(false) {}

core::ObjectList* EffectObject::DefaultList() { return ClientEffects(); }

AnimPlayer* EffectObject::Player() const {
  core::NamedNode* p = GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId) ? static_cast<AnimPlayer*>(p) : nullptr;
}

// Splits the velocity into a speed and a unit direction. A zero velocity leaves the old direction
// alone, which avoids dividing by zero, and the zero speed keeps Update from moving the effect.
void EffectObject::SetVelocity(const Vec3& velocity) {
  speed_ = velocity.Length();
  if (speed_ > 0.0f) direction_ = Vec3(velocity.x / speed_, velocity.y / speed_, velocity.z / speed_);
}

int EffectObject::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  (void)sender;
  (void)data;
  if (message == kMsgAnimationPassEnded && removeAtEnd_) {
    RemoveFromWorld();
    return 1;
  }
  return 3;
}

int EffectObject::AttachSprite(SpriteSet* set, int32_t sequence, float size) {
  auto added = AddMeshes(1, nullptr);
  if (added.empty()) {
    RemoveFromWorld();
    return 0;
  }
  auto player = std::make_unique<AnimPlayer>(true);
  player->SetSpriteSet(set);
  player->Play(sequence, 0, 1);
  auto* sprite = new SpriteObject(false);
  sprite->SetSize(Vec3(size, size, size));
  sprite->SetShape(1);
  sprite->SetPlayer(player.get());
  // The plain pointer is kept because the next line moves ownership of the player into this
  // object.
  AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  p->SetOwner(this);
  const int32_t h = set->GetFrameHeight();
  // Scales the frame's height to the effect's size: size 2 with a frame 64 high gives 0.03125. A
  // height of zero would divide by zero, so it takes the default.
  sprite->SetTexelScale(h != 0 ? size / static_cast<float>(h) : kDefaultTexelScale);
  sprite->ResetQuad();
  ReplacePart(added[0].get(), sprite);
  // The sprite has its own position, so it is given the effect's here. Spawn therefore sets the
  // effect's position before attaching the sprite.
  sprite->world::MovableMesh::SetPosition(Position());
  return 1;
}

// Tests the whole step against the world tree, so a fast effect cannot jump through a thin wall. A
// hit removes the effect instead of stopping it; without a zone or a tree it moves untested.
void EffectObject::MoveWithCollision(const Vec3& delta) {
  if (world::Zone* zone = world::GetCurrentZone()) {
    world::BspOwner* bsp = zone->GetWorldBsp();
    Vec3 end = Position();
    end.AddScaled(delta, 1.0f);
    Vec3 hit;
    world::Polygon* polygon = nullptr;
    if (bsp && bsp->Root() && world::TraceBsp(bsp->Root(), 0, Position(), end, &hit, &polygon, 0)) {
      RemoveFromWorld();
      return;
    }
  }
  Translate(delta);
  // The mesh does not move with Translate alone, so it is brought to the new position here.
  if (world::Mesh* m = GetMesh(0)) m->MoveTo(Position());
}

void EffectObject::Update(int32_t ms, float seconds) {
  (void)ms;
  if (state_ == 0) {
    RemoveFromWorld();
    return;
  }
  float dt = seconds;
  if (startDelay_ > kEffectDelayFloor) {
    startDelay_ -= dt;
    if (startDelay_ > kEffectDelayFloor) return;
    // The delay has just run out: the effect and its player leave their waiting lists for the
    // client lists.
    AttachToList(DefaultList());
    if (AnimPlayer* p = Player()) p->AttachToList(ClientAnimationList());
    // Only the time left over after the delay counts as motion. With 0.10 s still to wait and a
    // step of 0.15 s, the effect moves for 0.05 s.
    dt = kEffectDelayFloor - startDelay_;
    startDelay_ = kEffectDelayFloor;
  }
  // Played after the delay, so sound and picture start together, then set to -1 so that it plays
  // once.
  if (startCue_ != -1) {
    StartCue(startCue_, Position());
    startCue_ = -1;
  }
  const Vec3& p = Position();
  for (float c : {p.x, p.y, p.z}) {
    // Written as a negated range test so that a NaN coordinate, which fails both comparisons, also
    // removes the effect.
    if (!(c <= kEffectWorldBound && c >= -kEffectWorldBound)) {
      RemoveFromWorld();
      return;
    }
  }
  if (state_ != 1) return;
  if (speed_ >= kEffectMinimumSpeed) {
    MoveWithCollision(Vec3(direction_.x * speed_ * dt, direction_.y * speed_ * dt, direction_.z * speed_ * dt));
  }
}

// Thins requests out as the load grows: all pass below 40, every second below 80, every fourth
// below 160, none beyond. Refused requests below 160 still count; otherwise a refusal at 41 would
// repeat for ever instead of letting 42 through. At 160 the increment is undone, so the load stops
// at 159.
bool EffectSpawnAllowed() {
  const int32_t n = ++gLoad;
  if (n < 40) return true;
  if (n < 80) return n % 2 == 0;
  if (n < 160) return n % 4 == 0;
  --gLoad;
  return false;
}

void DecayEffectSpawnLoad(int32_t ms) {
  gLoadMs += ms;
  // At most one step of 5 per call. A call with 120 ms drains 5 and leaves 70 ms, which later
  // calls work off.
  if (gLoadMs >= 50) {
    gLoadMs -= 50;
    gLoad = gLoad > 5 ? gLoad - 5 : 0;
  }
}
int32_t EffectSpawnLoad() { return gLoad; }
void ResetEffectSpawnLoad() { gLoad = gLoadMs = 0; }

namespace {
EffectObject* Spawn(float playTime, float size, const Vec3& position, const Vec3* velocity, SpriteSet* set,
                    int32_t sequence, bool muted) {
  if (!set) return nullptr;
  auto* e = new EffectObject();
  e->SetSize(size);
  e->SetPosition(position);
  if (velocity) e->SetVelocity(*velocity);
  e->SetRemoveAtEnd(1);
  if (!e->AttachSprite(set, sequence, size)) {
    delete e;
    return nullptr;
  }
  // Update removes an object at state 0 and moves one only at state 1.
  e->SetState(1);
  AnimPlayer* p = e->Player();
  if (p) {
    if (muted) p->SetMuted(1);
    p->SetPlayDuration(playTime);
  }
  // Filed last, so a half-built effect is not in the client lists when attaching the sprite fails.
  AddClientObject(e);
  return e;
}
}  // namespace

EffectObject* SpawnEffectObject(float playTime, float size, const Vec3& position, const Vec3* velocity, SpriteSet* set,
                                int32_t sequence) {
  // Null here may simply mean that the limiter refused, so callers must expect it in normal play.
  if (!EffectSpawnAllowed()) return nullptr;
  return Spawn(playTime, size, position, velocity, set, sequence, false);
}

EffectObject* SpawnEffectObjectUnlimited(float playTime, float size, const Vec3& position, SpriteSet* set,
                                         int32_t sequence) {
  // Skips the limiter, does not add to its load, and mutes the player.
  return Spawn(playTime, size, position, nullptr, set, sequence, true);
}

EffectObject* SpawnNamedEffectObject(float playTime, float size, const Vec3& position, const Vec3* velocity,
                                     const char* setName, int32_t sequence) {
  // The set is looked up before the limiter is asked, so a missing set adds nothing to the load.
  SpriteSet* set = FindOrLoadSpriteSet(setName && setName[0] ? setName : kDefaultMovingEffectSet, 0);
  if (!set) return nullptr;
  return SpawnEffectObject(playTime, size, position, velocity, set, sequence);
}

int MakeExplosion(float strength, const Vec3& position, int32_t cue, SpriteSet* pieces, SpriteSet* centre) {
  if (!pieces) return 0;
  // Strength 10 gives b = 5, the base size of the centre pieces, and r = 10, the radius of the
  // burst.
  const float b = strength * kScaleA, r = b * kScaleB;
  StartCue(cue, position);
  for (const Vec3& d : kPieceDirections) {
    const float j1 = RandomIn(kJitterLow, kJitterHigh), j2 = RandomIn(kJitterLow, kJitterHigh),
                j3 = RandomIn(kJitterLow, kJitterHigh);
    const Vec3 at(position.x + j1 * d.x * r, position.y + j2 * d.y * r, position.z + j3 * d.z * r);
    EffectObject* e = SpawnEffectObjectUnlimited(0.0f, (RandomUnit() - kSizeOffset) * r, at, pieces, 0);
    // Pieces already made stay in the world when one fails; only the rest of the explosion is
    // given up.
    if (!e) return 0;
    if (AnimPlayer* p = e->Player()) p->SetPlayDuration(RandomIn(kPiecePlayLow, kPiecePlayHigh));
  }
  if (!centre) return 1;
  for (int k = 0; k < 4; ++k) {
    Vec3 at = position;
    at.AddScaled(kCentreOffsets[k], r);
    // Centre pieces go through the limiter, so under load some are missing and the loop carries
    // on. With b = 5 their sizes are 5, 4, 3.5 and 3.
    EffectObject* e = SpawnEffectObject(0.0f, b * kCentreSize[k], at, &kCentreDrift, centre, 0);
    if (!e) continue;
    // Object and player get the same delay, so the animation does not run ahead of the effect it
    // belongs to.
    e->SetStartDelay(kCentreDelay[k]);
    if (AnimPlayer* p = e->Player()) {
      p->SetStartDelay(kCentreDelay[k]);
      p->SetMuted(1);
      // Waiting unseen: its player leaves the client animation list too.
      p->AttachToList(AnimPlayerList());
    }
    // Spawning filed the effect in the client list; this moves it to the list that
    // UpdateEffectObjects ticks, where its delay is counted down.
    e->AttachToList(core::DefaultObjectList(core::kListEffects));
  }
  return 1;
}

int MakeStandardExplosion(float strength, const Vec3& position, int32_t cue) {
  SpriteSet* centre = FindOrLoadSpriteSet(kStandardExplosionSet, 0);
  if (!centre) return 0;
  SpawnEffectObjectUnlimited(0.0f, strength, position, centre, 0);
  SpriteSet* pieces = FindOrLoadSpriteSet(kDefaultPieceSet, 0);
  // The central burst is already showing at this point, so a return of 0 does not mean that
  // nothing was made, and the cue has not been played.
  if (!pieces) return 0;
  StartCue(cue, position);
  const float s = strength * kPieceSpeedScale;
  // Five random directions with six pieces each make thirty pieces of size 1 that play for one
  // second.
  for (int pass = 0; pass < 5; ++pass) {
    Vec3 v(RandomIn(-1, 1), RandomIn(-1, 1), RandomIn(-1, 1));
    v.Normalize();
    v = Vec3(v.x * s, v.y * s, v.z * s);
    for (int piece = 1; piece <= 6; ++piece) {
      if (EffectObject* e = SpawnEffectObjectUnlimited(1.0f, 1.0f, position, pieces, 0)) e->SetVelocity(v);
      // Slows the next piece after pieces 1, 3 and 5, and turns it by swapping the axes round
      // after 2 and 4, which keeps its length. At strength 10 the six speeds are 40, 32, 32, 25.6,
      // 25.6 and 20.48.
      if (piece == 1 || piece == 3 || piece == 5) v = Vec3(v.x * kDecay, v.y * kDecay, v.z * kDecay);
      if (piece == 2 || piece == 4) v = Vec3(v.y, v.z, v.x);
    }
  }
  return 1;
}

void ReceiveMovingEffect(const uint8_t* m) {
  const Vec3 v = V3(m + 24);
  const float play = GetF32(m + 48);
  // Size and position were checked by ReceiveEffectMessage; velocity and play time exist only in
  // some messages, so they are checked where they are read.
  if (!Finite({v.x, v.y, v.z, play})) return;
  char name[9];
  Name8(m + 36, name);
  SpawnNamedEffectObject(play, GetF32(m + 8), V3(m + 12), &v, name, GetI32(m + 44));
}

void ReceiveEffectWithCue(const uint8_t* m) {
  char name[9];
  Name8(m + 28, name);
  EffectObject* e =
      SpawnEffectObjectUnlimited(0.0f, GetF32(m + 8), V3(m + 12), SetOrDefault(name, kDefaultPieceSet), GetI32(m + 36));
  // Set after the spawn and played by the effect's first Update, at the place where the effect is
  // then.
  if (e) e->SetStartCue(GetI32(m + 24));
}

void ReceiveEffect(const uint8_t* m) {
  const float play = GetF32(m + 36);
  if (!Finite({play})) return;
  char name[9];
  Name8(m + 24, name);
  SpawnEffectObjectUnlimited(play, GetF32(m + 8), V3(m + 12), SetOrDefault(name, kDefaultPieceSet), GetI32(m + 32));
}

void ReceiveExplosion(const uint8_t* m) {
  char pieceName[9], centreName[9];
  Name8(m + 28, pieceName);
  Name8(m + 36, centreName);
  SpriteSet* pieces = SetOrDefault(pieceName, kDefaultPieceSet);
  if (!pieces) return;
  // An empty centre name means an explosion without centre pieces, unlike the piece name, which
  // falls back to a default.
  SpriteSet* centre = centreName[0] ? FindOrLoadSpriteSet(centreName, 0) : nullptr;
  MakeExplosion(GetF32(m + 8), V3(m + 12), GetI32(m + 24), pieces, centre);
}

void ReceivePlainExplosion(const uint8_t* m) { MakeStandardExplosion(GetF32(m + 8), V3(m + 12), GetI32(m + 24)); }

void ReceiveEffectMessage(const uint8_t* m, int length) {
  // Eight bytes are enough to read the sub-type; the full length is checked against the table
  // before any other field is read. A longer message is accepted.
  if (!m || length < 8) return;
  const int32_t sub = GetI32(m + 4);
  if (sub < 0 || sub > 4) return;
  if (length < kMessageSizes[sub]) {
    Log(Channel::kRender, Level::kWarn, "effect message %d of %d bytes refused", sub, length);
    return;
  }
  // Size or strength and the position sit at the same offsets in all five messages, so one check
  // covers them.
  const float size = GetF32(m + 8);
  const Vec3 at = V3(m + 12);
  // Sizes and strengths beyond this make bursts wider than any world.
  if (!Finite({size, at.x, at.y, at.z}) || std::fabs(size) > kEffectWorldBound) {
    Log(Channel::kRender, Level::kWarn, "effect message %d with an unusable value refused", sub);
    return;
  }
  switch (sub) {
    case 0: ReceiveMovingEffect(m); return;
    case 1: ReceiveEffectWithCue(m); return;
    case 2: ReceiveEffect(m); return;
    case 3: ReceiveExplosion(m); return;
    default: ReceivePlainExplosion(m); return;
  }
}

void UpdateEffectObjects(int32_t ms, float seconds) {
  core::ObjectList* list = core::DefaultObjectList(core::kListEffects);
  if (!list) return;
  list->Lock();
  core::NamedNode* n = list->FirstMember();
  while (n) {
    core::NamedNode* next = list->MemberAfter(n);
    // The lock is released during the update, which may itself move the effect from this list to
    // another.
    list->Unlock();
    if (core::ClassRegistry::IsKindOf(n, kEffectObjectClassId)) static_cast<EffectObject*>(n)->Update(ms, seconds);
    list->Lock();
    // A successor that has moved to another list would lead the walk into that list, so the pass
    // ends and the remaining effects wait for the next call.
    if (!next || next->List() != list) break;
    n = next;
  }
  list->Unlock();
}

void SendEffect(world::Zone* zone, float size, const Vec3& position, const char* setName, int32_t sequence) {
  if (!setName) return;
  uint8_t m[40] = {};
  net::PutF32(m + 8, size);
  PutV3(m + 12, position);
  PutName8(m + 24, setName);
  net::PutI32(m + 32, sequence);
  // The play time is sent as zero; ReceiveEffect passes it on unchanged to the spawn.
  net::PutF32(m + 36, 0.0f);
  Send(zone, m, 40, 2);
}

void SendEffectWithCue(world::Zone* zone, float size, const Vec3& position, int32_t cue, const char* setName,
                       int32_t sequence) {
  if (!setName) return;
  // As long as the message of SendEffect but laid out differently: the cue at 24 pushes the name
  // to 28 and the sequence to 36, so only the sub-type tells them apart.
  uint8_t m[40] = {};
  net::PutF32(m + 8, size);
  PutV3(m + 12, position);
  net::PutI32(m + 24, cue);
  PutName8(m + 28, setName);
  net::PutI32(m + 36, sequence);
  Send(zone, m, 40, 1);
}

void SendExplosion(world::Zone* zone, float strength, const Vec3& position, int32_t cue, const char* pieceSet,
                   const char* centreSet) {
  // Both names must be given, but an empty centre name is valid and asks for no centre pieces.
  if (!pieceSet || !centreSet) return;
  uint8_t m[44] = {};
  net::PutF32(m + 8, strength);
  PutV3(m + 12, position);
  net::PutI32(m + 24, cue);
  PutName8(m + 28, pieceSet);
  PutName8(m + 36, centreSet);
  Send(zone, m, 44, 3);
}

void SendPlainExplosion(world::Zone* zone, float strength, const Vec3& position, int32_t cue) {
  // Carries no set names: the receiver uses the standard sets through MakeStandardExplosion.
  uint8_t m[28] = {};
  net::PutF32(m + 8, strength);
  PutV3(m + 12, position);
  net::PutI32(m + 24, cue);
  Send(zone, m, 28, 4);
}

}  // namespace render
