// Debris pieces: the look table, shattering a polygon, the burst message and
// its thinning by load, and a piece's flight, landing mark and removal.
#include "render/debris.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/packed_name.h"
#include "core/random.h"
#include "net/client_dispatch.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/trail_emitter.h"
#include "world/bsp_query.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone_net.h"

namespace render {

// Makes short-lived sprite pieces by two routes: ShatterPolygon works straight from a local
// polygon, while SpawnDebris packs a request that ReceiveDebris unpacks on the client. Both routes
// pick a look and pass through MakePiece to Launch, which builds the sprite, its animation and the
// optional trail, then joins the client effects list. Update flies the piece until it hits the
// world or runs out of time, and removes it on the following call. One shared state holds the look
// table, the load counter and the decay clock; only the message route is thinned by load.
IMPLEMENT_PERSISTENT_CLASS(Debris, world::PlacedObject, kDebrisClassId);

namespace {

using core::Vec3;

constexpr float kRandomScale = static_cast<float>(core::kRandomMax);
constexpr float kMinBurstDirection = 0.0006f;
constexpr float kBurstBaseSpeed = 15.0f;
constexpr float kShatterSpeedScale = 5.0f;
constexpr float kShatterLift = 0.1f;
constexpr int32_t kLoadStepMs = 100;

// Looks per material kind: stone, wood, metal, glass and flesh families,
// each in a few sizes; the sets are the preloaded debris and gib sets.
DebrisKind Kind(std::initializer_list<DebrisLook> looks) {
  DebrisKind k{};
  for (const DebrisLook& l : looks) {
    // Looks past the table's capacity are dropped, so count matches the entries filled in.
    if (k.count < kDebrisMaxLooks) k.looks[static_cast<size_t>(k.count++)] = l;
  }
  return k;
}

std::array<DebrisKind, kDebrisKindCount> MakeKinds() {
  return {
      Kind({{"debris01", 0.6f, 0.04f, nullptr}, {"debris02", 0.4f, 0.03f, nullptr}}),             // 0 stone
      Kind({{"debris03", 0.7f, 0.04f, nullptr}, {"debris04", 0.5f, 0.03f, nullptr}}),             // 1 wood
      Kind({{"debris05", 0.5f, 0.03f, nullptr}, {"debris06", 0.35f, 0.02f, nullptr}}),            // 2 metal
      Kind({{"debris07", 0.3f, 0.02f, nullptr}, {"debris08", 0.2f, 0.015f, nullptr}}),            // 3 glass
      Kind({{"gib01", 0.8f, 0.05f, nullptr}, {"gib02", 0.6f, 0.04f, nullptr},
            {"gib03", 0.5f, 0.04f, nullptr}, {"gib04", 0.4f, 0.03f, nullptr}}),                   // 4 flesh
      Kind({{"debris01", 1.0f, 0.06f, nullptr}, {"debris02", 0.8f, 0.05f, nullptr},
            {"debris01", 0.5f, 0.03f, nullptr}}),                                                 // 5 rubble
      Kind({{"debris03", 1.0f, 0.06f, nullptr}}),                                                 // 6 planks
      Kind({{"debris05", 0.9f, 0.05f, nullptr}, {"debris06", 0.6f, 0.04f, nullptr}}),             // 7 plates
      Kind({{"debris07", 0.5f, 0.03f, nullptr}}),                                                 // 8 panes
      Kind({{"gib03", 0.5f, 0.03f, nullptr}, {"gib04", 0.3f, 0.02f, nullptr}}),                   // 9 small flesh
      Kind({{"debris02", 0.25f, 0.015f, nullptr}}),                                               // 10 grit
      Kind({{"debris04", 0.3f, 0.02f, nullptr}, {"debris02", 0.3f, 0.02f, nullptr}}),             // 11 splinters
      Kind({{"debris06", 0.25f, 0.015f, nullptr}}),                                               // 12 shavings
      Kind({{"debris08", 0.15f, 0.01f, nullptr}}),                                                // 13 shards
      Kind({{"gib01", 1.0f, 0.06f, nullptr}, {"gib02", 0.9f, 0.05f, nullptr}}),                   // 14 large flesh
      Kind({{"debris01", 0.4f, 0.03f, nullptr}, {"debris03", 0.4f, 0.03f, nullptr},
            {"debris05", 0.4f, 0.03f, nullptr}, {"debris07", 0.4f, 0.03f, nullptr}}),             // 15 mixed
      Kind({{"debris06", 0.7f, 0.04f, nullptr}, {"debris05", 0.45f, 0.03f, nullptr}}),            // 16 machinery
      Kind({{"gib02", 0.4f, 0.03f, nullptr}, {"debris02", 0.4f, 0.03f, nullptr}}),                // 17 remains
  };
}

// Every piece up to 29 on the counter, every second one up to 49, every
// third one up to 69.
std::array<int32_t, kDebrisThinningSize> MakeThinning() {
  std::array<int32_t, kDebrisThinningSize> t{};
  // Entry 0 stays 0, but ReceiveDebris raises the counter before it looks, so it starts at entry
  // 1. From an idle counter, 69 requested pieces give 29 + 10 + 7 = 46 made.
  for (int i = 1; i < kDebrisThinningSize; ++i) t[static_cast<size_t>(i)] = i < 30 ? 1 : (i < 50 ? i % 2 == 0 : i % 3 == 0);
  return t;
}

struct DebrisState {
  std::array<DebrisKind, kDebrisKindCount> kinds = MakeKinds();
  int32_t load = 0;
  // Milliseconds not yet turned into a step down of load; the remainder is carried between calls.
  int32_t decayMs = 0;
};

DebrisState& S() {
  static DebrisState state;
  return state;
}

// Runs from 0 to 1, with 1 itself reached when the generator returns its maximum.
float Fraction() { return static_cast<float>(core::RandomNext()) / kRandomScale; }

// Look j = floor(rand x count / 32767), count - 1 when it comes out as count.
DebrisLook* PickLook(int kind) {
  DebrisKind& k = S().kinds[static_cast<size_t>(kind)];
  // GetDebrisKind hands out a writable entry, so count is brought into 1..kDebrisMaxLooks before
  // it is used to choose an index.
  const int count = k.count < 1 ? 1 : (k.count > kDebrisMaxLooks ? kDebrisMaxLooks : k.count);
  int j = static_cast<int>(static_cast<int64_t>(core::RandomNext()) * count / core::kRandomMax);
  if (j >= count) j = count - 1;
  // Points into the shared table, not at a copy, so the sprite set Launch finds through it is kept
  // for later pieces with the same look.
  return &k.looks[static_cast<size_t>(j)];
}

void MakePiece(DebrisLook* look, const Vec3& start, const Vec3& direction, float speed, const char* trailName) {
  auto* piece = new Debris();
  // A failed launch returns before the piece joins the effects list, so it is still owned here and
  // is deleted.
  if (!piece->Launch(look, start, direction, speed, trailName)) delete piece;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

uint32_t U32(const uint8_t* p) {
  // Assembled byte by byte, so the value is little-endian on any host and p needs no alignment.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
float F32(const uint8_t* p) {
  const uint32_t u = U32(p);
  float f;
  // Copies the bits instead of casting the pointer, which would break the language's aliasing
  // rules.
  std::memcpy(&f, &u, 4);
  return f;
}
void PutF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(p, u);
}

core::ObjectList* ClientEffects() { return core::DefaultObjectList(core::kListClientObjects); }

}  // namespace

// ---------------------------------------------------------------- tables

DebrisKind& GetDebrisKind(int kind) { return S().kinds[static_cast<size_t>(kind)]; }

const std::array<int32_t, kDebrisThinningSize>& DebrisThinningTable() {
  static const auto table = MakeThinning();
  return table;
}

int32_t DebrisLoad() { return S().load; }
// Kept at zero or above because ReceiveDebris uses the counter as a table index.
void SetDebrisLoad(int32_t load) { S().load = load < 0 ? 0 : load; }

void DecayDebrisLoad(int32_t ms) {
  S().decayMs += ms;
  if (S().decayMs < kLoadStepMs) return;
  // Takes off one step, not the whole sum: a call with 250 ms lowers the load by one and leaves
  // 150 for the following calls.
  S().decayMs -= kLoadStepMs;
  if (S().load > 0) --S().load;
}

void ResetDebrisState() {
  // Overwrites the table in place, so the look pointers held by flying pieces still point into it,
  // though their set fields are empty until found again. Changes made through GetDebrisKind are
  // lost too.
  S().kinds = MakeKinds();
  S().load = 0;
  S().decayMs = 0;
}

// ---------------------------------------------------------------- pieces

Debris::Debris() : world::PlacedObject(false) {}

Debris::~Debris() { delete trail_; }

// The index is ignored because a piece has one mesh; the result is null until Launch has put the
// sprite in.
world::Mesh* Debris::GetMesh(int) { return sprite_; }

int Debris::HandleMessage(int message, core::PersistentObject*, void*) { return message == kMessagePassEnded ? 2 : 3; }

bool Debris::Launch(DebrisLook* look, const Vec3& start, const Vec3& direction, float speed, const char* trailName) {
  if (!look) return false;
  // The lookup runs once per look. A failed one leaves set null, so the next piece with this look
  // tries again.
  if (!look->set) look->set = FindOrLoadSpriteSet(look->name, 1);
  if (!look->set) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "debris: sprite set %.11s is not loaded", look->name);
    return false;
  }
  look_ = look;
  state_ = kFlying;
  timeLeft_ = kDebrisLifetime;
  velocity_ = Vec3(direction.x * speed, direction.y * speed, direction.z * speed);

  // AddMeshes supplies an ordinary part first, and ReplacePart then swaps the sprite into its
  // place.
  auto added = AddMeshes(1, nullptr);
  if (added.empty()) return false;
  auto* sprite = new SpriteObject(false);
  sprite->SetSize(Vec3(look->size, look->size, look->size));
  sprite->SetShape(1);
  sprite->SetElevationRow(1);
  sprite->SetTexelScale(look->texelScale);
  sprite->ResetQuad();
  ReplacePart(added[0].get(), sprite);
  sprite_ = sprite;

  auto player = std::make_unique<AnimPlayer>(true);
  // The plain pointer is taken before the move, since the unique_ptr is empty afterwards and the
  // sprite still has to be linked to the player.
  AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  p->SetSpriteSet(look->set);
  const int32_t frames = look->set->GetFrameCount(0);
  // Starts on a random frame, so pieces of one burst need not animate in step. With 8 frames the
  // generator's maximum gives 8, which the next line lowers to 7; a set without frames uses 0.
  int32_t frame = frames > 0 ? static_cast<int32_t>(static_cast<int64_t>(core::RandomNext()) * frames / core::kRandomMax) : 0;
  if (frame >= frames && frames > 0) frame = frames - 1;
  p->Select(0, frame);
  sprite->SetPlayer(p);

  if (trailName && trailName[0]) trail_ = new TrailEmitter(trailName, 1.0f, start, nullptr);
  SetPosition(start);
  // Joining the list comes after every failing return, so a piece that MakePiece deletes was never
  // put on it here.
  AttachToList(ClientEffects());
  return true;
}

void Debris::Update(int32_t, float seconds) {
  // Landing was recorded by the previous call, which left the piece at the hit point; the mark and
  // the removal follow now.
  if (state_ == kLanded) {
    // The mark goes only into the world the piece landed in.
    if (hitWorld_ && hitWorld_ == world::GetCurrentWorld()) (void)Decal::Make(0, hitPoint_, hitSurface_);
    RemoveFromWorld();
    return;
  }
  if (state_ == kFinished) {
    RemoveFromWorld();
    return;
  }
  timeLeft_ -= seconds;
  if (timeLeft_ < 0.0f) {
    // Only the state changes here; the next call does the removal.
    state_ = kFinished;
    return;
  }
  // Gravity goes in before the move. At z speed 10 and a step of 0.1 s the speed becomes 6.8 and
  // the piece rises 0.68.
  velocity_.z += kDebrisGravity * seconds;
  const Vec3 from = Position();
  Vec3 target(from.x + velocity_.x * seconds, from.y + velocity_.y * seconds, from.z + velocity_.z * seconds);
  Vec3 hit(0, 0, 0);
  world::Polygon* polygon = nullptr;
  if (world::TraceWorld(1, from, target, &hit, &polygon, 1)) {
    state_ = kLanded;
    // Ends the move at the surface, so both the trail and the final position stop where the trace
    // did.
    target = hit;
    hitPoint_ = hit;
    hitSurface_ = DecalSurface::Of(polygon);
    // With no polygon there is no surface to mark, and the null world makes the next call skip the
    // decal.
    hitWorld_ = polygon ? world::GetCurrentWorld() : nullptr;
  }
  // The trail is given the distance moved this frame, not a position, so it must run before
  // SetPosition without changing from or target.
  if (trail_) trail_->Advance(Vec3(target.x - from.x, target.y - from.y, target.z - from.z));
  SetPosition(target);
}

void Debris::ShatterPolygon(int kind, const world::Polygon* q, const char* trailName) {
  if (!q || kind < 0 || kind >= kDebrisKindCount || q->VertexCount() < 3 || !q->Owner()) return;
  const int n = q->VertexCount();
  for (int i = 0; i < n; ++i) {
    // All indices are checked before any position is read, so a bad corner stops the shatter
    // before a piece is made.
    if (q->VertexIndex(i) < 0 || q->VertexIndex(i) >= q->Owner()->VertexCount()) return;
  }
  Vec3 m(0, 0, 0);
  for (int i = 0; i < n; ++i) {
    const Vec3& v = q->VertexPosition(i);
    m.x += v.x;
    m.y += v.y;
    m.z += v.z;
  }
  m = Vec3(m.x / n, m.y / n, m.z / n);
  const Vec3 normal = q->Normal();
  if (!Finite(m) || !Finite(normal)) return;
  // Holds the part of a piece owed between corners. For a square with corners 7 from the centre,
  // each adds 1.4, the corners give 2, 1, 2 and 1 pieces, and the total of 5.6 comes out as 6.
  float carry = 0.0f;
  for (int i = 0; i < n; ++i) {
    const Vec3& v = q->VertexPosition(i);
    const float l = 0.2f * Vec3(m.x - v.x, m.y - v.y, m.z - v.z).Length();
    // Pieces already thrown for earlier corners stay; only the rest of the polygon is given up.
    if (l > kShatterLimit) return;
    carry += l;
    if (carry <= 0.0f) continue;
    // Fixed before the loop lowers carry, so one corner's pieces share it. A carry of 1.4 gives 3,
    // and the speeds then lie between 15 and 30.
    const float base = std::floor(carry) + 2.0f;
    while (carry > 0.0f) {
      // Ranges from -0.9 to 1.1, so the scatter around the normal leans slightly towards the
      // positive axes.
      const float u1 = 2.0f * Fraction() - 0.9f;
      const float u2 = 2.0f * Fraction() - 0.9f;
      const float u3 = 2.0f * Fraction() - 0.9f;
      Vec3 direction(normal.x + u1, normal.y + u2, normal.z + u3);
      direction.Normalize();
      // Starts the piece slightly off the polygon's plane, on the side its normal faces.
      const Vec3 start(m.x + kShatterLift * normal.x, m.y + kShatterLift * normal.y, m.z + kShatterLift * normal.z);
      DebrisLook* look = PickLook(kind);
      const float speed = (1.0f + Fraction()) * base * kShatterSpeedScale;
      MakePiece(look, start, direction, speed, trailName);
      carry -= 1.0f;
    }
  }
}

// ---------------------------------------------------------------- message

bool BuildDebrisMessage(int kind, const Vec3& position, int count, const char* trailName,
                        uint8_t out[kDebrisMessageSize]) {
  if (kind < 0 || kind >= kDebrisKindCount || !Finite(position)) return false;
  // Clears the unused bytes, and leaves the trail name zero when none is given.
  std::memset(out, 0, kDebrisMessageSize);
  out[0] = 0xFF;
  out[1] = 0xFF;
  // The length 28 and kind 48 shifted by 9 make 0x601C, stored as the bytes 0x1C and 0x60.
  const uint16_t word = static_cast<uint16_t>(kDebrisMessageSize | (kDebrisMessageKind << 9));
  out[2] = static_cast<uint8_t>(word);
  out[3] = static_cast<uint8_t>(word >> 8);
  out[4] = static_cast<uint8_t>(kind);
  // The count travels in one byte, so 300 is sent as 255 and a negative count as 0.
  out[5] = static_cast<uint8_t>(count < 0 ? 0 : (count > 255 ? 255 : count));
  PutF32(out + 8, position.x);
  PutF32(out + 12, position.y);
  PutF32(out + 16, position.z);
  if (trailName && trailName[0]) {
    const core::PackedName name = core::PackedName::FromText(trailName);
    PutU32(out + 20, name.first);
    PutU32(out + 24, name.second);
  }
  return true;
}

void SpawnDebris(world::Zone* zone, int kind, const Vec3& position, int count, const char* trailName) {
  if (!zone) return;
  uint8_t message[kDebrisMessageSize];
  if (!BuildDebrisMessage(kind, position, count, trailName, message)) return;
  // The host makes no pieces here; it only sends the request.
  world::SendToAllSubscribers(zone, message, kDebrisMessageSize);
}

void ReceiveDebris(const uint8_t* m, int length) {
  if (!m || length < kDebrisMessageSize) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "debris message of %d bytes refused", length);
    return;
  }
  const int kind = m[4];
  const int count = m[5];
  const Vec3 at(F32(m + 8), F32(m + 12), F32(m + 16));
  // The kind was read from an unsigned byte, so only its upper bound needs a check before it
  // indexes the look table.
  if (kind >= kDebrisKindCount || !Finite(at)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "debris message of kind %d refused", kind);
    return;
  }
  core::PackedName packed;
  packed.first = U32(m + 20);
  packed.second = U32(m + 24);
  char trail[9] = {};
  packed.ToBuffer(trail);
  const char* trailName = trail[0] ? trail : nullptr;
  for (int i = 0; i < count; ++i) {
    // Counts pieces asked for, including those thinned away. A request for 100 from idle makes at
    // most 46 and leaves the load at 100, which takes about ten seconds to decay.
    const int32_t load = ++S().load;
    const int32_t allowed = load < kDebrisThinningSize ? DebrisThinningTable()[static_cast<size_t>(load)] : 0;
    if (!allowed) continue;
    const float a = Fraction();
    const float b = Fraction();
    const float c = Fraction();
    // The z part is never negative, so a burst goes upwards or sideways before gravity acts.
    Vec3 direction(2.0f * b - 1.0f, 2.0f * a - 1.0f, c);
    // A direction this short has no dependable heading to normalise, so the piece is dropped,
    // though it has already raised the load.
    if (direction.Length() < kMinBurstDirection) continue;
    direction.Normalize();
    const float speed = (1.0f + Fraction()) * kBurstBaseSpeed;
    MakePiece(PickLook(kind), at, direction, speed, trailName);
  }
}

void InstallDebrisServices() { net::SetDebrisReceiver(&ReceiveDebris); }

}  // namespace render
