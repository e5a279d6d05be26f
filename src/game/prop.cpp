// Props and their templates: the template files and name list, building a
// prop from a template, gravity, bounces and pushes, impulses, touching,
// damage and explosions, the stored form and the network records.
#include "game/prop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/stream.h"
#include "game/detail/actor_math.h"
#include "game/detail/part_io.h"
#include "game/event_link.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/object_records.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/area_effect.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace game {

// Loads templates on demand, keeps them under lower-case names and turns them into objects that
// fall, bounce, push one another and react to touch and damage. Create writes the placement into
// the template, copies it into a new object and hands that to a zone. Update then applies gravity,
// lets MoveWithCollisions spend the frame in steps, and packs a view record if moved_ was set.
// Touch, damage and leaving the world box set state_ to kDestroyed, and Touch or the next Update
// removes the object. InstallPropServices connects the records and Touch to the zone and collision
// services.
IMPLEMENT_PERSISTENT_CLASS(PropTemplate, core::PersistentObject, kPropTemplateClassId);
IMPLEMENT_PERSISTENT_CLASS(PropNameEntry, core::NamedNode, kPropNameEntryClassId);
IMPLEMENT_PERSISTENT_CLASS(Prop, world::CollidableObject, kPropClassId);

namespace io = world::detail;
using detail::Add;
using detail::Dot;
using detail::Finite;
using detail::Length;
using detail::Scale;
using detail::Sub;

namespace {

PropSpawnerHooks gSpawnerHooks;

bool AllFinite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The result runs from 0 to 1 with both ends possible, since the generator's largest value is the
// divisor.
float RandomUnit() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax); }

// The block streams before version 38 carry; read and dropped.
bool SkipLegacyBlock(core::Stream& s) {
  int32_t n = 0;
  if (!io::ReadI32(s, &n)) return false;
  // A zero first value is the whole block. Otherwise nine more fields follow, and they must be
  // read in exactly this order to leave the stream at the field after the block; the variables are
  // reused because the values are dropped.
  if (n == 0) return true;
  float f = 0.0f;
  int32_t i = 0;
  std::string text;
  bool present = false;
  return io::ReadF32(s, &f) && io::ReadF32(s, &f) && io::ReadStr(s, &text, &present) && io::ReadF32(s, &f) &&
         io::ReadI32(s, &i) && io::ReadI32(s, &i) && io::ReadI32(s, &i) && io::ReadStr(s, &text, &present) &&
         io::ReadF32(s, &f);
}

// The touch sound: from version 38 an int32; before, a non-zero first value
// is followed by a sound name that is skipped, and there is no sound.
bool ReadTouchSound(core::Stream& s, int32_t firstValue, int32_t* sound) {
  *sound = -1;
  if (io::StreamVersion(s) >= kPropSoundVersion) {
    if (!io::ReadI32(s, sound)) return false;
    // An id that is not valid becomes -1, the value Touch tests for before it plays a sound.
    if (!IsValidSoundId(*sound)) *sound = -1;
    return true;
  }
  if (firstValue == 0) return true;
  std::string text;
  bool present = false;
  return io::ReadStr(s, &text, &present);
}

// Scales v to length 1. The negated comparison also catches a NaN length, so a zero, tiny or
// non-finite vector yields the fallback instead of a division that would spread NaN into
// directions.
core::Vec3 UnitOr(const core::Vec3& v, const core::Vec3& fallback) {
  const float len = Length(v);
  if (!(len > 1e-6f) || !std::isfinite(len)) return fallback;
  return Scale(v, 1.0f / len);
}

bool InWorldBox(const core::Vec3& p) {
  // Written so that a NaN coordinate is outside.
  return p.x >= kPropWorldMinXY && p.x <= kPropWorldMaxXY && p.y >= kPropWorldMinXY && p.y <= kPropWorldMaxXY &&
         p.z >= kPropWorldMinZ && p.z <= kPropWorldMaxZ;
}

}  // namespace

// The hooks are copied by value, and each one is tested for null before it is called, so a caller
// may leave some unset.
void SetPropSpawnerHooks(const PropSpawnerHooks& hooks) { gSpawnerHooks = hooks; }

// ---------------------------------------------------------------- templates

PropTemplate::~PropTemplate() = default;

// Clears the name and both link sets first, so that loading into a used object leaves nothing of
// the old ones. The fields are read in the order Save writes them, with the version deciding about
// the explosion kind, the form of the touch sound and the old block.
bool PropTemplate::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  const char* who = "prop template";
  modelName.clear();
  touchLinks.reset();
  damageLinks.reset();
  if (!io::ReadI32(s, &hasModel)) return false;
  if (hasModel != 0) {
    bool present = false;
    if (!io::ReadStr(s, &modelName, &present)) return false;
    if (modelName.empty() || modelName.size() > kMaxPropTemplateName || !core::IsSafeLoadName(modelName.c_str())) {
      return detail::RefuseLoad(s, who, "model name refused");
    }
  }
  if (!io::ReadI32(s, &spare) || !io::ReadF32(s, &mass) || !io::ReadVec(s, &size) || !io::ReadI32(s, &firstValue)) {
    return false;
  }
  if (!ReadTouchSound(s, firstValue, &touchSound)) return false;
  if (!io::ReadI32(s, &breakable)) return false;
  explosionKind = 0;
  if (io::StreamVersion(s) >= kPropSoundVersion && !io::ReadI32(s, &explosionKind)) return false;
  if (!io::ReadF32(s, &health) || !io::ReadI32(s, &valueA) || !io::ReadI32(s, &valueB) || !io::ReadF32(s, &yawSpin) ||
      !io::ReadF32(s, &pitchSpin) || !io::ReadF32(s, &rollSpin)) {
    return false;
  }
  if (io::StreamVersion(s) < kPropSoundVersion && !SkipLegacyBlock(s)) return false;
  if (!detail::ReadFlaggedLinks(s, who, &touchLinks) || !detail::ReadFlaggedLinks(s, who, &damageLinks)) return false;
  if (!io::ReadI32(s, &touchFlag)) return false;
  // The numbers are checked once all fields are in. A size of 0 passes on purpose: Create takes an
  // x of 0 to mean that the sprite prototype supplies the look, and a z of 0 that it supplies the
  // height too.
  if (!AllFinite({mass, size.x, size.y, size.z, health, yawSpin, pitchSpin, rollSpin}) || size.x < 0.0f ||
      size.y < 0.0f || size.z < 0.0f || mass < 0.0f) {
    return detail::RefuseLoad(s, who, "numbers refused");
  }
  return io::StreamGood(s);
}

// Writes the touch sound as an int32 and the explosion kind unconditionally, and no old block,
// which is the form Load expects from kPropSoundVersion on. The position, angles, direction and
// speed that Create leaves in a template are not written.
bool PropTemplate::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  io::WriteI32(s, hasModel);
  if (hasModel != 0) s.WriteString(modelName.c_str());
  io::WriteI32(s, spare);
  io::WriteF32(s, mass);
  io::WriteVec(s, size);
  io::WriteI32(s, firstValue);
  io::WriteI32(s, touchSound);
  io::WriteI32(s, breakable);
  io::WriteI32(s, explosionKind);
  io::WriteF32(s, health);
  io::WriteI32(s, valueA);
  io::WriteI32(s, valueB);
  io::WriteF32(s, yawSpin);
  io::WriteF32(s, pitchSpin);
  io::WriteF32(s, rollSpin);
  detail::WriteFlaggedLinks(s, touchLinks.get());
  detail::WriteFlaggedLinks(s, damageLinks.get());
  return io::WriteI32(s, touchFlag);
}

PropNameEntry::PropNameEntry(const char* lowerName, std::unique_ptr<PropTemplate> templ)
    : core::NamedNode(false), template_(std::move(templ)) {
  SetName(lowerName);
}

namespace {

// Fills out with the lower-case name, cut after kMaxPropTemplateName characters; the extra byte of
// the buffer is for the terminator. Names that differ only beyond the cut therefore share one
// entry. The cast to unsigned char is needed because tolower is undefined for negative values.
// Returns false for a null or empty name.
bool LowerName(const char* name, char out[kMaxPropTemplateName + 1]) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (; name[n] && n < kMaxPropTemplateName; ++n) {
    out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
  }
  out[n] = '\0';
  return true;
}

// Compares exactly, so the caller must pass a name that has been through LowerName, as the stored
// names have. The class test comes before the cast because the list is typed only as named nodes.
PropNameEntry* FindEntry(const char* lower) {
  core::ObjectList* list = core::DefaultObjectList(core::kListPropNames);
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (n->Name() && std::strcmp(n->Name(), lower) == 0 && core::ClassRegistry::IsKindOf(n, kPropNameEntryClassId)) {
      return static_cast<PropNameEntry*>(n);
    }
  }
  return nullptr;
}

}  // namespace

PropNameEntry* AddPropTemplate(const char* name, std::unique_ptr<PropTemplate> templ) {
  char lower[kMaxPropTemplateName + 1];
  if (!templ || !LowerName(name, lower)) return nullptr;
  // A template of the same name is replaced. Deleting the old entry also frees its template, so
  // pointers to either must not be kept across this call.
  if (PropNameEntry* old = FindEntry(lower)) delete old;
  auto* entry = new PropNameEntry(lower, std::move(templ));
  entry->AttachToList(core::DefaultObjectList(core::kListPropNames));
  return entry;
}

// Looks in the list first and goes to the template file only on a miss; a template loaded that way
// is added, so the next call finds it in memory. A failure is logged but not remembered, and a
// later call with the same name tries the file again.
PropNameEntry* FindPropTemplate(const char* name) {
  char lower[kMaxPropTemplateName + 1];
  if (!LowerName(name, lower)) return nullptr;
  if (PropNameEntry* found = FindEntry(lower)) return found;
  char fileName[core::kLoadFileNameSize];
  if (!core::IsSafeLoadName(lower) || !core::MakeLoadFileName(kPropTemplatePattern, lower, fileName, sizeof fileName)) {
    core::Log(core::Channel::kGame, core::Level::kError, "prop template name \"%.64s\" refused", lower);
    return nullptr;
  }
  core::FileSource* source = core::GetDataSource(core::kSourcePropTemplates);
  if (!source || !source->Exists(fileName)) {
    core::Log(core::Channel::kGame, core::Level::kError, "prop template %s: no file %s", lower, fileName);
    return nullptr;
  }
  core::PersistentObject* object = source->LoadObject(fileName);
  // The cast below is valid only for this exact class. Another kind of object is deleted here,
  // since the loader's result belongs to this function; deleting null does nothing.
  if (!object || !core::ClassRegistry::IsExactly(object, kPropTemplateClassId)) {
    core::Log(core::Channel::kGame, core::Level::kError, "prop template %s: %s holds no template", lower, fileName);
    delete object;
    return nullptr;
  }
  return AddPropTemplate(lower, std::unique_ptr<PropTemplate>(static_cast<PropTemplate*>(object)));
}

void DeleteAllPropTemplates() {
  // The loop ends only because deleting a node takes it off its list, so that FirstMember moves on
  // to the next one.
  core::ObjectList* list = core::DefaultObjectList(core::kListPropNames);
  while (core::NamedNode* n = list->FirstMember()) delete n;
}

// ---------------------------------------------------------------- the prop

Prop::Prop() : world::CollidableObject(false) {
  // mesh_ is a plain pointer to a part that the object's mesh list owns. Create swaps that part
  // for a sprite, and Load points mesh_ at the last loaded mesh.
  auto added = AddMeshes(1, nullptr);
  mesh_ = added.empty() ? nullptr : added[0].get();
  net::WriteRecordHeader(viewRecord_, net::kMsgObjectView, net::kViewStateRecordBytes, 0, 0);
  net::WriteRecordHeader(keepAlive_, net::kMsgKeepAlive, 10, 0, 0);
  viewRecord_[3] |= 0x80;
  keepAlive_[3] |= 0x80;
  netTimer_ = RandomUnit() - kPropNetTimerOffset;
}

Prop::~Prop() {
  // A deleted prop leaves no pointer behind in its spawner.
  if (spawner_ && gSpawnerHooks.forgetProp) gSpawnerHooks.forgetProp(spawner_, this);
}

// Takes the behaviour of the template, along with the direction and speed Create has just written
// into it. The direction is made unit length, with straight up as the fallback, and a negative or
// non-finite speed becomes 0. The link sets are cloned so that each prop has its own, with itself
// as receiver.
void Prop::CopyFrom(const PropTemplate& t) {
  firstValue_ = t.firstValue;
  touchSound_ = t.touchSound;
  breakable_ = t.breakable;
  explosionKind_ = t.explosionKind;
  health_ = t.health;
  SetMass(t.mass);
  valueA_ = t.valueA;
  valueB_ = t.valueB;
  direction_ = UnitOr(t.direction, core::Vec3(0.0f, 0.0f, 1.0f));
  speed_ = std::isfinite(t.speed) && t.speed > 0.0f ? t.speed : 0.0f;
  touchLinks_ = t.touchLinks ? t.touchLinks->Clone() : nullptr;
  damageLinks_ = t.damageLinks ? t.damageLinks->Clone() : nullptr;
  if (touchLinks_) touchLinks_->SetReceiver(this);
  if (damageLinks_) damageLinks_->SetReceiver(this);
  touchFlag_ = t.touchFlag;
}

Prop* Prop::Create(PropNameEntry* entry, const core::Vec3& position, float yaw, float pitch, float roll,
                   const core::Vec3& direction, float speed, world::Zone* zone) {
  if (!entry || !entry->Template() || !zone) return nullptr;
  if (!Finite(position) || !AllFinite({yaw, pitch, roll, speed}) || !Finite(direction)) {
    core::Log(core::Channel::kGame, core::Level::kError, "prop %s: place not finite", entry->Name());
    return nullptr;
  }
  // The template doubles as a scratch record for the placement: CopyFrom reads direction and speed
  // back from it, so these writes must come first. They overwrite what the previous creation from
  // the same template left there.
  PropTemplate& t = *entry->Template();
  t.position = position;
  t.yaw = yaw;
  t.pitch = pitch;
  t.roll = roll;
  t.direction = direction;
  t.speed = speed;
  auto* prop = new Prop();
  prop->state_ = kActive;
  prop->busy_ = false;
  prop->world::PlacedObject::SetPosition(position);
  prop->SetYaw(yaw);
  prop->SetPitch(pitch);
  prop->SetRoll(roll);
  prop->yawSpin_ = t.yawSpin;
  prop->pitchSpin_ = t.pitchSpin;
  prop->rollSpin_ = t.rollSpin;
  core::Vec3 size = t.size;
  if (t.hasModel != 0) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(t.modelName.c_str(), 1);
    if (!set) {
      core::Log(core::Channel::kGame, core::Level::kWarn, "prop %s: sprite set %s is not loaded", entry->Name(),
                t.modelName.c_str());
      // It was never in the world: nothing else holds it.
      delete prop;
      return nullptr;
    }
    auto player = std::make_unique<render::AnimPlayer>(false);
    player->SetSpriteSet(set);
    player->StartSequence(0);
    render::SpriteObject* sprite = nullptr;
    // With a size x other than 0 the sprite is built from the set at the template's size. With 0
    // the prototype of the same name is cloned and may supply the size. If there is no prototype
    // either, sprite stays null and the mesh from the constructor remains.
    if (size.x != 0.0f) {
      sprite = new render::SpriteObject(false);
      sprite->SetShape(render::ShapeForSpriteSet(set));
      sprite->SetSize(size);
      sprite->FitToSpriteSet(size.z);
      sprite->ResetQuad();
    } else if (render::SpriteObject* proto = render::FindOrLoadSpritePrototype(t.modelName.c_str())) {
      sprite = render::SpriteObject::CloneFrom(*proto);
      float w = 0.0f, h = 0.0f;
      proto->GetWidth(&w);
      proto->GetHeight(&h);
      if (!std::isfinite(w) || w < 0.0f) w = 0.0f;
      if (!std::isfinite(h) || h < 0.0f) h = 0.0f;
      if (size.z == 0.0f) {
        size = core::Vec3(w, w, h);
      } else {
        // A prototype without height keeps its width.
        const float x = h > 0.0f ? w * size.z / h : w;
        size = core::Vec3(x, x, size.z);
        sprite->SetSize(size);
        sprite->FitToSpriteSet(size.z);
      }
    }
    if (sprite) {
      // The sprite gets the raw pointer while player still owns the object; moving the unique_ptr
      // into the prop further down changes the owner but not the address.
      sprite->SetPlayer(player.get());
      prop->mesh_ = prop->ReplacePart(prop->mesh_, sprite);
      sprite->world::MovableMesh::SetPosition(position);
      sprite->SetAngles(yaw, pitch, roll);
      prop->lookName_ = t.modelName;
    }
    prop->SetAnimPlayer(std::move(player));
  }
  prop->CopyFrom(t);
  // The size has to be known before the collision entry is made, and the prop's own SetPosition
  // follows once the entry exists. The earlier call went to the PlacedObject version directly.
  // Joining the zone comes last, when the prop is complete.
  prop->SetSize(size.z, size.x, size.y);
  prop->CreateCollisionEntry();
  prop->SetPosition(position);
  world::AddMember(zone, prop);
  return prop;
}

Prop* CreateProp(const char* templateName, const core::Vec3& position, float yaw, float pitch, float roll,
                 const core::Vec3& direction, float speed, world::Zone* zone) {
  if (!zone) return nullptr;
  return Prop::Create(FindPropTemplate(templateName), position, yaw, pitch, roll, direction, speed, zone);
}

Prop* CreatePropAtRest(const char* templateName, const core::Vec3& position, float yaw, float pitch, float roll,
                       const core::Vec3& direction, float speed, world::Zone* zone) {
  if (!zone) return nullptr;
  PropNameEntry* entry = FindPropTemplate(templateName);
  if (!entry) return nullptr;
  core::Vec3 at = position;
  // The height is needed before creation, which is why the entry is looked up here. A template
  // whose size z is 0 gets no shift, because Create works out its height from the prototype only
  // later.
  at.z -= entry->Template()->size.z * kPropBottomFactor;
  Prop* prop = Prop::Create(entry, at, yaw, pitch, roll, direction, speed, zone);
  // At rest, Update applies no gravity and does not move the prop. An impulse, a push, a refused
  // touch or a call to MoveWithCollisions clears the flag again.
  if (prop) prop->SetAtRest(true);
  return prop;
}

core::Vec3 Prop::Velocity() const { return Scale(direction_, speed_); }

void Prop::SetVelocity(const core::Vec3& v) {
  if (!Finite(v)) return;
  speed_ = Length(v);
  // A zero velocity keeps the old direction, so direction_ stays a unit vector while speed_ alone
  // says that the prop stands still.
  direction_ = UnitOr(v, direction_);
}

void Prop::RestartNetTimer() { netTimer_ = RandomUnit() - kPropNetTimerOffset; }

// Tells the spawner first and then clears spawner_, so that the destructor does not report the
// same prop a second time.
void Prop::RemoveFromWorld() {
  if (spawner_ && gSpawnerHooks.forgetProp) gSpawnerHooks.forgetProp(spawner_, this);
  spawner_ = nullptr;
  world::CollidableObject::RemoveFromWorld();
}

void Prop::Update(int32_t, float dt) {
  if (!std::isfinite(dt)) dt = 0.0f;
  // The timer counts down while it lies in its range; a value outside it, NaN included, is drawn
  // anew. A timer that drops below 0 thus stays negative until the next Update, and in that time
  // PropNetTimer answers -1.
  if (netTimer_ >= 0.0f && netTimer_ <= kPropNetTimerBound) {
    netTimer_ -= dt;
  } else {
    RestartNetTimer();
  }
  // This is where a prop broken by damage leaves the world, since HandleMessage only sets the
  // state. Update returns straight after the removal without using the prop again.
  if (!InWorldBox(Position()) || state_ == kDestroyed) {
    state_ = kDestroyed;
    RemoveFromWorld();
    return;
  }
  // A dying prop neither turns nor moves; it waits for message 11, which changes the state to
  // kDestroyed.
  if (state_ == kDying) return;
  Yaw(yawSpin_ * dt);
  Pitch(pitchSpin_ * dt);
  Roll(rollSpin_ * dt);
  // Cleared before the movement, because MoveWithCollisions only ever sets it. Afterwards it tells
  // whether this frame needs a new view record.
  moved_ = 0;
  if (!atRest_) {
    core::Vec3 v = Velocity();
    // Gravity goes into the velocity before the move, and SetVelocity splits the result into
    // direction_ and speed_, which AdvanceBy multiplies with dt.
    v.z -= dt * kPropGravity;
    SetVelocity(v);
    AdvanceBy(dt);
  }
  if (moved_) {
    // The view state starts after the ten header bytes, and the id goes in at offset 4. The id is
    // written each time because the constructor built the header with 0 there. Sending a view also
    // restarts the timer, which puts off the keep-alive.
    PackViewState(viewRecord_ + 10);
    net::PutI32(viewRecord_ + 4, netId_);
    RestartNetTimer();
  } else if (netTimer_ < 0.0f) {
    net::PutI32(keepAlive_ + 4, netId_);
  }
}

// Turns milliseconds into seconds, so 250 becomes 0.25, and returns 1 however far the prop got.
float Prop::Advance(int32_t ms) {
  AdvanceBy(static_cast<float>(ms) / 1000.0f);
  return 1.0f;
}

void Prop::AdvanceBy(float dt) { MoveWithCollisions(Scale(direction_, speed_ * dt), dt); }

// Spends the frame in several collision steps, each covering the share of time the last one left.
// If the first step makes half its move, done is 0.5 and the next move is direction_ x speed_ x
// 0.5 dt, using the velocity after the bounce. Returns the share of the frame used, or 0 if the
// prop is already moving or the move is not finite.
float Prop::MoveWithCollisions(const core::Vec3& move, float dt) {
  atRest_ = 0;
  if (busy_) return 0.0f;
  if (!Finite(move)) return 0.0f;
  busy_ = true;
  float done = 0.0f;
  float step = 1.0f / 128.0f;
  float limit = 1.0f;
  core::Vec3 m = move;
  do {
    const float f = CollisionStep(m, dt, true) * (1.0f - done);
    if (f > kPropMoveThreshold && speed_ > kPropMoveThreshold) moved_ = 1;
    done += f;
    if (done < 1.0f) {
      const float left = (1.0f - done) * dt;
      if (speed_ < 0.0f) speed_ = 0.0f;
      m = Scale(direction_, speed_ * left);
    }
    // Each pass accepts a less complete move: limit falls to 0.984375, 0.953125, 0.890625,
    // 0.765625, 0.515625, 0.015625 and then below 0. As done is not negative, the loop ends after
    // seven passes at the latest, even for a prop that is wedged in.
    step *= 2.0f;
    limit -= step;
  } while (done < limit);
  busy_ = false;
  return done;
}

float Prop::CollisionStep(const core::Vec3& move, float dt, bool bounce) {
  const core::Vec3 from = Position();
  const float len = Length(move);
  // A move of no length counts as complete. After a dead stop speed_ is 0, so the next pass in
  // MoveWithCollisions gets 1 here and its loop ends.
  if (!(len > 0.0f)) return 1.0f;
  const core::Vec3 dir = Scale(move, 1.0f / len);
  core::Vec3 to = Add(from, move);
  bool surface = false;
  float surfaceFraction = 1.0f;
  core::Vec3 normal{0.0f, 0.0f, 1.0f};
  core::Vec3 hit;
  world::Polygon* polygon = nullptr;
  // The ray starts a little behind the position, so a surface the prop already touches or has
  // slightly passed can still be hit.
  if (TraceSegment(nullptr, 0, Sub(from, Scale(dir, kPropTraceBackOff)), to, &hit, &polygon, 0) && polygon) {
    normal = polygon->Normal();
    if (Finite(normal) && Finite(hit)) {
      const core::Vec3 half(Width() * 0.5f, Depth() * 0.5f, Height() * 0.5f);
      // The reach of the box along the normal: above a flat floor it is half the height. Starting
      // at z 3 with a move of -4, a height of 2 and a floor at 0, the contact centre is at z 1 and
      // the fraction is 2 / 4 = 0.5.
      const float extent =
          std::fabs(normal.x) * half.x + std::fabs(normal.y) * half.y + std::fabs(normal.z) * half.z;
      const core::Vec3 contact = Add(hit, Scale(normal, extent));
      surfaceFraction = Dot(Sub(contact, from), dir) / len;
      // The negated test turns NaN as well as a contact behind the start into 0, so the prop stays
      // where it is and does not move backwards.
      if (!(surfaceFraction > 0.0f)) surfaceFraction = 0.0f;
      if (surfaceFraction < 1.0f) {
        surface = true;
        to = Add(from, Scale(move, surfaceFraction));
      }
    }
  }
  world::CollisionEntry* entry = GetCollisionEntry();
  if (entry && entry->active) {
    // The entry is moved along the path, already shortened by the surface, to search for blockers.
    // It is put back at the start afterwards, before Translate applies the final shift to the
    // prop.
    entry->MoveFromTo(from, to);
    core::Vec3 reached = to;
    world::CollidableObject* blocker = nullptr;
    int axis = 0;
    float fraction = 1.0f;
    FindBlocker(&reached, &blocker, &axis, &fraction, 0, this);
    if (blocker) {
      // Touching the blocker from the outset stops the prop dead and passes nothing on. Otherwise
      // the prop goes as far as it can and hands the unused length to the blocker.
      if (fraction <= 0.0f) {
        to = from;
        speed_ = 0.0f;
      } else {
        const core::Vec3 rest = Sub(to, reached);
        to = reached;
        const float total = Mass() + blocker->Mass();
        // Two massless objects share the move evenly.
        speed_ *= total > 0.0f ? Mass() / total : 0.5f;
        const core::Vec3 away = UnitOr(Sub(blocker->Position(), from), dir);
        // The blocker is pushed away from this prop's starting point, not along the move. If it is
        // a prop too, its own CollisionStep may push further objects, and busy_ ends such a chain
        // when it comes back round.
        blocker->PushAlong(Scale(away, Length(rest)), dt, this);
      }
      // An object in the way outranks the surface, so no bounce follows in this step.
      surface = false;
    }
    entry->MoveTo(from);
  }
  Translate(Sub(to, from));
  if (bounce && surface) {
    // Mirrors the direction at the surface: (0.6, 0, -0.8) on a floor with normal (0, 0, 1)
    // becomes (0.6, 0, 0.8). The fixed loss is then taken from the speed, and a prop slower than
    // that loss stops.
    direction_ = UnitOr(Sub(direction_, Scale(normal, 2.0f * Dot(direction_, normal))), direction_);
    const float left = speed_ - kPropBounceLoss;
    speed_ = left >= 0.0f ? std::sqrt(left * kPropBounceScale1) * kPropBounceScale2 : 0.0f;
  } else if (bounce && surfaceFraction <= 0.0f) {
    speed_ = 0.0f;
  }
  // Measured from the position actually reached, so the caller's time share follows the real
  // movement; a result that is not finite counts as 0.
  const float made = Length(Sub(Position(), from)) / len;
  return std::isfinite(made) && made > 0.0f ? made : 0.0f;
}

float Prop::PushAlong(const core::Vec3& move, float dt, world::PlacedObject*) {
  // A prop already moving in this chain of pushes is not pushed again.
  if (busy_) return 0.0f;
  // The velocity is changed before the step, so the prop goes on moving in later frames. The step
  // itself runs without bounce, because the shift comes from the pusher and not from this prop's
  // own flight.
  AddImpulse(move, dt);
  if (!Finite(move) || Length(move) == 0.0f) return 1.0f;
  busy_ = true;
  const float f = CollisionStep(move, dt, false);
  busy_ = false;
  if (f > kPropMoveThreshold) moved_ = 1;
  return f;
}

void Prop::AddImpulse(const core::Vec3& impulse, float time) {
  if (!Finite(impulse) || !std::isfinite(time)) return;
  atRest_ = 0;
  core::Vec3 v = Velocity();
  // With a time, the impulse is a distance to cover in it, and each axis takes the resulting speed
  // only if it is greater in that direction: wanted 5 replaces 3 but not 7, and wanted -2 replaces
  // 3. Repeated pushes therefore do not add up. Without a time, the impulse is added to the
  // velocity as it is.
  if (time > 0.0f) {
    const core::Vec3 w = Scale(impulse, 1.0f / time);
    auto take = [](float want, float* have) {
      if ((want > 0.0f && want > *have) || (want < 0.0f && want < *have)) *have = want;
    };
    take(w.x, &v.x);
    take(w.y, &v.y);
    take(w.z, &v.z);
  } else {
    v = Add(v, impulse);
  }
  SetVelocity(v);
}

void Prop::Touch(world::CollidableObject* toucher) {
  if (state_ != kActive) return;
  const core::Vec3 at = Position();
  if (touchLinks_) {
    float zero = 0.0f;
    // An answer of 2 from the links refuses the touch: the prop jumps to the toucher, flies
    // straight up and stays active, so it can be touched again.
    if (touchLinks_->Fire(&at, kEventTriggered, toucher, &zero) == 2) {
      if (toucher) SetPosition(toucher->Position());
      direction_ = core::Vec3(0.0f, 0.0f, 1.0f);
      speed_ = kPropRefusedTouchSpeed;
      atRest_ = 0;
      return;
    }
  }
  if (touchSound_ != -1) PlayGameSound(touchSound_, at);
  // This must come before RemoveFromWorld, which clears spawner_. The spawner hears onPropGone
  // first and then forgetProp.
  if (spawner_ && gSpawnerHooks.onPropGone) gSpawnerHooks.onPropGone(spawner_, this);
  state_ = kDestroyed;
  RemoveFromWorld();
}

// Only kinds 2, 3 and 4 have an effect, stronger with the number; any other value, including the 0
// given to older streams, does nothing.
void Prop::Explode() {
  const core::Vec3 at = Position();
  world::Zone* zone = GetZone();
  switch (explosionKind_) {
    case 2:
      render::SendEffectWithCue(zone, 3.0f, at, 43, kPropExplosionSet, 0);
      world::ApplyAreaDamage(zone, this, at, 7.5f, 50.0f, 0);
      break;
    case 3:
      render::SendEffectWithCue(zone, 5.0f, at, 43, kPropExplosionSet, 0);
      world::ApplyAreaDamage(zone, this, at, 10.0f, 100.0f, 0);
      break;
    case 4:
      render::SendExplosion(zone, 7.0f, at, 27, kPropExplosionSet, kPropExplosionCentreSet);
      world::ApplyAreaDamage(zone, this, at, 15.0f, 150.0f, 0);
      break;
    default:
      break;
  }
}

int Prop::HandleMessage(int message, core::PersistentObject*, void* data) {
  switch (message) {
    case world::kMessageDamage:
    case world::kMessageCrushed: {
      auto* info = static_cast<world::DamageInfo*>(data);
      if (!info) return 0;
      // This also stops recursion: health_ is already 0 or less when Explode runs, so damage that
      // comes back to this prop from its own blast ends here.
      if (!breakable_ || health_ <= 0.0f) {
        info->damageDone = kPropAbsorbsAll;
        return 0;
      }
      const float amount = std::isfinite(info->damage) ? info->damage : 0.0f;
      // Reports no more than the health that was left: 30 health and 50 damage give damageDone 30
      // and health_ -20.
      info->damageDone = health_ < amount ? health_ : amount;
      health_ -= amount;
      if (health_ > 0.0f) return 0;
      // The entry is switched off before links and explosion run, so the broken prop no longer
      // blocks. It stays in its zone until the next Update sees kDestroyed.
      if (world::CollisionEntry* entry = GetCollisionEntry()) entry->Deactivate();
      if (damageLinks_) {
        const core::Vec3 at = Position();
        float zero = 0.0f;
        damageLinks_->Fire(&at, kEventTriggered, nullptr, &zero);
      }
      state_ = kDestroyed;
      Explode();
      return 0;
    }
    case 11:
      if (state_ == kDying) {
        state_ = kDestroyed;
        return 0;
      }
      return 2;
    default:
      return 3;
  }
}

// Sequence and frame stay 0 unless the attached node really is an animation player, which the cast
// requires.
void Prop::PackViewState(uint8_t out[11]) {
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* node = GetAnimPlayer()) {
    if (core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) {
      auto* player = static_cast<render::AnimPlayer*>(node);
      sequence = player->GetSequence();
      frame = player->GetFrame();
    }
  }
  net::ViewStateFields view = net::ViewStateA(Position(), YawAngle(), PitchAngle(), RollAngle(), sequence, frame);
  view.animateLocally = true;
  net::PackViewState(view, out);
}

// Fills description_, which PropDescribe hands out afterwards; returning this only signals
// success, and null a failed build. The scales come from the collision size unless the mesh is a
// sprite, whose own size then replaces them.
core::PersistentObject* Prop::BuildNetState(void* address) {
  const uint16_t zoneAddress = address ? *static_cast<const uint16_t*>(address) : 0;
  net::CompactSpriteDescription d;
  d.look.SetName(lookName_.c_str());
  d.look.heightScale = Height();
  d.look.widthScale = Depth();
  d.look.texelScale = 1.0f;
  if (mesh_ && core::ClassRegistry::IsKindOf(mesh_, render::kSpriteObjectClassId)) {
    auto* sprite = static_cast<render::SpriteObject*>(mesh_);
    d.look.heightScale = sprite->Size().z;
    d.look.widthScale = sprite->Size().y;
    d.look.texelScale = sprite->TexelScale();
    // The shape type takes the low five bits and the elevation row the next two: shape 3 with row
    // 2 gives 3 + 64 = 67.
    d.look.spriteFlags = static_cast<uint32_t>(sprite->ShapeType() & 0x1F) |
                         (static_cast<uint32_t>(sprite->ElevationRowIndex() & 3) << 5);
  }
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* node = GetAnimPlayer()) {
    if (core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) {
      sequence = static_cast<render::AnimPlayer*>(node)->GetSequence();
      frame = static_cast<render::AnimPlayer*>(node)->GetFrame();
    }
  }
  d.view = net::ViewStateA(Position(), YawAngle(), PitchAngle(), RollAngle(), sequence, frame);
  d.view.animateLocally = true;
  d.lifetime = net::kForeverLifetime;
  if (!net::BuildCompactSpriteDescription(d, static_cast<uint32_t>(netId_), zoneAddress, description_)) return nullptr;
  return this;
}

// Stored form after the collidable part, v = stream version: int32 first
// value; touch sound (v >= 38; older as in the template); int32 breakable;
// int32 explosion kind (v >= 38, else 0); float health; int32 values A and
// B; float yaw, pitch and roll spins; 3 floats direction; float speed; the
// old block (v < 38); touch links flag and set; damage links flag and set;
// int32 touch flag.
bool Prop::Load(core::Stream& s) {
  if (!world::CollidableObject::Load(s)) return false;
  const char* who = Name() ? Name() : "prop";
  state_ = kActive;
  // A spawner link is not part of the stored form, so a loaded prop starts without one.
  spawner_ = nullptr;
  mesh_ = GetMeshCount() > 0 ? GetMesh(GetMeshCount() - 1) : nullptr;
  if (!io::ReadI32(s, &firstValue_)) return false;
  if (!ReadTouchSound(s, firstValue_, &touchSound_)) return false;
  if (!io::ReadI32(s, &breakable_)) return false;
  explosionKind_ = 0;
  if (io::StreamVersion(s) >= kPropSoundVersion && !io::ReadI32(s, &explosionKind_)) return false;
  if (!io::ReadF32(s, &health_) || !io::ReadI32(s, &valueA_) || !io::ReadI32(s, &valueB_) ||
      !io::ReadF32(s, &yawSpin_) || !io::ReadF32(s, &pitchSpin_) || !io::ReadF32(s, &rollSpin_) ||
      !io::ReadVec(s, &direction_) || !io::ReadF32(s, &speed_)) {
    return false;
  }
  if (io::StreamVersion(s) < kPropSoundVersion && !SkipLegacyBlock(s)) return false;
  if (!detail::ReadFlaggedLinks(s, who, &touchLinks_) || !detail::ReadFlaggedLinks(s, who, &damageLinks_)) return false;
  // The receiver is a pointer to this object, so it is set again after reading, as CopyFrom does
  // for cloned links.
  if (touchLinks_) touchLinks_->SetReceiver(this);
  if (damageLinks_) damageLinks_->SetReceiver(this);
  if (!io::ReadI32(s, &touchFlag_)) return false;
  if (!AllFinite({health_, yawSpin_, pitchSpin_, rollSpin_, speed_}) || !Finite(direction_) || !Finite(Position())) {
    return detail::RefuseLoad(s, who, "numbers not finite");
  }
  direction_ = UnitOr(direction_, core::Vec3(0.0f, 0.0f, 1.0f));
  return io::StreamGood(s);
}

bool Prop::Save(core::Stream& s) {
  if (!world::CollidableObject::Save(s)) return false;
  // A spawner's prop comes back with its spawner; a prop on its way out
  // does not come back.
  if (spawner_ || state_ != kActive) return io::StreamGood(s);
  io::WriteI32(s, firstValue_);
  io::WriteI32(s, touchSound_);
  io::WriteI32(s, breakable_);
  io::WriteI32(s, explosionKind_);
  io::WriteF32(s, health_);
  io::WriteI32(s, valueA_);
  io::WriteI32(s, valueB_);
  io::WriteF32(s, yawSpin_);
  io::WriteF32(s, pitchSpin_);
  io::WriteF32(s, rollSpin_);
  io::WriteVec(s, direction_);
  io::WriteF32(s, speed_);
  detail::WriteFlaggedLinks(s, touchLinks_.get());
  detail::WriteFlaggedLinks(s, damageLinks_.get());
  return io::WriteI32(s, touchFlag_);
}

// ---------------------------------------------------------------- services

namespace {

// The services found at installation. The functions below answer for props themselves and pass
// everything else on to these, with a neutral result where no service was set.
world::ZoneNetServices gPrevious;

Prop* AsProp(world::PlacedObject* m) {
  return m && core::ClassRegistry::IsExactly(m, kPropClassId) ? static_cast<Prop*>(m) : nullptr;
}

uint8_t* PropUpdateRecord(world::PlacedObject* m) {
  if (Prop* p = AsProp(m)) return p->ViewRecord();
  return gPrevious.updateRecord ? gPrevious.updateRecord(m) : nullptr;
}
uint8_t* PropKeepAliveRecord(world::PlacedObject* m) {
  if (Prop* p = AsProp(m)) return p->KeepAliveRecord();
  return gPrevious.keepAliveRecord ? gPrevious.keepAliveRecord(m) : nullptr;
}
int32_t PropNetTimer(world::PlacedObject* m) {
  // Reduced to a sign: -1 when the keep-alive is due, otherwise 1.
  if (Prop* p = AsProp(m)) return p->NetTimer() < 0.0f ? -1 : 1;
  return gPrevious.netTimer ? gPrevious.netTimer(m) : 0;
}
int PropDestroyed(world::PlacedObject* m) {
  // Dying counts as destroyed here too, as does any state other than kActive.
  if (Prop* p = AsProp(m)) return p->PropState() != Prop::kActive ? 1 : 0;
  return gPrevious.isDestroyed ? gPrevious.isDestroyed(m) : 0;
}
int PropPending(world::PlacedObject* m) {
  if (Prop* p = AsProp(m)) return p->Moved() ? 1 : 0;
  return gPrevious.updatePending ? gPrevious.updatePending(m) : 0;
}
uint8_t* PropDescribe(world::PlacedObject* m, net::NetAddress zoneAddress, int* length) {
  if (Prop* p = AsProp(m)) {
    // BuildNetState takes the address as an untyped pointer to a uint16_t and only reads it, so a
    // local copy is enough. The length is set only when the build succeeds.
    const uint16_t address = zoneAddress;
    if (!p->BuildNetState(const_cast<uint16_t*>(&address))) return nullptr;
    if (length) *length = net::kDescribeCompactSpriteBytes;
    return const_cast<uint8_t*>(p->Description());
  }
  return gPrevious.describe ? gPrevious.describe(m, zoneAddress, length) : nullptr;
}

void TouchProp(world::CollidableObject* prop, world::CollidableObject* toucher) {
  if (prop && core::ClassRegistry::IsExactly(prop, kPropClassId)) static_cast<Prop*>(prop)->Touch(toucher);
}

}  // namespace

void InstallPropServices() {
  world::ZoneNetServices net = world::GetZoneNetServices();
  // Guards against a repeated call: saving our own functions in gPrevious would make them call
  // themselves without end for objects that are not props.
  if (net.updateRecord != &PropUpdateRecord) {
    gPrevious = net;
    net.updateRecord = &PropUpdateRecord;
    net.keepAliveRecord = &PropKeepAliveRecord;
    net.netTimer = &PropNetTimer;
    net.isDestroyed = &PropDestroyed;
    net.updatePending = &PropPending;
    net.describe = &PropDescribe;
    world::SetZoneNetServices(net);
  }
  world::CollisionServices collision = world::GetCollisionServices();
  // Unlike the zone services, this one is replaced without keeping the old function; TouchProp
  // ignores anything that is not exactly a prop.
  collision.touchProp = &TouchProp;
  world::SetCollisionServices(collision);
}

}  // namespace game
