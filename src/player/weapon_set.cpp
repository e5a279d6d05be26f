// The weapon set: charge phases, the per-frame trigger step, selection,
// ammunition, upgrades, the lock and the stored form. The fire routines are
// in fire_routines.cpp.
#include "player/weapon_set.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/stream.h"
#include "player/player_movement.h"
#include "player/player_records.h"

namespace player {

namespace {

std::vector<ExplosiveRequest> explosiveRecord;
ExplosiveSpawner explosiveSpawner = nullptr;
WeaponSetLookup weaponSetLookup = nullptr;

constexpr int32_t kResetLevels[kWeaponCount] = {0, 0, -1, -1, -1, -1, -1, 0, 0, 0};
constexpr int32_t kGiveAllLevels[kWeaponCount] = {2, 2, 2, 0, 2, 2, 2, 0, 0, 0};
constexpr const char* kGiveAllText = "All weapons given.";
constexpr const char* kDisarmText = "Your weapons are jammed!";
// The shop's rows are weapons 0, 1, 2, 4, 5 and 6; each has the price of
// level 1 and of level 2.
constexpr int32_t kUpgradePrices[kWeaponCount][2] = {{5, 10}, {5, 10}, {8, 15}, {-1, -1}, {8, 15},
                                                     {10, 20}, {10, 20}, {-1, -1}, {-1, -1}, {-1, -1}};

// No stored timer or lock of a weapon set runs longer than this.
constexpr float kMaxStoredSeconds = 3600.0f;

bool HasPhases(int32_t w) { return w == 0 || w == 1 || w == 2 || w == 4 || w == 5 || w == 6; }

// The length of phase k of weapon w (0 for a weapon without phases).
float PhaseLength(int32_t w, int32_t k) {
  const WeaponTables& t = GetWeaponTables();
  const size_t r = static_cast<size_t>(std::clamp(k, 0, kChargeRows - 1));
  switch (w) {
    case 0: return t.strike[r].phaseTime;
    case 1: return t.second.rows[r].phaseTime;
    case 2: return t.seeking.rows[r].phaseTime;
    case 4: return t.scaled.rows[r].phaseTime;
    case 5:
    case 6: return k >= 2 ? kGuidedPhase2Length : t.guided[w - 5].phaseTimes[r];
    default: return 0.0f;
  }
}

}  // namespace

void SetExplosiveSpawner(ExplosiveSpawner spawner) { explosiveSpawner = spawner; }
const std::vector<ExplosiveRequest>& RecordedExplosives() { return explosiveRecord; }
void ClearRecordedExplosives() { explosiveRecord.clear(); }

void SpawnExplosive(const ExplosiveRequest& request) {
  if (explosiveSpawner) {
    explosiveSpawner(request);
    return;
  }
  // Bounded: a long run without the explosives' code keeps the latest.
  if (explosiveRecord.size() >= 256) explosiveRecord.erase(explosiveRecord.begin());
  explosiveRecord.push_back(request);
}

void SetWeaponSetLookup(WeaponSetLookup lookup) { weaponSetLookup = lookup; }
WeaponSet* WeaponSetOf(core::PersistentObject* player) {
  return player && weaponSetLookup ? weaponSetLookup(player) : nullptr;
}

int32_t UpgradePrice(int32_t weapon, int32_t newLevel) {
  if (weapon < 0 || weapon >= kWeaponCount || newLevel < 1 || newLevel > 2) return -1;
  return kUpgradePrices[weapon][newLevel - 1];
}

WeaponSet::WeaponSet() { Reset(); }
WeaponSet::~WeaponSet() = default;

void WeaponSet::Reset() {
  for (int w = 0; w < kWeaponCount; ++w) levels[static_cast<size_t>(w)] = kResetLevels[w];
  ammo.fill(0);
  ammo[0] = 200;
  giveAll = 0;
  currentWeapon = 1;
  fireTimer = 0;
  triggerHeld = 0;
  continuousTime = 0;
  queuedShot = -1;
  currentLevel = levels[1];
  queuedLevel = 0;
  forcedRelease_ = 0;
  patternIndex = 0;
  alternateMode = 0;
  detonateButton_ = 0;
  armedExplosive = 0;
  explosiveCounter = 0;
  chargeRate = kResetChargeRate;
  soundTimer = 0;
  weaponLock = 0;
  points = 0;
}

void WeaponSet::ResetFireState() {
  fireTimer = 0;
  giveAll = 0;
  detonateButton_ = 0;
  armedExplosive = 0;
  explosiveCounter = 0;
  currentWeapon = ammo[0] > 0 ? 1 : 0;
  currentLevel = levels[static_cast<size_t>(currentWeapon)];
  triggerHeld = 0;
  continuousTime = 0;
  forcedRelease_ = 0;
  patternIndex = 0;
  alternateMode = 0;
  queuedShot = -1;
  chargeRate = kResetChargeRate;
  weaponLock = 0;
}

// ---------------------------------------------------------------- charge

void WeaponSet::ChargeWeapon(int32_t* weapon, int32_t* level) const {
  if (queuedShot >= 0) {
    *weapon = queuedShot;
    *level = queuedLevel;
  } else {
    *weapon = currentWeapon;
    *level = currentLevel;
  }
}

bool WeaponSet::ChargePhase(int32_t* phase, float* inPhase, float* length) const {
  int32_t w = 0, level = 0;
  ChargeWeapon(&w, &level);
  if (!HasPhases(w) || !(fireTimer > 0.0f)) return false;
  int32_t k = 0;
  float u = fireTimer;
  float p = PhaseLength(w, 0);
  if (u > p && level >= 1) {
    u -= p;
    k = 1;
    p = PhaseLength(w, 1);
    if (u > p && level >= 2) {
      u -= p;
      k = 2;
      p = PhaseLength(w, 2);
    }
  }
  *phase = k;
  *inPhase = u;
  *length = p;
  return true;
}

float WeaponSet::GetChargeDisplay() const {
  int32_t w = 0, level = 0;
  ChargeWeapon(&w, &level);
  if (!HasPhases(w)) return 0.0f;
  if (fireTimer < 0.0f) return chargeRate * fireTimer;
  int32_t k = 0;
  float u = 0, p = 0;
  if (!ChargePhase(&k, &u, &p)) return 0.0f;
  // A phase without length counts as full (the tables refuse one, a
  // stored set may not).
  if (p > 0.0f && u < p) return static_cast<float>(k) + u / p;
  return static_cast<float>(k) - kFullChargeDisplay;
}

float WeaponSet::GetPhaseTime() const {
  int32_t k = 0;
  float u = 0, p = 0;
  if (!ChargePhase(&k, &u, &p)) return 0.0f;
  return std::min(u, p);
}

int32_t WeaponSet::ChargeRow() const {
  const float display = GetChargeDisplay();
  int32_t row = display > kUpperRowThreshold ? 2 : display > kLowerRowThreshold ? 1 : 0;
  // Never past the phase reached: the display comes within a hair of the
  // next row just before the phase ends.
  int32_t k = 0;
  float u = 0, p = 0;
  if (ChargePhase(&k, &u, &p)) row = std::min(row, k);
  else if (fireTimer >= 0.0f) row = 0;
  return row;
}

void WeaponSet::SetCooldown(float cooldown, float displayAtRelease) {
  if (!std::isfinite(cooldown)) cooldown = 0.0f;
  fireTimer = cooldown;
  if (cooldown == 0.0f) {
    chargeRate = 0.0f;
  } else if (displayAtRelease == 0.0f) {
    chargeRate = kZeroDisplayRate / cooldown;
  } else {
    chargeRate = displayAtRelease / cooldown;
  }
}

// ---------------------------------------------------------------- the trigger

void WeaponSet::Disarm() {
  armedExplosive = 0;
  ++explosiveCounter;
  fireTimer = kDisarmCooldown;
}

bool WeaponSet::Zoomed() const { return owner_ && owner_->Movement().zoom != 0.0f; }

bool WeaponSet::CanFire(int32_t type) const {
  return giveAll || type < 0 || ammo[static_cast<size_t>(type)] >= 1;
}

int32_t WeaponSet::UpdateFire(float dt, int32_t heldIn) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  int32_t held = heldIn ? 1 : 0;
  int32_t wasHeld = triggerHeld;
  int32_t pressed = held;
  if (forcedRelease_) {
    // 1: the trigger counts as released and no press is seen.
    forcedRelease_ = 0;
    held = 0;
    pressed = 0;
  } else if (fireTimer != 0.0f && !wasHeld) {
    // A press is seen only from a ready weapon.
    pressed = 0;
  }
  // 2: letting go disarms an armed explosive.
  if (!held && wasHeld && armedExplosive) Disarm();
  // 3.
  weaponLock = std::max(0.0f, weaponLock - dt);
  // 4.
  if (queuedShot >= 0) {
    triggerHeld = 0;
    return 0;
  }
  // 5: a cooldown that ends under a held trigger is a new press.
  const float before = fireTimer;
  fireTimer += dt;
  if (before < 0.0f && fireTimer >= 0.0f && held) {
    pressed = 1;
    wasHeld = 0;
  }
  const bool newPress = pressed && !wasHeld;
  // 6: the zoomed second-input shot.
  if (Zoomed() && newPress && (ammo[0] > 0 || giveAll)) {
    const int32_t level = levels[1];
    float t = PhaseLength(1, 0);
    if (level >= 1) t += PhaseLength(1, 1);
    if (level >= 2) t += PhaseLength(1, 2);
    fireTimer = t;
    queuedShot = 1;
    queuedLevel = level;
    FireWeapon1();
    triggerHeld = 1;
    queuedShot = -1;
    return 0;
  }
  // 7: pre-charged weapons.
  if (newPress && currentLevel > 0 && (currentWeapon == 0 || currentWeapon == 1 || currentWeapon == 4)) {
    fireTimer += PhaseLength(currentWeapon, 0);
    if (currentLevel >= 2) fireTimer += PhaseLength(currentWeapon, 1);
  }
  // 8: idle.
  if (!held && !wasHeld) {
    if (fireTimer > 0.0f) fireTimer = 0.0f;
    return 0;
  }
  // 9: held down.
  if (held && wasHeld) {
    if ((currentWeapon == 7 || currentWeapon == 9) && fireTimer > kArmingThreshold) armedExplosive = explosiveCounter;
    if (fireTimer < 0.0f) return 0;
    if (currentWeapon == 3) FireWeapon3(dt);
    return 0;
  }
  // 10: a press or a release.
  triggerHeld = held;
  continuousTime = 0;
  if (fireTimer < 0.0f) return 0;
  if (currentWeapon == 3) {
    soundTimer = 0;
    if (held) FireWeapon3(dt);
    return 0;
  }
  // An empty weapon gives way to weapon 0. Weapons 1 and 2 (ammunition type
  // 0) too: fired empty they would drive the count below zero.
  if (!giveAll && !CanFire(WeaponAmmoType(currentWeapon))) {
    currentWeapon = 0;
    currentLevel = levels[0];
  }
  switch (currentWeapon) {
    case 4:
    case 5:
    case 6:
      if (!held) {
        if (currentWeapon == 4) FireWeapon4();
        else if (currentWeapon == 5) FireWeapon5();
        else FireWeapon6();
      }
      return 0;
    case 7:
    case 8:
    case 9:
      if (held) {
        if (currentWeapon == 7) FireWeapon7();
        else if (currentWeapon == 8) FireWeapon8();
        else FireWeapon9();
      } else if (currentWeapon != 8 && armedExplosive) {
        Disarm();
      }
      return 0;
    default:
      break;
  }
  if (held) return 0;
  if (currentWeapon == 0) FireWeapon0();
  queuedShot = currentWeapon;
  queuedLevel = currentLevel;
  return currentWeapon == 0 ? 2 : 1;
}

void WeaponSet::FireQueuedShot() {
  if (queuedShot == 1) FireWeapon1();
  else if (queuedShot == 2) FireWeapon2();
  queuedShot = -1;
}

// ---------------------------------------------------------------- selection

int32_t WeaponSet::Select(int32_t index) {
  if (index < 0 || index >= kWeaponCount) return 0;
  if (weaponLock > 0.0f) return 0;
  if (fireTimer > 0.0f) fireTimer = 0.0f;
  if (!giveAll) {
    if (levels[static_cast<size_t>(index)] < 0) return 0;
    if (!CanFire(WeaponAmmoType(index))) return 0;
  }
  if (index != currentWeapon) {
    if (armedExplosive) Disarm();
    currentWeapon = index;
    currentLevel = levels[static_cast<size_t>(index)];
  } else if (index == 2) {
    alternateMode ^= 1;
  }
  return 1;
}

int32_t WeaponSet::SelectNext() {
  if (GetChargeDisplay() > 0.0f) return currentWeapon;
  for (int n = 0; n < kWeaponCount; ++n) {
    currentWeapon = (currentWeapon + 1) % kWeaponCount;
    currentLevel = levels[static_cast<size_t>(currentWeapon)];
    if (Select(currentWeapon)) break;
  }
  return currentWeapon;
}

int32_t WeaponSet::SelectPrevious() {
  if (GetChargeDisplay() > 0.0f) return currentWeapon;
  for (int n = 0; n < kWeaponCount; ++n) {
    currentWeapon = (currentWeapon + kWeaponCount - 1) % kWeaponCount;
    currentLevel = levels[static_cast<size_t>(currentWeapon)];
    if (Select(currentWeapon)) break;
  }
  return currentWeapon;
}

bool WeaponSet::Consume(int32_t type, int32_t units) {
  if (giveAll || type < 0 || type >= kAmmoTypeCount) return true;
  int32_t& count = ammo[static_cast<size_t>(type)];
  count = std::max(0, count - units);
  return true;
}

void WeaponSet::StepDownIfEmpty(int32_t type) {
  if (giveAll || type < 0 || type >= kAmmoTypeCount || ammo[static_cast<size_t>(type)] >= 1) return;
  while (currentWeapon > 0) {
    --currentWeapon;
    currentLevel = levels[static_cast<size_t>(currentWeapon)];
    if (currentWeapon == 0 || Select(currentWeapon)) break;
  }
  currentLevel = levels[static_cast<size_t>(currentWeapon)];
}

// ---------------------------------------------------------------- other operations

int32_t WeaponSet::AddAmmo(int32_t type, int32_t amount) {
  if (type < 0 || type >= kAmmoTypeCount) return 2;
  int32_t& count = ammo[static_cast<size_t>(type)];
  const int32_t before = count;
  const int32_t cap = AmmoCap(type);
  int64_t sum = static_cast<int64_t>(count) + amount;
  if (sum > cap) sum = cap;
  else if (sum >= 1000) sum = 999;
  if (sum < 0) sum = 0;
  count = static_cast<int32_t>(sum);
  return count != before ? 0 : 2;
}

void WeaponSet::SetGiveAll(int32_t flag) {
  giveAll = flag;
  if (flag != 1) return;
  for (int w = 0; w < kWeaponCount; ++w) levels[static_cast<size_t>(w)] = kGiveAllLevels[w];
  currentLevel = levels[static_cast<size_t>(currentWeapon)];
  for (int t = 0; t < kAmmoTypeCount; ++t) ammo[static_cast<size_t>(t)] = AmmoCap(t);
  if (owner_) {
    owner_->SendChatText(1, kGiveAllText);
    owner_->ShowText(0, kGiveAllText);
  }
}

int32_t WeaponSet::BuyUpgrade(int32_t weapon, int32_t newLevel, int32_t askedPrice) {
  const int32_t price = UpgradePrice(weapon, newLevel);
  if (price < 0) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "upgrade of weapon %d to level %d: not offered", weapon,
              newLevel + 1);
    return 2;
  }
  const int32_t level = levels[static_cast<size_t>(weapon)];
  if (level != newLevel - 1) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "upgrade of weapon %d: at level %d, level %d asked",
              weapon, level + 1, newLevel + 1);
    return 2;
  }
  if (askedPrice != price) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "upgrade of weapon %d: price %d asked, %d taken", weapon,
              askedPrice, price);
  }
  if (price > points) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "upgrade of weapon %d: price %d, %d points", weapon, price,
              points);
    return 2;
  }
  levels[static_cast<size_t>(weapon)] = newLevel;
  currentLevel = levels[static_cast<size_t>(currentWeapon)];
  points -= price;
  return 0;
}

void WeaponSet::DisarmFor(float seconds) {
  if (!std::isfinite(seconds)) return;
  if (weaponLock < seconds) {
    weaponLock = seconds;
    if (currentWeapon != 0) {
      if (armedExplosive) Disarm();
      currentWeapon = 0;
      currentLevel = levels[0];
    }
    if (fireTimer > 0.0f) fireTimer = 0.0f;
    if (owner_) owner_->ShowText(1, kDisarmText);
  } else if (weaponLock < 0.0f) {
    weaponLock = 0.0f;
  }
}

int32_t WeaponSet::GetDisplayedWeapon() const {
  if (!(fireTimer > 0.0f) && Zoomed()) return 1;
  return currentWeapon;
}

int32_t WeaponSet::GetDisplayedAmmo() const {
  const int32_t type = WeaponAmmoType(GetDisplayedWeapon());
  return type >= 0 ? ammo[static_cast<size_t>(type)] : 0;
}

int32_t WeaponSet::GetLevelPlusOne(int32_t weapon) const {
  return weapon >= 0 && weapon < kWeaponCount ? levels[static_cast<size_t>(weapon)] + 1 : 0;
}

int32_t WeaponSet::GetLevel(int32_t weapon) const {
  return weapon >= 0 && weapon < kWeaponCount ? levels[static_cast<size_t>(weapon)] : -1;
}

void WeaponSet::Pack(uint8_t record[44]) const {
  WeaponSetRecord r;
  r.level = levels;
  r.ammo = ammo;
  r.fireTimer = fireTimer;
  r.continuousFire = continuousTime;
  r.explosiveCounter = explosiveCounter;
  r.chargeRate = chargeRate;
  r.lockTimer = weaponLock;
  r.points = points;
  r.currentWeapon = currentWeapon;
  r.queuedShot = queuedShot;
  r.queuedLevel = queuedLevel;
  r.patternIndex = patternIndex;
  r.giveAll = giveAll != 0;
  r.triggerHeld = triggerHeld != 0;
  r.forcedRelease = forcedRelease_ != 0;
  r.alternateMode = alternateMode != 0;
  r.detonateButton = detonateButton_ != 0;
  r.explosiveArmed = armedExplosive != 0;
  PackWeaponSetRecord(r, record);
}

void WeaponSet::Unpack(const uint8_t record[44], WeaponOwner* owner) {
  WeaponSetRecord r;
  UnpackWeaponSetRecord(record, &r);
  if (owner) owner_ = owner;
  levels = r.level;
  ammo = r.ammo;
  fireTimer = r.fireTimer;
  continuousTime = r.continuousFire;
  explosiveCounter = r.explosiveCounter;
  chargeRate = r.chargeRate;
  weaponLock = r.lockTimer;
  points = r.points;
  currentWeapon = std::clamp(r.currentWeapon, 0, kWeaponCount - 1);
  currentLevel = levels[static_cast<size_t>(currentWeapon)];
  queuedShot = r.queuedShot;
  queuedLevel = r.queuedLevel;
  patternIndex = std::clamp(r.patternIndex, 0, kPatternEntries - 1);
  giveAll = r.giveAll ? 1 : 0;
  triggerHeld = r.triggerHeld ? 1 : 0;
  forcedRelease_ = r.forcedRelease ? 1 : 0;
  alternateMode = r.alternateMode ? 1 : 0;
  detonateButton_ = r.detonateButton ? 1 : 0;
  // The record carries only whether an explosive is armed: the armed one is
  // the last numbered.
  armedExplosive = r.explosiveArmed ? explosiveCounter : 0;
}

int32_t WeaponSet::GetAmmo(int32_t type) const {
  return type >= 0 && type < kAmmoTypeCount ? ammo[static_cast<size_t>(type)] : 0;
}

bool WeaponSet::HandPoint(core::Vec3* point) {
  if (!owner_ || !owner_->Shooter()) return false;
  *point = GetHandPoint();
  return true;
}

// ---------------------------------------------------------------- stored form

bool WeaponSet::Save(core::Stream& s) {
  for (int w = 0; w < kWeaponCount; ++w) s.WriteInt(levels[static_cast<size_t>(w)]);
  for (int t = 0; t < 5; ++t) s.WriteInt(ammo[static_cast<size_t>(t)]);
  s.WriteInt(ammo[7]);
  s.WriteInt(ammo[6]);
  s.WriteInt(ammo[5]);
  s.WriteFloat(fireTimer);
  s.WriteInt(currentWeapon);
  s.WriteInt(currentLevel);
  s.WriteFloat(continuousTime);
  s.WriteInt(patternIndex);
  s.WriteInt(alternateMode);
  s.WriteInt(explosiveCounter);
  s.WriteFloat(weaponLock);
  return s.WriteInt(points);
}

bool WeaponSet::Load(core::Stream& s) {
  const int32_t v = s.Version();
  std::array<int32_t, kWeaponCount> lv{};
  std::array<int32_t, kAmmoTypeCount> am{};
  float timer = 0, continuous = 0, lock = 0;
  int32_t weapon = 0, level = 0, pattern = 0, alternate = 0, counter = 0, pts = 0;
  bool ok = true;
  for (int w = 0; w < 7; ++w) ok = ok && s.ReadInt(&lv[static_cast<size_t>(w)]);
  if (v >= 33) {
    for (int w = 7; w < kWeaponCount; ++w) ok = ok && s.ReadInt(&lv[static_cast<size_t>(w)]);
  }
  for (int t = 0; t < 5; ++t) ok = ok && s.ReadInt(&am[static_cast<size_t>(t)]);
  if (v >= 33) ok = ok && s.ReadInt(&am[7]) && s.ReadInt(&am[6]) && s.ReadInt(&am[5]);
  ok = ok && s.ReadFloat(&timer) && s.ReadInt(&weapon) && s.ReadInt(&level) && s.ReadFloat(&continuous) &&
       s.ReadInt(&pattern) && s.ReadInt(&alternate);
  if (v >= 33) ok = ok && s.ReadInt(&counter);
  if (v >= 67) ok = ok && s.ReadFloat(&lock);
  if (v > 84) ok = ok && s.ReadInt(&pts);
  const char* refused = nullptr;
  if (!ok) refused = "cut short";
  if (!refused && (weapon < 0 || weapon >= kWeaponCount)) refused = "weapon";
  for (int w = 0; !refused && w < kWeaponCount; ++w) {
    if (lv[static_cast<size_t>(w)] < -1 || lv[static_cast<size_t>(w)] > 2) refused = "level";
  }
  if (!refused && (level < -1 || level > 2)) refused = "current level";
  if (!refused && (pattern < 0 || pattern >= kPatternEntries)) refused = "pattern index";
  for (int t = 0; !refused && t < kAmmoTypeCount; ++t) {
    if (am[static_cast<size_t>(t)] < 0) refused = "ammunition count";
  }
  if (!refused && (counter < 0 || pts < 0)) refused = "counter";
  if (!refused && (!std::isfinite(timer) || !std::isfinite(continuous) || !std::isfinite(lock) ||
                   continuous < 0.0f || lock < 0.0f || std::fabs(timer) > kMaxStoredSeconds ||
                   continuous > kMaxStoredSeconds || lock > kMaxStoredSeconds)) {
    refused = "timer";
  }
  if (refused) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "weapon set: stored %s refused", refused);
    Reset();
    return false;
  }
  levels = lv;
  for (int t = 0; t < kAmmoTypeCount; ++t) ammo[static_cast<size_t>(t)] = std::min(am[static_cast<size_t>(t)], AmmoCap(t));
  fireTimer = timer;
  currentWeapon = weapon;
  // The level copy always follows the current weapon.
  currentLevel = levels[static_cast<size_t>(weapon)];
  continuousTime = continuous;
  patternIndex = pattern;
  alternateMode = alternate ? 1 : 0;
  explosiveCounter = counter;
  weaponLock = lock;
  points = pts;
  detonateButton_ = 0;
  armedExplosive = 0;
  queuedShot = -1;
  forcedRelease_ = 0;
  triggerHeld = 0;
  giveAll = 0;
  // A ready timer gives no rate (the division has nothing to divide by), and
  // neither does one so small that the rate would not be finite.
  chargeRate = fireTimer != 0.0f ? kLoadedChargeRate / fireTimer : 0.0f;
  if (!std::isfinite(chargeRate)) chargeRate = 0.0f;
  return true;
}

}  // namespace player
