// The weapon parameter tables: defaults, the table file's reader and our
// writer, the muzzle offsets and the ammunition caps.
#include "player/weapon_table.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "render/net_effect.h"
#include "render/texture.h"

namespace player {

namespace {

// The one set the whole game reads. Loading writes into it in place, so references taken through
// GetWeaponTables see new values without being fetched again.
WeaponTables tables;
// Holds a counted reference from ResolveBeamTexture until ReleaseBeamTexture; null before, after,
// or when no texture could be had.
render::Texture* beamTexture = nullptr;

// The constants the defaults divide by the phase times (the rate spreads a
// fixed rise over the phase).
constexpr float kSecondDamageRise[kChargeRows] = {49.0f, 301.0f, 200.0f};
// With the cooldown bases 0.05, 0.1 and 0.125, each rise ends where the next row starts, and the
// last ends at 0.15.
constexpr float kSecondCooldownRise[kChargeRows] = {0.05f, 0.025f, 0.025f};
// The damage rises join the rows in the same way: 50 + 49 = 99, 99 + 301 = 400, and the last row
// climbs from 400 to 600. Changing a base without its rise puts a jump between two phases.
constexpr float kSeekingDamageRise[kChargeRows] = {49.0f, 301.0f, 200.0f};
constexpr float kSeekingCooldownRise[kChargeRows] = {0.05f, 0.05f, 0.05f};
// Damage joins up across the scaled rows (900, 1100, 1300, ending at 1500), but cooldown and speed
// do not: the second row ends at 0.6 and 270 while the third starts at 1.0 and 275.
constexpr float kScaledDamageRise = 200.0f;
constexpr float kScaledCooldownRise = 0.1f;
constexpr float kScaledSpeedRise = 10.0f;

// The built-in names. Sprite-set names fit the 8 characters a description
// carries.
constexpr const char* kSecondLooks[kChargeRows] = {"shot_a", "shot_b", "shot_b"};
constexpr const char* kSeekingLooks[kChargeRows] = {"seek_a", "seek_b", "seek_b"};
constexpr const char* kScaledLook = "orb_a";
constexpr const char* kImpactSpark = "hit_a";
constexpr const char* kImpactHeavy = "hit_b";
constexpr const char* kTrailPuff = "trail01";
constexpr const char* kBeamTextureName = kDefaultBeamTextureName;
constexpr const char* kScatterImpact = "spark";
constexpr const char* kMissileLook = "missile";
constexpr const char* kExplosionEffect = "+";

// Clearing the whole array and copying at most kTableNameSize - 1 characters leaves a terminating
// zero even after a cut. Null text gives an empty name.
void SetName(TableName* name, const char* text) {
  name->fill(0);
  if (text) std::strncpy(name->data(), text, kTableNameSize - 1);
}

bool Finite(float v) { return std::isfinite(v); }

// ---- Checked reading ----

class TableReader {
 public:
  // Only a reference is kept, so the stream must outlive the reader.
  explicit TableReader(core::Stream& s) : s_(s) {}

  // A value the check refuses keeps the default, logged.
  template <typename Check>
  void Float(float* field, const char* what, Check ok) {
    // The value goes into a local first, so neither a failed read nor a refused value touches the
    // field. A failed read is not logged here; the loaders ask the stream about it once at the
    // end.
    float v = 0;
    if (!s_.ReadFloat(&v)) return;
    // The finite test stands apart from the check because AnyFloat accepts everything and infinity
    // would pass a test such as v >= 0.
    if (!Finite(v) || !ok(v)) {
      core::Log(core::Channel::kPlayer, core::Level::kWarn, "weapon table: %s %g refused, %g kept", what,
                static_cast<double>(v), static_cast<double>(*field));
      return;
    }
    *field = v;
  }
  void AnyFloat(float* field, const char* what) {
    Float(field, what, [](float) { return true; });
  }
  void NonNegative(float* field, const char* what) {
    Float(field, what, [](float v) { return v >= 0.0f; });
  }
  void Positive(float* field, const char* what) {
    Float(field, what, [](float v) { return v > 0.0f; });
  }
  // Both bounds are allowed values. A number outside them is refused, not clamped, so the field
  // keeps what it had instead of moving to the nearest bound.
  void Int(int32_t* field, const char* what, int32_t lo, int32_t hi) {
    int32_t v = 0;
    if (!s_.ReadInt(&v)) return;
    if (v < lo || v > hi) {
      core::Log(core::Channel::kPlayer, core::Level::kWarn, "weapon table: %s %d outside %d..%d, %d kept", what, v, lo,
                hi, *field);
      return;
    }
    *field = v;
  }
  // Negative cues down to -2 are let through, which the scatter group needs for its default impact
  // sound of -1.
  void Sound(int32_t* field, const char* what) { Int(field, what, -2, 299); }
  // Names past the end of the data become empty.
  void Name(TableName* field, const char* what) {
    // Names differ from numbers here: the old text goes before the read, so a failed read leaves
    // an empty name and not the default.
    field->fill(0);
    std::string text;
    if (!s_.ReadStdString(&text)) return;
    if (text.size() > kTableNameSize - 1) {
      core::Log(core::Channel::kPlayer, core::Level::kWarn, "weapon table: %s of %zu characters cut to %d", what,
                text.size(), kTableNameSize - 1);
      text.resize(kTableNameSize - 1);
    }
    // No terminator is copied. The cleared array supplies it, and the cut above guarantees that at
    // least the last byte stays zero.
    std::memcpy(field->data(), text.data(), text.size());
  }

 private:
  core::Stream& s_;
};

// The fields carry no tags in the stream, so their order is the format. WriteRayGroup must change
// together with this function, or every later value is read from the wrong place.
void ReadRayGroup(TableReader& r, RayGroup* g, bool seeking) {
  for (RayRow& row : g->rows) {
    r.Positive(&row.phaseTime, "phase time");
    r.AnyFloat(&row.damageBase, "damage base");
    r.AnyFloat(&row.damageRate, "damage rate");
    r.NonNegative(&row.cooldownBase, "cooldown base");
    r.NonNegative(&row.cooldownRate, "cooldown rate");
    r.NonNegative(&row.speedBase, "speed base");
    r.NonNegative(&row.speedRate, "speed rate");
    r.NonNegative(&row.splashRadius, "splash radius");
    r.Name(&row.lookName, "look name");
    r.Sound(&row.firingSound, "firing sound");
    // The full integer range is accepted, so this value is never refused and survives a load and
    // save unchanged.
    r.Int(&row.spare, "spare value", INT32_MIN, INT32_MAX);
  }
  r.NonNegative(&g->lifetime, "lifetime");
  r.Positive(&g->lookSize, "look size");
  r.Name(&g->impactEffect, "impact effect");
  r.AnyFloat(&g->impactValue, "impact value");
  r.Name(&g->trailName, "trail name");
  r.NonNegative(&g->trailSize, seeking ? "trail spacing" : "trail size");
  // Only the seeking group stores a fan angle. Reading one for the second fire would swallow the
  // first float of the group that follows.
  if (seeking) r.Float(&g->fanAngle, "fan angle", [](float v) { return v >= 0.0f && v <= 360.0f; });
}

// Only the cluster's main explosive has the extra integer. The fragment does not come through
// here, since its count sits between the sound cue and the look name.
void ReadExplosive(TableReader& r, ExplosiveValues* e, bool withSlot) {
  r.AnyFloat(&e->damage, "explosive damage");
  r.NonNegative(&e->blastRadius, "blast radius");
  r.Sound(&e->soundCue, "sound cue");
  if (withSlot) r.Int(&e->countSlot, "count slot", INT32_MIN, INT32_MAX);
  r.Name(&e->lookName, "explosive look");
  r.Positive(&e->size, "explosive size");
  r.Name(&e->effectName, "explosion effect");
  r.NonNegative(&e->strength, "explosion strength");
}

// ---- Writing ----

void WriteName(core::Stream& s, const TableName& name) { s.WriteString(name.data()); }

// Mirrors ReadRayGroup field by field; the flag must be the same on both sides for the same group.
void WriteRayGroup(core::Stream& s, const RayGroup& g, bool seeking) {
  for (const RayRow& row : g.rows) {
    s.WriteFloat(row.phaseTime);
    s.WriteFloat(row.damageBase);
    s.WriteFloat(row.damageRate);
    s.WriteFloat(row.cooldownBase);
    s.WriteFloat(row.cooldownRate);
    s.WriteFloat(row.speedBase);
    s.WriteFloat(row.speedRate);
    s.WriteFloat(row.splashRadius);
    WriteName(s, row.lookName);
    s.WriteInt(row.firingSound);
    s.WriteInt(row.spare);
  }
  s.WriteFloat(g.lifetime);
  s.WriteFloat(g.lookSize);
  WriteName(s, g.impactEffect);
  s.WriteFloat(g.impactValue);
  WriteName(s, g.trailName);
  s.WriteFloat(g.trailSize);
  if (seeking) s.WriteFloat(g.fanAngle);
}

// Mirrors ReadExplosive, with the slot integer written only where the reader expects one.
void WriteExplosive(core::Stream& s, const ExplosiveValues& e, bool withSlot) {
  s.WriteFloat(e.damage);
  s.WriteFloat(e.blastRadius);
  s.WriteInt(e.soundCue);
  if (withSlot) s.WriteInt(e.countSlot);
  WriteName(s, e.lookName);
  s.WriteFloat(e.size);
  WriteName(s, e.effectName);
  s.WriteFloat(e.strength);
}

// The sound cue, slot and effect are the same for all explosives set here. A caller that needs
// another slot value must assign it after this call, which would overwrite it with 0.
void SetExplosiveDefaults(ExplosiveValues* e, float damage, float radius, const char* look, float size,
                          float strength) {
  e->damage = damage;
  e->blastRadius = radius;
  e->soundCue = 3;
  e->countSlot = 0;
  SetName(&e->lookName, look);
  e->size = size;
  SetName(&e->effectName, kExplosionEffect);
  e->strength = strength;
}

void ResolveBeamTexture() {
  if (beamTexture) {
    beamTexture->AddRef();
    return;
  }
  render::Texture* t = render::FindOrLoadTexture(tables.scatter.beamTexture.data());
  // A texture that cannot be found is replaced by a plain light grey one, so the beam can still be
  // drawn.
  if (!t) t = render::FindSolidColorTexture(200, 200, 200);
  // This is the table's own reference, given back by ReleaseBeamTexture. If the grey texture fails
  // too, null is stored and passed to the renderer.
  if (t) t->AddRef();
  beamTexture = t;
  render::SetWeaponBeamTexture(t);
}

}  // namespace

// The reference is to the live tables and can be written through; a change is seen by all other
// users at once.
WeaponTables& GetWeaponTables() { return tables; }

// Turns four levels and three phase times into a start value and a rate for each phase. Each phase
// starts at the level where the one before ends, so the curve has no jumps.
void SetLevelRamps(float t0, float t1, float t2, float l0, float l1, float l2, float l3, float* value0,
                   float* rate0, float* value1, float* rate1, float* value2, float* rate2) {
  // A zero time gives a rate of 0 in place of a division by zero. From 0.1 to 0.125 over 1.25 the
  // rate is 0.02.
  const auto rate = [](float from, float to, float t) { return from == to || t == 0.0f ? 0.0f : (to - from) / t; };
  *value0 = l0;
  *rate0 = rate(l0, l1, t0);
  *value1 = l1;
  *rate1 = rate(l1, l2, t1);
  *value2 = l2;
  *rate2 = rate(l2, l3, t2);
}

// The charge rows the second fire and the seeking weapon share but for
// their cooldowns, rises, speed and looks.
void SetChargedRayRows(RayGroup* g, const float (&cooldown)[kChargeRows], const float (&damageRise)[kChargeRows],
                       const float (&cooldownRise)[kChargeRows], float speed,
                       const char* const (&looks)[kChargeRows]) {
  constexpr float kPhase[kChargeRows] = {0.75f, 1.25f, 2.0f};
  constexpr float kDamage[kChargeRows] = {50.0f, 99.0f, 400.0f};
  constexpr float kSplash[kChargeRows] = {0.0f, 0.0f, 5.0f};
  for (int r = 0; r < kChargeRows; ++r) {
    RayRow& row = g->rows[static_cast<size_t>(r)];
    row.phaseTime = kPhase[r];
    row.damageBase = kDamage[r];
    // Dividing by the phase time makes the full rise arrive exactly at the end of the phase: 301 /
    // 1.25 = 240.8 per second for the middle row, and 240.8 * 1.25 added to 99 gives 400.
    row.damageRate = damageRise[r] / kPhase[r];
    row.cooldownBase = cooldown[r];
    row.cooldownRate = cooldownRise[r] / kPhase[r];
    row.speedBase = speed;
    // Charging does not change the speed of these shots.
    row.speedRate = 0.0f;
    row.splashRadius = kSplash[r];
    SetName(&row.lookName, looks[r]);
    // The rows take three consecutive sounds, 14, 15 and 16, the same ones the strike rows use.
    row.firingSound = 14 + r;
    row.spare = 3;
  }
}

void SetSecondFireDefaults(RayGroup* g) {
  constexpr float kCooldown[kChargeRows] = {0.05f, 0.1f, 0.125f};
  SetChargedRayRows(g, kCooldown, kSecondDamageRise, kSecondCooldownRise, 350.0f, kSecondLooks);
  // At the default speed of 350 this lifetime lets a straight shot cover 1050 units.
  g->lifetime = 3.0f;
  g->lookSize = 3.0f;
  SetName(&g->impactEffect, kImpactSpark);
  g->impactValue = 3.7f;
  SetName(&g->trailName, kTrailPuff);
  g->trailSize = 1.0f;
  // The table file has no fan angle for this group, so loading leaves the 0 set here.
  g->fanAngle = 0.0f;
}

// Shares phases, damage bases and splash with the second fire, but has longer cooldowns, a lower
// speed and a fan angle. Its cooldown rows also join: 0.1, 0.15, 0.2, ending at 0.25.
void SetSeekingWeaponDefaults(RayGroup* g) {
  constexpr float kCooldown[kChargeRows] = {0.1f, 0.15f, 0.2f};
  SetChargedRayRows(g, kCooldown, kSeekingDamageRise, kSeekingCooldownRise, 250.0f, kSeekingLooks);
  g->lifetime = 3.0f;
  g->lookSize = 3.0f;
  SetName(&g->impactEffect, kImpactSpark);
  g->impactValue = 3.7f;
  SetName(&g->trailName, "+");
  g->trailSize = 0.0f;
  g->fanAngle = 30.0f;
}

void SetScaledWeaponDefaults(ScaledGroup* g) {
  constexpr float kDamage[kChargeRows] = {900.0f, 1100.0f, 1300.0f};
  constexpr float kCooldown[kChargeRows] = {0.4f, 0.5f, 1.0f};
  constexpr float kSpeed[kChargeRows] = {250.0f, 260.0f, 275.0f};
  for (int r = 0; r < kChargeRows; ++r) {
    ScaledRow& row = g->rows[static_cast<size_t>(r)];
    // All three rows last equally long, so the rates below are equal too: 200 / 2 = 100 damage,
    // 0.05 cooldown and 5 speed per second.
    row.phaseTime = 2.0f;
    row.damageBase = kDamage[r];
    row.damageRate = kScaledDamageRise / row.phaseTime;
    row.cooldownBase = kCooldown[r];
    row.cooldownRate = kScaledCooldownRise / row.phaseTime;
    row.speedBase = kSpeed[r];
    row.speedRate = kScaledSpeedRise / row.phaseTime;
    SetName(&row.lookName, kScaledLook);
    row.firingSound = 18;
    row.impactSound = 3;
  }
  g->lifetime = 10.0f;
  g->lookSize = 3.0f;
  SetName(&g->impactEffect, kImpactHeavy);
  g->impactValue = 8.0f;
  SetName(&g->trailName, "+");
  g->trailSize = 1.0f;
}

// Fills the shared tables in place and ends by resolving the beam texture. It must run before
// LoadWeaponTables, which keeps the present value wherever the stream offers none it accepts.
void SetDefaultWeaponTables() {
  WeaponTables& t = tables;
  t.zoomLimit = kDefaultZoomLimit;
  constexpr float kStrikePhase[kChargeRows] = {1.0f, 1.25f, 2.0f};
  constexpr float kStrikeDamage[kChargeRows] = {150.0f, 300.0f, 600.0f};
  // Strike rates are given per second, not as rises, yet they join the rows as well: 150 + 150 * 1
  // = 300, 300 + 240 * 1.25 = 600, and the last row ends at 600 + 150 * 2 = 900.
  constexpr float kStrikeRate[kChargeRows] = {150.0f, 240.0f, 150.0f};
  for (int r = 0; r < kChargeRows; ++r) {
    StrikeRow& row = t.strike[static_cast<size_t>(r)];
    row.phaseTime = kStrikePhase[r];
    row.damageBase = kStrikeDamage[r];
    row.damageRate = kStrikeRate[r];
    row.firingSound = 14 + r;
    row.impactSound = 3;
  }
  // The times repeat kStrikePhase and must follow it if it changes. The resulting cooldown rates
  // are 0.05, 0.02 and 0.0125.
  SetLevelRamps(1.0f, 1.25f, 2.0f, 0.05f, 0.1f, 0.125f, 0.15f, &t.strike[0].cooldownBase, &t.strike[0].cooldownRate,
                &t.strike[1].cooldownBase, &t.strike[1].cooldownRate, &t.strike[2].cooldownBase,
                &t.strike[2].cooldownRate);
  SetSecondFireDefaults(&t.second);
  SetSeekingWeaponDefaults(&t.seeking);
  // Starting from a fresh group drops whatever an earlier load left in fields that are not
  // assigned below.
  t.scatter = ScatterGroup{};
  t.scatter.damage = 50.0f;
  t.scatter.speed = 500.0f;
  t.scatter.interval = 0.05f;
  t.scatter.lifetime = 0.2f;
  SetName(&t.scatter.beamTexture, kBeamTextureName);
  SetName(&t.scatter.impactEffect, kScatterImpact);
  t.scatter.impactValue = 0.0f;
  t.scatter.firingSound = 3;
  t.scatter.impactSound = -1;
  SetScaledWeaponDefaults(&t.scaled);
  // The two guided entries differ only in speed and splash radius: the first is faster and has the
  // wider blast.
  constexpr float kGuidedSpeed[2] = {400.0f, 200.0f};
  constexpr float kGuidedSplash[2] = {75.0f, 30.0f};
  for (int i = 0; i < 2; ++i) {
    GuidedGroup& g = t.guided[i];
    g.phaseTimes = {0.5f, 0.5f};
    g.damage = 500.0f;
    g.speed = kGuidedSpeed[i];
    g.cooldown = 0.5f;
    g.splashRadius = kGuidedSplash[i];
    g.lifetime = 10.0f;
    GuidedLook& l = t.guidedLook[i];
    l.firingSound = 17;
    l.impactSound = 3;
    SetName(&l.lookName, kMissileLook);
    l.lookSize = 3.0f;
    SetName(&l.impactEffect, kExplosionEffect);
    l.impactValue = 30.0f;
    SetName(&l.trailName, kTrailPuff);
    l.trailSpacing = 2.0f;
  }
  SetExplosiveDefaults(&t.thrown, 500.0f, 20.0f, "grenade", 1.0f, 20.0f);
  SetExplosiveDefaults(&t.placed, 500.0f, 10.0f, "charge", 0.5f, 9.0f);
  SetExplosiveDefaults(&t.cluster.main, 20.0f, 5.0f, "cluster", 1.0f, 4.0f);
  // Has to follow the call above, which sets the slot to 0. The value equals the fragment count,
  // as it also does after a load.
  t.cluster.main.countSlot = 40;
  SetExplosiveDefaults(&t.cluster.fragment, 20.0f, 5.0f, "frag", 1.0f, 2.0f);
  t.cluster.fragmentCount = 40;
  // Comes last because the texture is looked up by the name stored in the scatter group above.
  ResolveBeamTexture();
}

// Expects the stream just past the zoom limit, which LoadWeaponTableFileAt reads itself. The
// values go straight into the live tables, so a read that breaks off keeps what was accepted
// before the break.
int LoadWeaponTables(core::Stream& s) {
  // Older data holds no groups, so nothing more is read and the present tables stand. This counts
  // as success unless the stream had already failed.
  if (s.Version() < kWeaponTableGroupsVersion) return s.Failed() ? 0 : 1;
  TableReader r(s);
  WeaponTables& t = tables;
  for (StrikeRow& row : t.strike) {
    r.Positive(&row.phaseTime, "phase time");
    r.AnyFloat(&row.damageBase, "damage base");
    r.AnyFloat(&row.damageRate, "damage rate");
    r.NonNegative(&row.cooldownBase, "cooldown base");
    r.NonNegative(&row.cooldownRate, "cooldown rate");
    r.Sound(&row.firingSound, "firing sound");
    r.Sound(&row.impactSound, "impact sound");
  }
  ReadRayGroup(r, &t.second, false);
  ReadRayGroup(r, &t.seeking, true);
  r.AnyFloat(&t.scatter.damage, "scatter damage");
  r.NonNegative(&t.scatter.speed, "scatter speed");
  // An interval of 0 would fire without end while all weapons are given.
  r.Positive(&t.scatter.interval, "shot interval");
  r.NonNegative(&t.scatter.lifetime, "scatter lifetime");
  r.Name(&t.scatter.beamTexture, "beam texture");
  r.Name(&t.scatter.impactEffect, "scatter impact effect");
  r.AnyFloat(&t.scatter.impactValue, "scatter impact value");
  for (ScaledRow& row : t.scaled.rows) {
    r.Positive(&row.phaseTime, "phase time");
    r.AnyFloat(&row.damageBase, "damage base");
    r.AnyFloat(&row.damageRate, "damage rate");
    r.NonNegative(&row.cooldownBase, "cooldown base");
    r.NonNegative(&row.cooldownRate, "cooldown rate");
    r.NonNegative(&row.speedBase, "speed base");
    r.NonNegative(&row.speedRate, "speed rate");
    r.Name(&row.lookName, "look name");
    r.Sound(&row.firingSound, "firing sound");
    r.Sound(&row.impactSound, "impact sound");
  }
  r.NonNegative(&t.scaled.lifetime, "lifetime");
  r.Positive(&t.scaled.lookSize, "look size");
  r.Name(&t.scaled.impactEffect, "impact effect");
  r.AnyFloat(&t.scaled.impactValue, "impact value");
  r.Name(&t.scaled.trailName, "trail name");
  r.NonNegative(&t.scaled.trailSize, "trail size");
  // The file interleaves the two arrays: values and look of entry 0, then values and look of entry
  // 1. Two separate loops would read them in the wrong order.
  for (int i = 0; i < 2; ++i) {
    GuidedGroup& g = t.guided[i];
    r.Positive(&g.phaseTimes[0], "phase time");
    r.Positive(&g.phaseTimes[1], "phase time");
    r.AnyFloat(&g.damage, "guided damage");
    r.NonNegative(&g.speed, "guided speed");
    r.NonNegative(&g.cooldown, "guided cooldown");
    r.NonNegative(&g.splashRadius, "guided splash radius");
    r.NonNegative(&g.lifetime, "guided lifetime");
    GuidedLook& l = t.guidedLook[i];
    r.Sound(&l.firingSound, "firing sound");
    r.Sound(&l.impactSound, "impact sound");
    r.Name(&l.lookName, "look name");
    r.Positive(&l.lookSize, "look size");
    r.Name(&l.impactEffect, "impact effect");
    r.AnyFloat(&l.impactValue, "impact value");
    r.Name(&l.trailName, "trail name");
    r.NonNegative(&l.trailSpacing, "trail spacing");
  }
  ReadExplosive(r, &t.thrown, false);
  ReadExplosive(r, &t.placed, false);
  // The slot integer has to be read to keep the position right, but its value does not last: the
  // fragment count replaces it below.
  ReadExplosive(r, &t.cluster.main, true);
  // Read field by field because the fragment count stands in the middle of this group, where
  // ReadExplosive has no place for it.
  ExplosiveValues& f = t.cluster.fragment;
  r.AnyFloat(&f.damage, "fragment damage");
  r.NonNegative(&f.blastRadius, "fragment blast radius");
  r.Sound(&f.soundCue, "fragment sound cue");
  // Each fragment becomes an explosive of its own.
  r.Int(&t.cluster.fragmentCount, "fragment count", 0, kMaxFragmentCount);
  r.Name(&f.lookName, "fragment look");
  r.Positive(&f.size, "fragment size");
  r.Name(&f.effectName, "fragment effect");
  r.NonNegative(&f.strength, "fragment strength");
  // The first int slot of the group holds the fragment count once read.
  t.cluster.main.countSlot = t.cluster.fragmentCount;
  // Only a stream failure gives 0. Refused values are logged and keep their former setting, and
  // the load still counts as good.
  return s.Failed() ? 0 : 1;
}

// Writes the layout that LoadWeaponTableFileAt reads, zoom limit first and then the groups. It
// takes its tables as an argument, so a set other than the live one can be saved.
bool SaveWeaponTables(core::Stream& s, const WeaponTables& t) {
  s.WriteFloat(t.zoomLimit);
  for (const StrikeRow& row : t.strike) {
    s.WriteFloat(row.phaseTime);
    s.WriteFloat(row.damageBase);
    s.WriteFloat(row.damageRate);
    s.WriteFloat(row.cooldownBase);
    s.WriteFloat(row.cooldownRate);
    s.WriteInt(row.firingSound);
    s.WriteInt(row.impactSound);
  }
  WriteRayGroup(s, t.second, false);
  WriteRayGroup(s, t.seeking, true);
  s.WriteFloat(t.scatter.damage);
  s.WriteFloat(t.scatter.speed);
  s.WriteFloat(t.scatter.interval);
  s.WriteFloat(t.scatter.lifetime);
  WriteName(s, t.scatter.beamTexture);
  WriteName(s, t.scatter.impactEffect);
  s.WriteFloat(t.scatter.impactValue);
  for (const ScaledRow& row : t.scaled.rows) {
    s.WriteFloat(row.phaseTime);
    s.WriteFloat(row.damageBase);
    s.WriteFloat(row.damageRate);
    s.WriteFloat(row.cooldownBase);
    s.WriteFloat(row.cooldownRate);
    s.WriteFloat(row.speedBase);
    s.WriteFloat(row.speedRate);
    WriteName(s, row.lookName);
    s.WriteInt(row.firingSound);
    s.WriteInt(row.impactSound);
  }
  s.WriteFloat(t.scaled.lifetime);
  s.WriteFloat(t.scaled.lookSize);
  WriteName(s, t.scaled.impactEffect);
  s.WriteFloat(t.scaled.impactValue);
  WriteName(s, t.scaled.trailName);
  s.WriteFloat(t.scaled.trailSize);
  // Values and look alternate for each entry, as the loader expects.
  for (int i = 0; i < 2; ++i) {
    const GuidedGroup& g = t.guided[i];
    s.WriteFloat(g.phaseTimes[0]);
    s.WriteFloat(g.phaseTimes[1]);
    s.WriteFloat(g.damage);
    s.WriteFloat(g.speed);
    s.WriteFloat(g.cooldown);
    s.WriteFloat(g.splashRadius);
    s.WriteFloat(g.lifetime);
    const GuidedLook& l = t.guidedLook[i];
    s.WriteInt(l.firingSound);
    s.WriteInt(l.impactSound);
    WriteName(s, l.lookName);
    s.WriteFloat(l.lookSize);
    WriteName(s, l.impactEffect);
    s.WriteFloat(l.impactValue);
    WriteName(s, l.trailName);
    s.WriteFloat(l.trailSpacing);
  }
  WriteExplosive(s, t.thrown, false);
  WriteExplosive(s, t.placed, false);
  WriteExplosive(s, t.cluster.main, true);
  // Written out by hand for the same reason as in the loader: the fragment count goes between the
  // sound cue and the look name.
  const ExplosiveValues& f = t.cluster.fragment;
  s.WriteFloat(f.damage);
  s.WriteFloat(f.blastRadius);
  s.WriteInt(f.soundCue);
  s.WriteInt(t.cluster.fragmentCount);
  WriteName(s, f.lookName);
  s.WriteFloat(f.size);
  WriteName(s, f.effectName);
  return s.WriteFloat(f.strength);
}

// Returns 0 only when an existing file cannot be opened or its reading fails; a null path or a
// missing file gives 1 with the defaults in place.
int LoadWeaponTableFileAt(const char* path) {
  // Runs before any check so that every way out leaves filled tables, and so that values from an
  // earlier load do not linger.
  SetDefaultWeaponTables();
  if (!path || !core::FileExists(path)) return 1;
  core::Stream s;
  if (!s.OpenRead(path)) {
    core::Log(core::Channel::kPlayer, core::Level::kError, "weapon table %s: refused, the defaults stay", path);
    return 0;
  }
  TableReader r(s);
  // Both ends are excluded: 0 and 180 are refused and the default limit is kept.
  r.Float(&tables.zoomLimit, "zoom limit", [](float v) { return v > 0.0f && v < 180.0f; });
  // The result can be dropped because the stream's failure state is asked for next, and that also
  // covers the zoom limit read above.
  LoadWeaponTables(s);
  // Taken before Close so that the answer does not depend on what closing does to the stream's
  // state.
  const bool failed = s.Failed();
  s.Close();
  if (failed) core::Log(core::Channel::kPlayer, core::Level::kError, "weapon table %s: read failed", path);
  return failed ? 0 : 1;
}

int LoadWeaponTableFile() { return LoadWeaponTableFileAt(kWeaponTableFileName); }

// The pointer is lent without a new reference and may be null; it must not be used after
// ReleaseBeamTexture.
void* GetBeamTexture() { return beamTexture; }

void ReleaseBeamTexture() {
  if (beamTexture) beamTexture->Release();
  // Clearing the pointer lets a later SetDefaultWeaponTables look the texture up anew instead of
  // using the released one.
  beamTexture = nullptr;
  render::SetWeaponBeamTexture(nullptr);
}

// The returned reference is to static data and stays valid for the rest of the run.
const core::Vec3& MuzzleOffset(Stance stance, int weapon) {
  static const core::Vec3 kStanding[kWeaponCount] = {
      {30, 8, 1}, {1, 1.3f, 1}, {1, 1.3f, 1}, {-0.75f, 0, 2.5f}, {-0.75f, 0, 2.5f}, {0, 0, 2}, {0, 0, 2},
      {0, 0, 0},  {0, 0, 0},    {0, 0, 0}};
  static const core::Vec3 kCrouched[kWeaponCount] = {
      {30, 8, 0.5f}, {1, 1, 0.5f}, {0, 0, 0.5f}, {-0.75f, 0, 1.5f}, {0.75f, 0, 1.5f}, {0, 0, 1}, {0, 0, 1},
      {0, 0, 0},     {0, 0, 0},    {0, 0, 0}};
  static const core::Vec3 kSwimming[kWeaponCount] = {{30, 10, 0}, {1, 2, 0}, {1, 2, 0}, {-1, 2, 0}, {1, 2, 0},
                                                     {0, 0, 1},   {0, 0, 1}, {0, 0, 0}, {0, 0, 0},  {0, 0, 0}};
  // An unknown weapon is sent to the last row, which is zero in all three tables, so it gets no
  // offset and never reads past an array.
  if (weapon < 0 || weapon >= kWeaponCount) weapon = kWeaponCount - 1;
  switch (stance) {
    case Stance::kCrouched: return kCrouched[weapon];
    case Stance::kSwimming: return kSwimming[weapon];
    default: return kStanding[weapon];
  }
}

int32_t AmmoCap(int type) {
  // Type 1 feeds the fast scatter weapon; its cap of 1000 is where the
  // display's 999 limit shows.
  static constexpr int32_t kCaps[kAmmoTypeCount] = {400, 1000, 50, 50, 50, 10, 10, 10};
  // An unknown type has a cap of 0. That includes the -1 which WeaponAmmoType gives for a weapon
  // without ammunition.
  return type >= 0 && type < kAmmoTypeCount ? kCaps[type] : 0;
}

int32_t WeaponAmmoType(int weapon) {
  // Weapons 1 and 2 draw on the same type 0. Weapons 7 to 9 run backwards through types 7 to 5, so
  // a type must be looked up here and not worked out from the weapon's number.
  static constexpr int32_t kTypes[kWeaponCount] = {-1, 0, 0, 1, 2, 3, 4, 7, 6, 5};
  // Weapon 0 and an index out of range both give -1, so the result alone cannot tell them apart.
  return weapon >= 0 && weapon < kWeaponCount ? kTypes[weapon] : -1;
}

}  // namespace player
