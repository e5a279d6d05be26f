// The player avatar: construction and the two globals, the frame, damage,
// death states and respawn, zone entry, the stored form and the animation
// tables.
#include "player/player.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/game_variable.h"
#include "net/player_slot.h"
#include "player/player_host.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "world/bsp_tree.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

IMPLEMENT_PERSISTENT_CLASS(Player, world::CollidableObject, kPlayerClassId);

namespace {

using core::Channel;
using core::Level;

Player* gCurrent = nullptr;
Player* gPrevious = nullptr;
Player* gLocal = nullptr;

// The stream version from which the status flag words are stored.
constexpr int32_t kFlagWordsVersion = 73;

// Clearing the lowest set bit must leave nothing: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails.
// Zero is refused separately.
bool SingleBit(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// These are exactly the sequences PlayFireAnimation can choose. FinishSequence relies on the two
// agreeing, since the end of one of them releases the queued shot; a new fire sequence must be
// added in both places.
bool IsFireSequence(int32_t s) { return s == 3 || s == 9 || s == 12 || s == 15 || s == 16 || s == 17; }

// Turns an animation state and its choice code into a sprite sequence. Ground choices are codes,
// not sequence numbers: choice 9 plays sequence 0 and choice 12 plays 10. An unknown ground choice
// falls back to 0 and an unknown air choice to 7; swimming ignores the choice.
int32_t SequenceFor(int32_t animState, int32_t choice) {
  switch (animState) {
    case kAnimGround:
      switch (choice) {
        case 8: return 8;
        case 9: return 0;
        case 10: return 1;
        case 11: return 2;
        case 12: return 10;
        case 13: return 11;
        default: return 0;
      }
    case kAnimAir: return (choice >= 4 && choice <= 6) ? choice : 7;
    case kAnimSwim: return 14;
    default: return kDeathSequence;
  }
}

Player* Player::Current() { return gCurrent; }
Player* Player::Previous() { return gPrevious; }
Player* Player::Local() { return gLocal; }
void Player::SetLocal(Player* player) { gLocal = player; }

Player::Player(bool attach) : world::CollidableObject(attach) {
  respawn_.zone.Clear();
  // Records leave with the delivery bit clear; the zone writes the rest of
  // their headers when it sends them.
  gPrevious = gCurrent;
  // Only one step of history is kept, so constructing a third avatar drops the first from these
  // two globals.
  gCurrent = this;
  // The animation player must exist before ApplyAnimation, or the first sequence would only be
  // noted in playing_ and not started.
  MakeAnimPlayer();
  ApplyAnimation();
  host_ = std::make_unique<PlayerWorldHost>(this);
  // The controller works through a plain pointer to the host, so the host is made first and the
  // destructor releases the controller first.
  movement_ = std::make_unique<PlayerMovement>(host_.get());
  host_->SetWorldBsp(nullptr);
  weapons_.SetOwner(this);
  inventory_.SetOwner(this);
  const MovementData& d = movement_->Data();
  SetSize(2 * d.halfHeight, 2 * d.halfWidth, 2 * d.halfWidth);
  world::CollidableObject::SetPosition(d.centre);
  portalStart_ = d.centre;
  // One bit must be set from the start: Load refuses an area value that is not a single bit.
  areaBit_ = 1;
}

Player::~Player() {
  // The previous avatar moves up when the current one goes. The two checks after it clear whatever
  // still points at this object, so the static accessors do not return a deleted avatar.
  if (gCurrent == this) {
    gCurrent = gPrevious;
    gPrevious = nullptr;
  }
  if (gPrevious == this) gPrevious = nullptr;
  if (gLocal == this) gLocal = nullptr;
  movement_.reset();
  host_.reset();
  core::RedirectObjectRefs(this, nullptr);
}

void Player::MakeAnimPlayer() {
  auto anim = std::make_unique<render::AnimPlayer>(true);
  // The plain pointer is taken before ownership moves into the base object, because the unique_ptr
  // is empty afterwards.
  render::AnimPlayer* a = anim.get();
  a->SetSpriteSet(render::FindOrLoadSpriteSet(kPlayerSpriteSetName, 0));
  SetAnimPlayer(std::move(anim));
  a->SetOwner(this);
}

render::AnimPlayer* Player::Anim() const { return static_cast<render::AnimPlayer*>(GetAnimPlayer()); }

// ---------------------------------------------------------------- frame

void Player::OrientToController() {
  const MovementData& d = movement_->Data();
  // A swimming body tilts along the look direction. Otherwise the body turns with the look but its
  // pitch is held at zero, so looking up or down does not tip it over.
  if (movement_->IsSwimming()) {
    FaceDirection(d.look);
    PitchAlong(d.look);
  } else {
    FaceDirectionWithPitch(d.look, 0.0f);
  }
}

void Player::Update(int32_t ms, float seconds) {
  // Adding the period, rather than setting it, carries the overshoot into the next round: a timer
  // at -5 restarts at the period less 5. At most one period is added per frame.
  if (statusTimer_ < 0) statusTimer_ += kStatusPeriodMs;
  if (viewTimer_ < 0) viewTimer_ += kViewPeriodMs;
  // A fired bit set after this point stands until the next frame's Update.
  ownRecord_[kOwnFlagsOffset] &= static_cast<uint8_t>(~kOwnFiredBit);
  // A mover deleted under the avatar takes its floor and platform along.
  if (host_->FloorOwnerGone()) {
    movement_->ForgetFloor();
    host_->ForgetFloorOwner();
  }
  // The respawn button as the player pressed it: the controller cuts the
  // controls of an avatar that fell out of the world, which is just the
  // avatar that waits for its respawn.
  const bool respawnButton = movement_->Input().flags[11] != 0;
  // The controller moves first; the floor, the object's position and its facing are then taken
  // from its result. PackNetState comes after them, so it runs with this frame's place and not the
  // last one's.
  movement_->Update(ms, seconds);
  host_->TrackFloor(movement_->Data().floor);
  world::CollidableObject::SetPosition(movement_->Data().centre);
  OrientToController();
  game::GameVariable* variable = game::GetGameVariable(kPlayerFlagVariable);
  // The flag is inverted: it is 1 when the variable is missing or reads zero.
  variableFlag_ = (!variable || variable->GetValue() == 0) ? 1 : 0;
  PackNetState();
  if (ms > 0) {
    viewTimer_ -= ms;
    statusTimer_ -= ms;
  }
  // The wait counts only frames with positive time and must exceed the delay. The button has to be
  // down in a frame after that; an earlier press is not remembered.
  if (deathState_ != kPlayerAlive) {
    if (ms > 0) deathTime_ += ms;
    if (deathTime_ > kRespawnDelayMs && respawnButton) Respawn();
  }
}

// The controller and the collidable object each hold a position, so both are set here. Setting
// just one would leave them apart until the next Update copies the controller's centre over.
void Player::Place(const core::Vec3& centre, float yaw, float pitch) {
  movement_->SetPosition(centre);
  movement_->SetAngles(yaw, pitch);
  portalStart_ = centre;
  world::CollidableObject::SetPosition(centre);
  OrientToController();
}

// ---------------------------------------------------------------- damage

float Player::TakeDamage(int32_t amount, bool forced) {
  // A forced hit passes the shield, but invulnerability stops forced hits too.
  if ((inventory_.IsShieldActive() && !forced) || invulnerable_) return kNoDamage;
  // No damage heals, and an avatar at or below zero has nothing left to
  // give: the damage taken is never negative.
  if (amount <= 0) return kNoDamage;
  // What is reported is the health really lost: with 30 health and a hit of 50, taken is 30 while
  // health falls to -20. A further hit on that body reports 0.
  int32_t taken = health_ < amount ? health_ : amount;
  if (taken < 0) taken = 0;
  // The subtraction is done in 64 bits because repeated large hits on a dead body could pass the
  // lowest 32-bit value.
  const int64_t after = static_cast<int64_t>(health_) - amount;
  health_ = after < INT32_MIN ? INT32_MIN : static_cast<int32_t>(after);
  if (health_ <= 0) {
    // Exactly -150 still leaves a body: from 40 health a hit of 190 kills, and one of 191 gibs.
    int32_t state = health_ < -150 ? kPlayerGibbed : kPlayerDead;
    // Pieces are not put back together.
    if (deathState_ == kPlayerGibbed) state = kPlayerGibbed;
    SetDeathState(state);
  }
  return static_cast<float>(taken);
}

int Player::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  if (message == world::kMessageDamage || message == world::kMessageCrushed) {
    // The avatar's own damage messages are turned away before the data is read, so damageDone
    // stays untouched.
    if (sender == this) return 4;
    auto* info = static_cast<world::DamageInfo*>(data);
    if (!info || !std::isfinite(info->damage)) return 2;
    const float amount = std::trunc(info->damage);
    // The limits come before the cast, since converting a float beyond the int32 range is
    // undefined. The fraction is already gone, so a hit of 0.9 counts as 0.
    const int32_t whole = amount >= 2.0e9f ? 2000000000 : amount <= -2.0e9f ? -2000000000 : static_cast<int32_t>(amount);
    const float taken = TakeDamage(whole, false);
    // Truncation makes taken slightly smaller than the requested damage. Within the slack the full
    // request is reported, so a sender does not mistake the lost fraction for damage the avatar
    // failed to absorb.
    info->damageDone = (info->damage - taken < kDamageWriteBackSlack) ? info->damage : taken;
    return 0;
  }
  if (message == render::kMsgAnimationPassEnded) {
    FinishSequence(CurrentSequence());
    return 0;
  }
  return world::CollidableObject::HandleMessage(message, sender, data);
}

void Player::SetDeathState(int32_t state) {
  if (state < kPlayerAlive || state > kPlayerGibbed) {
    core::Log(Channel::kPlayer, Level::kWarn, "avatar of slot %d: death state %d refused", playerSlot_, state);
    return;
  }
  weapons_.ResetFireState();
  // The clock starts only on leaving the living state. A dead body that is later gibbed keeps its
  // elapsed time, so the respawn wait does not begin again.
  if (deathState_ == kPlayerAlive && state != kPlayerAlive) deathTime_ = 0;
  deathState_ = state;
  movement_->SetLifeState(state);
  if (state == kPlayerAlive) {
    health_ = 100;
  } else {
    // Death cancels a running one-shot, which would otherwise keep holding back later animation
    // choices.
    oneShot_ = 0;
  }
  if (state == kPlayerGibbed) {
    Hide();
  } else {
    Show();
  }
  // Only a gibbed avatar leaves collision; a dead body still takes part in it.
  if (world::CollisionEntry* entry = GetCollisionEntry()) {
    if (state == kPlayerGibbed) {
      entry->Deactivate();
    } else {
      entry->Activate();
    }
  }
}

void Player::ResetHealth() {
  health_ = 100;
  healthCap_ = 100;
}

void Player::Destroy() {
  // Invulnerability blocks this as well, but the shield is not consulted.
  if (invulnerable_) return;
  health_ = 0;
  SetDeathState(kPlayerGibbed);
}

void Player::AddImpulse(const core::Vec3& direction, float amount) {
  if (!std::isfinite(amount)) return;
  movement_->AddImpulse(direction, amount);
}

float Player::PushAlong(const core::Vec3& delta, float amount, world::PlacedObject* pusher) {
  // Only a positive amount adds velocity; the displacement is attempted either way, and its result
  // is what the caller gets.
  if (amount > 0.0f) AddImpulse(delta, amount);
  return movement_->PushBy(delta, pusher);
}

// ---------------------------------------------------------------- respawn

void Player::Respawn() {
  // Reviving also restores health to 100, shows the avatar and reactivates its collision entry
  // before it is moved.
  SetDeathState(kPlayerAlive);
  movement_->SetPosition(respawn_.position);
  portalStart_ = respawn_.position;
  movement_->SetAngles(respawn_.yaw, respawn_.pitch);
  movement_->BecomeAirborne(0);
  world::CollidableObject::SetPosition(respawn_.position);
  core::Log(Channel::kPlayer, Level::kInfo, "avatar of slot %d respawns at (%.1f, %.1f, %.1f)", playerSlot_,
            respawn_.position.x, respawn_.position.y, respawn_.position.z);
  net::PlayerSlot* slot = net::GetPlayerSlot(playerSlot_);
  // Without a slot the avatar is still back at its point, but its area bit and zone stay as they
  // are.
  if (!slot) return;
  char name[9];
  slot->zoneName.ToBuffer(name);
  world::Zone* zone = world::FindOrLoadZone(name, true);
  areaBit_ = respawn_.areaBit;
  // Respawning in the zone the avatar is in needs no hand-over.
  if (zone && !respawn_.zone.IsEmpty() && !respawn_.zone.Equals(slot->zoneName)) {
    world::TransferMember(zone, this, respawn_.zone);
  }
}

void Player::StoreRespawnPoint() {
  const MovementData& d = movement_->Data();
  // From here on SetZone leaves the respawn point alone.
  respawnStored_ = 1;
  respawn_.position = d.centre;
  respawn_.yaw = d.yaw;
  respawn_.pitch = d.pitch;
  net::PlayerSlot* slot = net::GetPlayerSlot(playerSlot_);
  if (!slot) return;
  respawn_.zone = slot->zoneName;
  respawn_.areaBit = areaBit_;
}

// ---------------------------------------------------------------- zones

void Player::SetZone(world::Zone* zone) {
  // The old zone is read before the base class replaces it, as the comparison below needs both.
  world::Zone* old = GetZone();
  world::PlacedObject::SetZone(zone);
  net::PlayerSlot* slot = net::GetPlayerSlot(playerSlot_);
  // Being given the same zone again skips the forgetting but still runs the placement below, which
  // is how a zone that was not loaded at first gets its avatar settled.
  if (zone != old) {
    // Nothing of the old zone's floors, platforms and regions survives.
    movement_->ForgetWorld();
    host_->ForgetFloorOwner();
  }
  if (!zone) {
    host_->SetWorldBsp(nullptr);
    movement_->Unmuffle();
    if (slot) slot->zoneName.Set(kNoZoneName);
    return;
  }
  if (slot) slot->zoneName = zone->GetNameId();
  if (!zone->IsLoaded()) return;  // placed again when the zone is admitted
  host_->SetWorldBsp(zone->WorldBspNoWait());
  // The argument is 0 on the first placement and 1 later. placedBefore_ is set at the end, so the
  // early return for an unloaded zone does not count as a placement.
  movement_->SettleOnFloor(placedBefore_ ? 1 : 0);
  host_->TrackFloor(movement_->Data().floor);
  world::CollidableObject::SetPosition(movement_->Data().centre);
  OrientToController();
  PackNetState();
  // Until a respawn point is stored the avatar comes back where it entered.
  if (!respawnStored_) {
    // respawnStored_ stays 0 here, so each later placement in a loaded zone moves this fallback
    // point along.
    const MovementData& d = movement_->Data();
    respawn_.position = d.centre;
    respawn_.yaw = d.yaw;
    respawn_.pitch = d.pitch;
    respawn_.zone = zone->GetNameId();
    respawn_.areaBit = areaBit_;
  }
  placedBefore_ = 1;
}

void Player::RemoveFromWorld() {
  movement_->Unmuffle();
  world::CollidableObject::RemoveFromWorld();
}

// ---------------------------------------------------------------- stored form

bool Player::Save(core::Stream& s) {
  if (!world::CollidableObject::Save(s)) return false;
  movement_->Save(s);
  weapons_.Save(s);
  inventory_.Save(s);
  // These eleven values must keep the order in which Load indexes them as v[0] to v[10]; changing
  // it shifts the meaning of stored streams.
  for (int32_t v : {deathState_, animState_, groundAnim_, airAnim_, swimAnim_, oneShot_, groundVariant_,
                    static_cast<int32_t>(areaBit_), carriedValue_, health_, healthCap_}) {
    s.WriteInt(v);
  }
  uint8_t flags[8];
  for (int i = 0; i < 4; ++i) {
    // The words are split into bytes by shifting, lowest byte first, so the stored form does not
    // depend on the machine's byte order.
    flags[i] = static_cast<uint8_t>(statusFlagsA_ >> (8 * i));
    flags[4 + i] = static_cast<uint8_t>(statusFlagsB_ >> (8 * i));
  }
  s.WriteBytes(flags, 8);
  return !s.Failed();
}

bool Player::Load(core::Stream& s) {
  if (!world::CollidableObject::Load(s)) return false;
  // The stored animation player replaces the avatar's own; it answers to the
  // avatar, and an avatar stored without one gets its own back.
  if (!Anim() || !core::ClassRegistry::IsKindOf(Anim(), render::kAnimPlayerClassId)) MakeAnimPlayer();
  Anim()->SetOwner(this);
  // A loaded avatar takes the place of this machine's own one; an avatar of
  // another player that happens to be the one made before stays.
  if (gPrevious && gPrevious == gLocal) gPrevious->RemoveFromWorld();
  if (!movement_->Load(s) || s.Failed()) return false;
  if (!weapons_.Load(s) || !inventory_.Load(s)) return false;
  int32_t v[11];
  for (int32_t& x : v) {
    if (!s.ReadInt(&x)) return false;
  }
  // Marks the stream as failed besides returning false, so code that checks only the stream also
  // sees the refusal.
  const auto refuse = [&](const char* what, int32_t value) {
    core::Log(Channel::kPlayer, Level::kWarn, "stored avatar refused: %s %d", what, value);
    s.SetFailed();
    return false;
  };
  if (v[0] < kPlayerAlive || v[0] > kPlayerGibbed) return refuse("death state", v[0]);
  if (v[1] < kAnimGround || v[1] > kAnimDead) return refuse("animation state", v[1]);
  for (int i = 2; i <= 4; ++i) {
    if (v[i] < 0 || v[i] > kDeathSequence) return refuse("animation choice", v[i]);
  }
  if (v[5] < 0 || v[5] > 1) return refuse("one-shot flag", v[5]);
  if (v[6] < 0 || v[6] > 1) return refuse("ground variant", v[6]);
  // Zero and combined bits are both refused; 4 passes and 6 does not.
  if (!SingleBit(static_cast<uint32_t>(v[7]))) return refuse("area bit", v[7]);
  // Streams older than the flag words leave both at zero.
  uint32_t a = 0, b = 0;
  if (s.Version() >= kFlagWordsVersion) {
    uint8_t flags[8];
    if (!s.ReadBytes(flags, 8)) return false;
    for (int i = 0; i < 4; ++i) {
      a |= static_cast<uint32_t>(flags[i]) << (8 * i);
      b |= static_cast<uint32_t>(flags[4 + i]) << (8 * i);
    }
  }
  // The avatar's own values are assigned only after the checks and the flag read have passed.
  deathState_ = v[0];
  animState_ = v[1];
  groundAnim_ = v[2];
  airAnim_ = v[3];
  swimAnim_ = v[4];
  oneShot_ = v[5];
  groundVariant_ = v[6];
  areaBit_ = static_cast<uint32_t>(v[7]);
  carriedValue_ = v[8];
  health_ = v[9];
  healthCap_ = v[10];
  statusFlagsA_ = a;
  statusFlagsB_ = b;
  // The body as stored: its box, its place, its visibility and entry.
  const MovementData& d = movement_->Data();
  // The controller's Load has already derived the half height from the crouched flag, so a
  // crouched avatar gets its low box back.
  ResizeBox(d.centre, 2 * d.halfHeight);
  portalStart_ = d.centre;
  // SetDeathState is not used here although the visibility rule is the same: for a living avatar
  // it would replace the loaded health with 100, and it resets the fire state just loaded.
  if (deathState_ == kPlayerGibbed) {
    Hide();
  } else {
    Show();
  }
  if (world::CollisionEntry* entry = GetCollisionEntry()) {
    if (deathState_ == kPlayerGibbed) {
      entry->Deactivate();
    } else {
      entry->Activate();
    }
  }
  ApplyAnimation();
  return true;
}

// ---------------------------------------------------------------- animation

void Player::PlaySequence(int32_t sequence, int32_t reverse) {
  // Recorded even without an animation player, so CurrentSequence still has an answer.
  playing_ = sequence;
  playingReverse_ = reverse;
  if (render::AnimPlayer* anim = Anim()) anim->Play(sequence, reverse, 1);
}

int32_t Player::CurrentSequence() const {
  render::AnimPlayer* anim = Anim();
  // The animation player is believed only while it has a sprite set and a sequence; otherwise the
  // last requested sequence stands in.
  if (anim && anim->GetSpriteSet() && anim->GetSequence() != render::kNoSequence) return anim->GetSequence();
  return playing_;
}

void Player::ApplyAnimation() {
  int32_t choice = 0;
  switch (animState_) {
    case kAnimGround: choice = groundAnim_; break;
    case kAnimAir: choice = airAnim_; break;
    case kAnimSwim: choice = swimAnim_; break;
    default: break;
  }
  const int32_t sequence = SequenceFor(animState_, choice);
  // The looping ground sequences take the ground variant (played backwards).
  const bool variant = animState_ == kAnimGround && (choice == 9 || choice == 10 || choice == 13);
  // Choice 8 locks itself in: later choices are stored but not shown until FinishSequence(8)
  // clears the flag.
  if (animState_ == kAnimGround && choice == 8) oneShot_ = 1;
  PlaySequence(sequence, variant ? groundVariant_ : 0);
}

void Player::SetAnimState(int32_t state) {
  if (state < kAnimGround || state > kAnimDead) {
    core::Log(Channel::kPlayer, Level::kWarn, "avatar of slot %d: animation state %d, ground used", playerSlot_,
              state);
    state = kAnimGround;
  }
  // A dead avatar accepts only the dead state. An out-of-range state has become ground by now, so
  // it is ignored for a dead avatar as well.
  if (deathState_ != kPlayerAlive && state != kAnimDead) return;
  animState_ = state;
  // The three living states only reset their choice; the picture changes with the next call that
  // applies it. The dead state is applied at once, even over a one-shot.
  switch (state) {
    case kAnimGround: groundAnim_ = 9; break;
    case kAnimAir: airAnim_ = 7; break;
    case kAnimSwim: swimAnim_ = 14; break;
    default:
      oneShot_ = 0;
      ApplyAnimation();
      break;
  }
}

void Player::SetAirAnimation(int32_t choice) {
  if (animState_ == kAnimDead) return;
  groundVariant_ = 0;
  // The choice is kept even during a one-shot, so the sequence that follows it shows the latest
  // one.
  airAnim_ = choice;
  if (!oneShot_) ApplyAnimation();
}

void Player::SetSwimAnimation(int32_t choice) {
  if (animState_ == kAnimDead) return;
  groundVariant_ = 0;
  swimAnim_ = choice;
  if (!oneShot_) ApplyAnimation();
}

void Player::SetGroundAnimation(int32_t choice, int32_t variant) {
  if (animState_ == kAnimDead) return;
  groundAnim_ = choice;
  // Choice 9 leaves the variant alone because FinishSequence flips it after each pass; setting it
  // here would upset the alternation.
  if (choice != 9) groundVariant_ = variant ? 1 : 0;
  if (!oneShot_) ApplyAnimation();
}

bool Player::IsPlayingSequence8() const { return oneShot_ && CurrentSequence() == 8; }

void Player::FinishSequence(int32_t sequence) {
  if (IsFireSequence(sequence)) {
    // The shot leaves when its sequence ends. Then the one-shot lock is lifted and the stored
    // choice for the current state is shown.
    weapons_.FireQueuedShot();
    oneShot_ = 0;
    ApplyAnimation();
    return;
  }
  switch (sequence) {
    case 4:
    case 6:
      // In the air, sequence 4 leads to 5 and 6 leads to 7. If the avatar has left the air
      // meanwhile, the choice of its new state is applied unchanged.
      if (animState_ == kAnimAir) {
        airAnim_ = sequence == 4 ? 5 : 7;
        groundVariant_ = 0;
      }
      ApplyAnimation();
      break;
    case 8:
      oneShot_ = 0;
      ApplyAnimation();
      break;
    case 0:
      // Sequence 0 runs forwards and backwards in turn: variant 0, then 1, then 0 again.
      groundVariant_ ^= 1;
      ApplyAnimation();
      break;
    // The body stays until the death sequence has played through; then gibbing hides it and takes
    // it out of collision.
    case kDeathSequence: SetDeathState(kPlayerGibbed); break;
    default: break;
  }
}

void Player::PlayFireAnimation(int32_t kind) {
  const int32_t now = CurrentSequence();
  // A new shot cuts the running fire sequence short, so that one is finished first; otherwise its
  // queued shot would not be released by its end.
  if (oneShot_ && IsFireSequence(now)) FinishSequence(now);
  if (render::AnimPlayer* anim = Anim()) anim->StartSequence(0);
  playing_ = 0;
  // Ground choices 12 and 13 have their own fire sequences: kind 1 plays 17 instead of 16, other
  // kinds 12 instead of 3.
  const bool low = groundAnim_ == 12 || groundAnim_ == 13;
  int32_t sequence = -1;
  switch (animState_) {
    case kAnimGround: sequence = kind == 1 ? (low ? 17 : 16) : (low ? 12 : 3); break;
    case kAnimAir: sequence = kind == 1 ? 16 : 9; break;
    case kAnimSwim: sequence = 15; break;
    default:
      // No fire sequence starts in this state, so no sequence end would release the shot; it is
      // fired at once.
      weapons_.FireQueuedShot();
      return;
  }
  PlaySequence(sequence, 0);
  // Locks the fire sequence in until FinishSequence, so movement changes do not replace it.
  oneShot_ = 1;
}

void Player::ResizeBox(const core::Vec3& position, float height) {
  const float w = 2 * movement_->Data().halfWidth;
  SetSize(height, w, w);
  world::CollidableObject::SetPosition(position);
}

}  // namespace player
