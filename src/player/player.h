// The player avatar: the world object that stands for one player on the
// host. It owns the movement controller, embeds the weapon set and the
// inventory, keeps health and the death state, drives the avatar's sprite
// animation, answers the text commands, conditions, pickups and chat
// commands of its player, sends on-screen texts to its player's client and
// packs its state into the records the zone replicates.
//
// Stored form, after the collidable part: the controller, the weapon set,
// the inventory, then int32 death state, animation state, ground, air and
// swim animation, one-shot flag, ground variant, area bit, carried value,
// health, health cap; then (from stream version 73) the two status flag
// words as 8 raw bytes, A first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "player/inventory.h"
#include "player/player_movement.h"
#include "player/player_records.h"
#include "player/profile.h"
#include "player/weapon_set.h"
#include "world/collidable_object.h"

namespace net {
struct PlayerSlot;
}

namespace render {
class AnimPlayer;
}

namespace player {

class PlayerWorldHost;
class PlayerWeaponOwner;

inline constexpr int kPlayerClassId = 50;

// The avatar's sprite set: sequences 0-18 of the table below.
inline constexpr const char* kPlayerSpriteSetName = "avatar";
// The slot's zone name while the avatar is in no zone.
inline constexpr const char* kNoZoneName = "-nozone-";
// The game variable behind the variable flag (the flag is 1 while it reads 0).
inline constexpr const char* kPlayerFlagVariable = "plrflag";
// TakeDamage's answer when nothing was taken.
inline constexpr float kNoDamage = 0.0f;
// Below this, the damage written back is the whole amount.
inline constexpr float kDamageWriteBackSlack = 0.01f;
// Health above this is never reached through pickups.
inline constexpr int32_t kHealthCapLimit = 2000;
inline constexpr int32_t kRespawnDelayMs = 2000;
// Death states.
inline constexpr int32_t kPlayerAlive = 0;
inline constexpr int32_t kPlayerDead = 1;
inline constexpr int32_t kPlayerGibbed = 2;
// Animation states.
inline constexpr int32_t kAnimGround = 0;
inline constexpr int32_t kAnimAir = 1;
inline constexpr int32_t kAnimSwim = 2;
inline constexpr int32_t kAnimDead = 3;
// The sequence that ends in the gibbed state, and the fire sequences.
inline constexpr int32_t kDeathSequence = 18;
bool IsFireSequence(int32_t sequence);
// The sequence an animation state and choice play (ground variant aside).
int32_t SequenceFor(int32_t animState, int32_t choice);

// Record sizes, the 4-byte header included (layouts: player_records.h).
inline constexpr int kOwnRecordLength = kOwnRecordBytes;
inline constexpr int kStatusRecordLength = kStatusRecordBytes;
inline constexpr int kViewRecordLength = kViewRecordBytes;
inline constexpr int kFullAvatarRecordBytes = kFullAvatarBytes;
inline constexpr int kTextMessageBytes = kTextRecordBytes;
inline constexpr int kMaxShownText = kTextMaxChars;
// The fired bit of the own record's flag word at offset 40.
inline constexpr int kOwnFlagsOffset = 40;
inline constexpr uint8_t kOwnFiredBit = 0x02;
// The eye stands this share of the half height above the centre.
inline constexpr float kEyeShare = 0.8f;
// Record timers (ms): the view and own records every 50 ms, the status
// record every 500 ms.
inline constexpr int32_t kViewPeriodMs = 50;
inline constexpr int32_t kStatusPeriodMs = 500;

struct RespawnPoint {
  core::Vec3 position{0, 0, 0};
  float yaw = 0.0f;
  float pitch = 0.0f;
  core::PackedName zone;
  uint32_t areaBit = 1;
};

class Player : public world::CollidableObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  // With attach the avatar joins its class's default list (the registry's
  // create function passes false).
  explicit Player(bool attach = false);
  ~Player() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  core::PersistentObject* BuildNetState(void* zoneAddress) override;
  void SetNetId(int32_t id) override { netId_ = id; }
  int32_t GetNetId() const override { return netId_; }
  void SetZone(world::Zone* zone) override;
  void Update(int32_t ms, float seconds) override;
  void AddImpulse(const core::Vec3& direction, float amount) override;
  float PushAlong(const core::Vec3& delta, float amount, world::PlacedObject* pusher) override;
  void Destroy() override;
  // Out of the world: sounds it muffled come back.
  void RemoveFromWorld() override;

  // Damage: the damage taken (kNoDamage when the shield or invulnerability
  // kept it off). Never negative: an avatar already below zero takes none.
  float TakeDamage(int32_t amount, bool forced);
  void SetDeathState(int32_t state);
  void ResetHealth();
  void Respawn();
  void StoreRespawnPoint();
  void ClearRespawnPoint() { respawnStored_ = 0; }

  void ApplyCommand(const char* text, int32_t value);
  int32_t TestCondition(const char* text);
  // 0 taken, 2 nothing changed.
  int32_t ApplyPickup(const char* name, int32_t amount);
  // A chat line of the avatar's player that starts with a full stop.
  // hostRights: the sender is the player in slot 0 (the host's own).
  void HandleChatCommand(const char* text, bool hostRights);

  // On-screen texts for the avatar's player (kind 37).
  void ShowMessage(int32_t style, const char* text);
  void ShowMessageF(int32_t style, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ShowFixedMessage(int32_t code);
  void SendChatText(int32_t colour, const char* text);
  void SendChatLine(const char* text);

  // Records (the layouts live with the records' code).
  void PackNetState();
  uint8_t* GetDuePublicRecord();
  uint8_t* GetDueOwnerRecord();
  uint8_t* GetDueStatusRecord();
  void FillPlayerEntry(net::PlayerSlot* entry);
  void WriteFullState(uint8_t* record) const;
  // False (the avatar unchanged but for what was read before the fault)
  // when the record is refused.
  bool ReadFullState(const uint8_t* record, int length);
  // The input message from byte 8 on (length: its bytes from there).
  void ApplyRemoteInput(const uint8_t* record, int length);
  // The kind-26 description for the zone of that address, in the one
  // record every avatar shares (valid until the next call); null (logged)
  // without the avatar's sprite prototype.
  uint8_t* BuildNetRecord(uint16_t zoneAddress);
  int32_t BuyUpgrade(int32_t weapon, int32_t level, int32_t price);

  // Animation.
  void SetAnimState(int32_t state);
  void SetAirAnimation(int32_t choice);
  void SetGroundAnimation(int32_t choice, int32_t variant);
  void SetSwimAnimation(int32_t choice);
  void ApplyAnimation();
  void PlayFireAnimation(int32_t kind);
  bool IsPlayingSequence8() const;
  void ResizeBox(const core::Vec3& position, float height);

  // Identity and state.
  PlayerMovement& Movement() { return *movement_; }
  const PlayerMovement& Movement() const { return *movement_; }
  WeaponSet& Weapons() { return weapons_; }
  Inventory& Items() { return inventory_; }
  PlayerWorldHost& WorldHost() { return *host_; }
  render::AnimPlayer* Anim() const;
  uint16_t ClientAddress() const { return clientAddress_; }
  int32_t Slot() const { return playerSlot_; }
  void SetIdentity(uint16_t clientAddress, int32_t slot) {
    clientAddress_ = clientAddress;
    playerSlot_ = slot;
  }
  int32_t DeathState() const { return deathState_; }
  int32_t AnimState() const { return animState_; }
  int32_t GroundAnimation() const { return groundAnim_; }
  int32_t AirAnimation() const { return airAnim_; }
  int32_t SwimAnimation() const { return swimAnim_; }
  int32_t GroundVariant() const { return groundVariant_; }
  bool OneShot() const { return oneShot_ != 0; }
  int32_t Health() const { return health_; }
  int32_t HealthCap() const { return healthCap_; }
  void SetHealth(int32_t health) { health_ = health; }
  void SetHealthCap(int32_t cap) { healthCap_ = cap; }
  // Heals by the amount up to the health cap (the inventory's heal item).
  void HealBy(int32_t amount) { (void)AddHealth(amount); }
  bool Invulnerable() const { return invulnerable_ != 0; }
  uint32_t AreaBit() const { return areaBit_; }
  void SetAreaBit(uint32_t bit) { areaBit_ = bit; }
  int32_t CarriedValue() const { return carriedValue_; }
  int32_t VariableFlag() const { return variableFlag_; }
  bool RespawnStored() const { return respawnStored_ != 0; }
  const RespawnPoint& GetRespawnPoint() const { return respawn_; }
  uint32_t StatusFlagsA() const { return statusFlagsA_; }
  uint32_t StatusFlagsB() const { return statusFlagsB_; }
  int32_t DeathTime() const { return deathTime_; }
  int32_t ViewTimer() const { return viewTimer_; }
  int32_t StatusTimer() const { return statusTimer_; }
  bool PlacedBefore() const { return placedBefore_ != 0; }
  uint8_t* OwnRecord() { return ownRecord_.data(); }
  uint8_t* StatusRecord() { return statusRecord_.data(); }
  uint8_t* ViewRecord() { return viewRecord_.data(); }
  // Where the portal walk of the zone starts: the centre at the end of the
  // zone's last portal check. Kept apart from the controller's own previous
  // centre, which the water test moves on every frame.
  const core::Vec3& PortalStart() const { return portalStart_; }
  void SetPortalStart(const core::Vec3& point) { portalStart_ = point; }
  // Places the controller (position, previous positions, angles): travel
  // and placement orders.
  void Place(const core::Vec3& centre, float yaw, float pitch);

  // The most recently made avatar and the one before it (null when gone).
  static Player* Current();
  static Player* Previous();
  // This machine's own player's avatar (null when none): the one a loaded
  // saved avatar replaces, and the only one whose diving muffles the
  // machine's sounds.
  static Player* Local();
  static void SetLocal(Player* player);

 private:
  friend class PlayerWorldHost;

  void OrientToController();
  void MakeAnimPlayer();
  void FinishSequence(int32_t sequence);
  void PlaySequence(int32_t sequence, int32_t reverse);
  // The sequence the animation player plays; without a sprite set, the one
  // last asked for.
  int32_t CurrentSequence() const;
  bool AddHealth(int32_t amount);
  bool RaiseCap(int32_t amount);

  std::unique_ptr<PlayerWorldHost> host_;
  std::unique_ptr<PlayerWeaponOwner> weaponOwner_;
  std::unique_ptr<PlayerMovement> movement_;
  uint16_t clientAddress_ = 0;
  int32_t playerSlot_ = 0;
  int32_t netId_ = -1;
  int32_t deathState_ = kPlayerAlive;
  int32_t animState_ = kAnimGround;
  int32_t groundAnim_ = 9;
  int32_t airAnim_ = 7;
  int32_t swimAnim_ = 14;
  int32_t respawnStored_ = 0;
  int32_t variableFlag_ = 0;
  int32_t placedBefore_ = 0;
  int32_t oneShot_ = 0;
  int32_t groundVariant_ = 0;
  int32_t invulnerable_ = 0;
  uint32_t areaBit_ = 1;
  int32_t carriedValue_ = 0;
  WeaponSet weapons_;
  Inventory inventory_;
  std::array<uint8_t, kOwnRecordLength> ownRecord_{};
  std::array<uint8_t, kStatusRecordLength> statusRecord_{};
  std::array<uint8_t, kViewRecordLength> viewRecord_{};
  uint32_t statusFlagsA_ = 0;
  uint32_t statusFlagsB_ = 0;
  int32_t health_ = 0;
  int32_t healthCap_ = 0;
  int32_t viewTimer_ = 0;
  int32_t statusTimer_ = 25;
  RespawnPoint respawn_;
  int32_t deathTime_ = 0;
  core::Vec3 portalStart_{0, 0, kStandingHalfHeight};
  int32_t playing_ = 0;
  int32_t playingReverse_ = 0;
};

// The chat words, pickups, commands and texts (the tests name them).
inline constexpr const char* kChatGiveWeapons = ".weapons";
inline constexpr const char* kChatFillItems = ".items";
inline constexpr const char* kChatSwim = ".swim";
inline constexpr const char* kChatHeal = ".health";  // the 7-letter prefix
inline constexpr const char* kChatInvulnerable = ".god";
// The most hundreds one heal chat command gives.
inline constexpr int32_t kMaxChatHealHundreds = 20;
// The pickups' names: an event link hands a pickup to the avatar only when
// its text starts with 'h' (passed on from that letter), so all four do.
inline constexpr const char* kPickupHeal = "health";
inline constexpr const char* kPickupCap = "health_cap";
inline constexpr const char* kPickupMedkit = "health_kit";
inline constexpr const char* kPickupMega = "health_mega";
// The zone-change command's pattern; the name must stay a plain file name.
inline constexpr const char* kZoneChangePattern = "%s.lvl";
inline constexpr int kMaxZoneChangeNameLength = 8;
inline constexpr int kFixedMessageCount = 31;
const char* FixedMessageText(int32_t code);

// Installs the avatar into the services of the zones, the session, the
// client's travel, the scripts and the sound system (start-up).
void InstallPlayerServices();
// The sound listener: the centre of this machine's player's avatar in play,
// the origin when there is none (main thread).
void LocalListenerPosition(float out[3]);
// The machine's own avatar, made once the client has started.
void CreateLocalPlayer();
void DestroyLocalPlayer();
// The player of that slot may use the cheats: the debug switch, or the
// host's own player (slot 0) in a game started on this machine (whether it
// was: profile.h).
bool MayCheat(int32_t slot);

}  // namespace player
