// Spawners: one prop at a fixed spot of a zone, optionally only once a game
// variable is non-zero, with a game-variable counter of its props; and the
// zone part through which a zone file carries one. Waiting spawners sit in
// default list 10 and are tried every frame on the host; spawners whose spawn
// is done move to list 11. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/named_node.h"
#include "core/vec3.h"
#include "world/object_ref.h"

namespace world {
class Zone;
}

namespace game {

class Prop;

enum SpawnerState : int32_t {
  kSpawnerNew = 0,
  kSpawnerReady = 1,
  kSpawnerSpawned = 2,
  kSpawnerPropGone = 3,
  kSpawnerOff = 4,
  kSpawnerDelay = 5,
};

// Stream version from which a spawner stores its counter name.
inline constexpr int32_t kSpawnerCounterVersion = 77;

// Stored form (after the named-node part): first text; position (3 floats);
// yaw, pitch, roll; template name; condition name; second text; third text;
// delay; v >= 77: counter name. Texts are stream strings (absent allowed);
// numbers that are not finite are refused.
class Spawner : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  Spawner();
  // A prop still out keeps no pointer back to the spawner.
  ~Spawner() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  void Update(int32_t ms, float dt);
  // True when the spawn is done (a prop made, or none could be made, or a
  // restored game says it was taken); false to try again next frame.
  bool TrySpawn();
  // The prop was taken: the counter goes down by one, state 3.
  void OnPropGone();
  // The prop left the world (the pointer is cleared).
  void ForgetProp(Prop* prop);

  core::Vec3 position{0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  std::string firstText, secondText, thirdText;
  bool hasFirstText = false, hasSecondText = false, hasThirdText = false;
  std::string templateName;
  std::string conditionName;
  bool hasCondition = false;
  float delay = 60.0f;
  world::Zone* zone = nullptr;
  int32_t state = kSpawnerNew;
  float delayTimer = 0.0f;
  Prop* prop = nullptr;
  int32_t taken = 0;
  int32_t traceIndex = -1;
  std::string counterName;
  bool hasCounter = false;

 private:
  char traceName_[48] = {};
};

// The zone part that owns a spawner.
class SpawnerRef : public world::ObjectRef {
 public:
  DECLARE_PERSISTENT_CLASS();
  SpawnerRef() = default;

  Spawner* GetSpawner() const;
  // Bind: the spawner's zone.
  void Start(world::Zone* zone, int32_t index) override;
  // The host's live zone puts the spawner back in the waiting list.
  void Enter(world::Zone* zone) override;
  // int32 1 while the spawner's prop is in the world, else 0.
  void WriteState(core::Stream& stream) override;
  // 0: the prop was taken in the saved game (it is removed, and the
  // spawner will not make another).
  void ReadState(core::Stream& stream) override;
};

// Every waiting spawner once (list 10's lock is released around each).
void UpdateSpawners(int32_t ms, float dt);
// Conditional spawners may spawn (every spawner's constructor also sets it).
void EnableConditionalSpawns();
bool ConditionalSpawnsEnabled();
void SetConditionalSpawns(int32_t on);
// The prop hooks, the world update's spawner step and the console command.
void InstallSpawnerServices();

}  // namespace game
