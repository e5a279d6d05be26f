// Props: free physical objects of a zone (crates, barrels, pickups) built
// from named templates. A prop falls, bounces off the zone's geometry,
// pushes other objects, can be taken by a player who runs into it and broken
// or blown up by damage; clients see it as a replica described by kind 26
// and moved by view records (kind 6) with keep-alives (kind 46) between
// them. Templates load once per name and stay in default list 8. Host main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/named_node.h"
#include "core/persistent_object.h"
#include "core/vec3.h"
#include "game/class_ids.h"
#include "world/collidable_object.h"

namespace game {

class EventLinkSet;

inline constexpr int kPropTemplateClassId = 94;
inline constexpr int kPropNameEntryClassId = 97;

// Template files: props/<name>.prp, names lower-cased.
inline constexpr const char* kPropTemplatePattern = "%s.prp";
inline constexpr size_t kMaxPropTemplateName = 63;
// Streams before this version hold the older template and prop forms.
inline constexpr int32_t kPropSoundVersion = 38;

// Tuning. CreatePropAtRest takes height x kPropBottomFactor off the given
// z: the point given is the bottom, the prop's place its centre.
inline constexpr float kPropBottomFactor = -0.5f;
inline constexpr float kPropGravity = 32.0f;
// The world box: the range a packed position can carry.
inline constexpr float kPropWorldMinXY = -8190.0f;
inline constexpr float kPropWorldMaxXY = 8190.0f;
inline constexpr float kPropWorldMinZ = -510.0f;
inline constexpr float kPropWorldMaxZ = 7670.0f;
// The keep-alive timer counts down within 0..kPropNetTimerBound and then
// restarts at (random unit - kPropNetTimerOffset).
inline constexpr float kPropNetTimerBound = 1.5f;
inline constexpr float kPropNetTimerOffset = -0.5f;
// A step that moved the prop by more than this share at more than this
// speed sends a view record.
inline constexpr float kPropMoveThreshold = 0.01f;
// The trace starts this far behind the prop.
inline constexpr float kPropTraceBackOff = 0.05f;
// Bounce: speed := sqrt((speed - loss) x scale1) x scale2.
inline constexpr float kPropBounceLoss = 1.0f;
inline constexpr float kPropBounceScale1 = 10.0f;
inline constexpr float kPropBounceScale2 = 0.5f;
// What a prop that cannot be damaged reports as absorbed.
inline constexpr float kPropAbsorbsAll = 100000.0f;
// The speed of a prop thrown up out of a player whose pick-up was refused.
inline constexpr float kPropRefusedTouchSpeed = 30.0f;
// Explosion sprite sets.
inline constexpr const char* kPropExplosionSet = "explode";
inline constexpr const char* kPropExplosionCentreSet = "blast";

class PropTemplate : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PropTemplate() = default;
  ~PropTemplate() override;

  // The template form (see the sample writer): has model, model name,
  // spare, mass, size, first value, touch sound, breakable, explosion kind,
  // health, values A and B, spins, (old streams: a dropped block), touch
  // links, damage links, touch flag. Non-finite numbers, a negative size or
  // a model name that is no safe file name refuse the template.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  float mass = 10.0f;
  int32_t firstValue = 0;
  int32_t touchSound = -1;
  int32_t explosionKind = 0;
  int32_t breakable = 0;
  float health = 0.0f;
  int32_t valueA = 0;
  int32_t valueB = 0;
  int32_t hasModel = 0;
  std::string modelName;
  int32_t spare = 0;
  core::Vec3 position{};
  core::Vec3 size{1.0f, 1.0f, 1.0f};  // x, y, height
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  float yawSpin = 0.0f, pitchSpin = 0.0f, rollSpin = 0.0f;
  core::Vec3 direction{0.0f, 0.0f, 1.0f};
  float speed = 0.0f;
  int32_t touchFlag = 0;
  std::unique_ptr<EventLinkSet> touchLinks;
  std::unique_ptr<EventLinkSet> damageLinks;
};

class PropNameEntry : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  PropNameEntry() : core::NamedNode(false) {}
  PropNameEntry(const char* lowerName, std::unique_ptr<PropTemplate> templ);
  core::ObjectList* DefaultList() override { return nullptr; }
  PropTemplate* Template() const { return template_.get(); }

 private:
  std::unique_ptr<PropTemplate> template_;
};

// The entry of a template name, loading the template once; null for an
// empty or unsafe name, a missing file or another class (logged).
PropNameEntry* FindPropTemplate(const char* name);
// Adds a template built by code under a name (tests, tools).
PropNameEntry* AddPropTemplate(const char* name, std::unique_ptr<PropTemplate> templ);
void DeleteAllPropTemplates();

class Spawner;

class Prop : public world::CollidableObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  Prop();
  ~Prop() override;

  enum State : int32_t { kActive = 0, kDying = 1, kDestroyed = 2 };

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  core::PersistentObject* BuildNetState(void* address) override;
  void SetNetId(int32_t id) override { netId_ = id; }
  int32_t GetNetId() const override { return netId_; }
  void RemoveFromWorld() override;
  void Update(int32_t ms, float seconds) override;
  void AddImpulse(const core::Vec3& impulse, float time) override;
  float Advance(int32_t argument) override;
  float PushAlong(const core::Vec3& move, float dt, world::PlacedObject* pusher) override;
  int IsTouchable() override { return touchFlag_ != 0 && state_ == kActive ? 1 : 0; }
  // The template's first value (the collidable line's category query).
  int32_t GetCollisionCategories() override { return firstValue_; }
  int32_t GetFirstValue() const { return firstValue_; }

  // A player ran into the prop.
  void Touch(world::CollidableObject* toucher);
  // Moves by `move` over dt with bounces; the share of the move made.
  float MoveWithCollisions(const core::Vec3& move, float dt);
  // One advance of dt seconds along the prop's motion.
  void AdvanceBy(float dt);

  // Builds a prop from a template entry in a zone (null without a zone or
  // entry). With a model whose sprite set is missing the prop leaves the
  // world and null is returned.
  static Prop* Create(PropNameEntry* entry, const core::Vec3& position, float yaw, float pitch, float roll,
                      const core::Vec3& direction, float speed, world::Zone* zone);

  // The 43-byte kind-26 description, the 21-byte view record and the
  // 10-byte keep-alive record.
  const uint8_t* Description() const { return description_; }
  uint8_t* ViewRecord() { return viewRecord_; }
  uint8_t* KeepAliveRecord() { return keepAlive_; }
  bool Moved() const { return moved_ != 0; }
  float NetTimer() const { return netTimer_; }
  void SetNetTimer(float t) { netTimer_ = t; }
  int32_t PropState() const { return state_; }
  float Health() const { return health_; }
  int32_t ExplosionKind() const { return explosionKind_; }
  const core::Vec3& MotionDirection() const { return direction_; }
  float MotionSpeed() const { return speed_; }
  core::Vec3 Velocity() const;
  void SetVelocity(const core::Vec3& v);
  bool AtRest() const { return atRest_ != 0; }
  void SetAtRest(bool rest) { atRest_ = rest ? 1 : 0; }
  Spawner* GetSpawner() const { return spawner_; }
  void SetSpawner(Spawner* spawner) { spawner_ = spawner; }
  EventLinkSet* TouchLinks() const { return touchLinks_.get(); }
  EventLinkSet* DamageLinks() const { return damageLinks_.get(); }

 private:
  void CopyFrom(const PropTemplate& t);
  float CollisionStep(const core::Vec3& move, float dt, bool bounce);
  void Explode();
  void PackViewState(uint8_t out[11]);
  void RestartNetTimer();

  world::Mesh* mesh_ = nullptr;
  int32_t netId_ = -1;
  uint8_t viewRecord_[21] = {};
  uint8_t keepAlive_[10] = {};
  uint8_t description_[43] = {};
  int32_t moved_ = 0;
  float netTimer_ = 0.0f;
  int32_t firstValue_ = 0;
  int32_t touchSound_ = -1;
  int32_t breakable_ = 0;
  int32_t explosionKind_ = 0;
  float health_ = 0.0f;
  int32_t valueA_ = 0;
  int32_t valueB_ = 0;
  core::Vec3 direction_{0.0f, 0.0f, 1.0f};
  float speed_ = 0.0f;
  float yawSpin_ = 0.0f, pitchSpin_ = 0.0f, rollSpin_ = 0.0f;
  int32_t state_ = kActive;
  std::unique_ptr<EventLinkSet> touchLinks_;
  std::unique_ptr<EventLinkSet> damageLinks_;
  int32_t touchFlag_ = 0;
  Spawner* spawner_ = nullptr;
  int32_t atRest_ = 0;
  bool busy_ = false;
  std::string lookName_;
};

// What a prop's spawner hears; unset, nothing.
struct PropSpawnerHooks {
  void (*onPropGone)(Spawner* spawner, Prop* prop) = nullptr;
  void (*forgetProp)(Spawner* spawner, Prop* prop) = nullptr;
};
void SetPropSpawnerHooks(const PropSpawnerHooks& hooks);

Prop* CreateProp(const char* templateName, const core::Vec3& position, float yaw, float pitch, float roll,
                 const core::Vec3& direction, float speed, world::Zone* zone);
Prop* CreatePropAtRest(const char* templateName, const core::Vec3& position, float yaw, float pitch, float roll,
                       const core::Vec3& direction, float speed, world::Zone* zone);

// The collision world's touch entry and the zone replication's prop records
// (the view record, the keep-alive record, the timer, the destroyed and
// pending flags, the description), installed over what is there.
void InstallPropServices();

}  // namespace game
