// Explosives: the kinds' values, the bounce of the sweep, the detonation
// checks (proximity and its arming, the owner rule, fuse, remote arming, the
// placed charge's button and pick-up), the detonation (effects, area damage,
// fragments and their cap, shakes), the looks and the records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "net/message_bytes.h"
#include "net/object_records.h"
#include "player/explosive.h"
#include "player/player.h"
#include "render/sprite_object.h"
#include "world/world_update.h"
#include "world/zone_net.h"
#include "weapon_fixture.h"

namespace weapontest {
namespace {

using player::Explosive;

struct Shake {
  float strength;
  Vec3 at;
  float radius;
};
// Both area services take the same arguments, so kind records which of the two was called. A test
// can then tell a charge that spreads an area effect from one that deals plain area damage.
struct Area {
  std::string kind;  // "effect" or "damage"
  core::PersistentObject* instigator;
  float damage;
  float radius;
};
// One record type serves three services. For "burst" the name holds the pieces argument, and for
// "standard" it stays empty because that service is given no name.
struct Blast {
  std::string kind;  // "effect", "burst", "standard"
  std::string name;
  float strength;
  int32_t cue;
};
struct ExplosiveRecords {
  std::vector<Shake> shakes;
  std::vector<Area> areas;
  std::vector<Blast> blasts;
};
// Global because the recording lambdas capture nothing. SetUp empties it, and tests that loop over
// cases empty it again wherever they count entries, or the blasts of an earlier case would be
// counted too.
ExplosiveRecords xr;

class ExplosiveTest : public WeaponWorldTest {
 protected:
  // The two sets must be registered before a test makes a charge: a look without a set gives a
  // charge that never joins the zone, and Make then returns null.
  void SetUp() override {
    WeaponWorldTest::SetUp();
    xr = ExplosiveRecords{};
    AddSet("bomb");
    AddSet("frag");
    player::ExplosiveServices s;
    s.shake = [](float strength, const Vec3& at, float radius) { xr.shakes.push_back({strength, at, radius}); };
    s.areaEffect = [](world::Zone*, core::PersistentObject* who, const Vec3&, float damage, float radius) {
      xr.areas.push_back({"effect", who, damage, radius});
    };
    s.areaDamage = [](world::Zone*, core::PersistentObject* who, const Vec3&, float damage, float radius) {
      xr.areas.push_back({"damage", who, damage, radius});
    };
    s.effect = [](world::Zone*, float strength, const Vec3&, int32_t cue, const char* name) {
      xr.blasts.push_back({"effect", name, strength, cue});
    };
    s.burst = [](world::Zone*, float strength, const Vec3&, int32_t cue, const char* pieces, const char*) {
      xr.blasts.push_back({"burst", pieces, strength, cue});
    };
    s.standard = [](world::Zone*, float strength, const Vec3&, int32_t cue) {
      xr.blasts.push_back({"standard", "", strength, cue});
    };
    player::SetExplosiveServices(s);
    // Finds the weapon set of a charge's owner. The class check has to come before the cast, since
    // owners here are also plain targets, for which the answer is null.
    player::SetWeaponSetLookup([](core::PersistentObject* o) -> player::WeaponSet* {
      return core::ClassRegistry::IsKindOf(o, player::kPlayerClassId) ? &static_cast<player::Player*>(o)->Weapons()
                                                                       : nullptr;
    });
  }
  // The lookup and the services are global, so they are reset before the base takes its world
  // down. Otherwise they would stay in place for the next test.
  void TearDown() override {
    player::SetWeaponSetLookup(nullptr);
    player::ResetExplosiveServices();
    WeaponWorldTest::TearDown();
  }

  // Makes a charge with damage 40, blast radius 12, effect strength 2 and cue 9, the numbers the
  // detonation tests expect back. The zone owns what joined, so callers never delete the result,
  // and they must check it for null.
  Explosive* Make(int32_t kind, const Vec3& at, const Vec3* direction, float speed, core::PersistentObject* owner,
                  const char* look = "bomb", const char* effect = "boom", int32_t number = 1) {
    auto* e = new Explosive(number, kind, at, direction, speed, 40.0f, 12.0f, look, 1.0f, effect, 2.0f, 9, owner,
                            Zone());
    // One that never joined sits in the removed list, which frees it.
    return e->Alive() ? e : nullptr;
  }
  // Every explosive the zone took.
  static std::vector<Explosive*> Explosives() {
    // Built from the record of additions, in the order of joining. Charges that have since
    // detonated are still listed, so a caller that updates them must check Alive first.
    std::vector<Explosive*> out;
    for (world::PlacedObject* o : records.added) {
      if (core::ClassRegistry::IsKindOf(o, player::kExplosiveClassId)) out.push_back(static_cast<Explosive*>(o));
    }
    return out;
  }
  // Runs every live explosive for the given time; returns the seconds at
  // which the first detonation happened (-1: none).
  static float Run(float seconds, float dt = 0.05f) {
    // Needs an empty xr.shakes at the start, because the first shake is taken as the sign of a
    // detonation. With an old entry left in, the first tick would be reported.
    float first = -1.0f;
    for (float t = 0.0f; t < seconds; t += dt) {
      // Explosives() hands back a fresh copy each tick, so fragments born during the loop do not
      // disturb it. They get their first update in the next tick.
      for (Explosive* e : Explosives()) {
        if (e->Alive()) e->Update(static_cast<int32_t>(dt * 1000), dt);
      }
      // The time reported is the end of the tick: a charge that goes off in the fifth tick of 0.05
      // s gives 0.25.
      if (first < 0.0f && !xr.shakes.empty()) first = t + dt;
    }
    return first;
  }
  // The usual owner. It stands 300 units from the middle, far outside the largest proximity radius
  // of 8, so it sets nothing off unless a test moves it.
  std::unique_ptr<Target> creature_ = std::make_unique<Target>(Vec3(-300, 0, 10), 2.0f);
};

TEST_F(ExplosiveTest, EachKindSetsItsValues) {
  struct Case {
    int32_t kind;
    // A bit mask: 15 is the four lowest bits, 11 leaves out the 4, and 23 has the 16 in place of
    // the 8. Remote arming, tested further down, clears the lowest three.
    int32_t flags;
    float arming;
    // A negative entry marks the kind whose fuse is drawn at random. The loop then checks a range
    // instead of one value.
    float fuse;
    bool gravity;
    float drag;
    float blinkOff, blinkOn;
    bool ignoresOwner;
    // Two thirds of the blast radius, so 0.6666 * 12 is about 8. Kind 5 has a fixed radius of 1
    // instead, whatever its blast radius.
    float proximity;
  } cases[] = {
      {0, 15, 1.0f, 60.0f, true, 0.0f, 0.0f, 0.0f, false, 0.6666f * 12.0f},
      {1, 0, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, false, 0.6666f * 12.0f},
      {2, 11, 0.0f, 0.25f, true, 0.0f, 0.0f, 0.0f, false, 0.6666f * 12.0f},
      {3, 11, 0.0f, -1.0f, false, 30.0f, 0.9f, 0.1f, true, 0.6666f * 12.0f},
      {4, 23, 1.0f, 60.0f, true, 0.0f, 0.0f, 0.0f, false, 0.6666f * 12.0f},
      {5, 15, 0.0f, 60.0f, true, 0.0f, 0.0f, 0.0f, true, 1.0f},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    Explosive* e = Make(c.kind, Vec3(0, 0, 20), &up, 0.0f, creature_.get());
    ASSERT_NE(e, nullptr) << c.kind;
    EXPECT_EQ(e->BehaviourFlags(), c.flags) << c.kind;
    EXPECT_FLOAT_EQ(e->ArmingTime(), c.arming) << c.kind;
    if (c.fuse >= 0.0f) {
      EXPECT_FLOAT_EQ(e->FuseTime(), c.fuse) << c.kind;
    } else {
      EXPECT_GE(e->FuseTime(), 30.0f) << "30 + r^2, r within 0..1.4";
      EXPECT_LE(e->FuseTime(), 31.96f + 1e-4f);
    }
    EXPECT_EQ(e->Gravity(), c.gravity) << c.kind << (c.kind == 1 ? ": placed on a surface" : "");
    EXPECT_FLOAT_EQ(e->Drag(), c.drag) << c.kind;
    EXPECT_FLOAT_EQ(e->BlinkOff(), c.blinkOff) << c.kind;
    EXPECT_FLOAT_EQ(e->BlinkOn(), c.blinkOn) << c.kind;
    EXPECT_EQ(e->IgnoresOwner(), c.ignoresOwner) << c.kind;
    EXPECT_FLOAT_EQ(e->ProximityRadius(), c.proximity) << c.kind;
    EXPECT_FLOAT_EQ(e->Speed(), 0.0f);
  }
  // For kind 1 the direction is the normal of the surface it sticks to, and a null pointer means
  // there is none. The same kind had gravity off in the loop above, where a direction was given.
  Explosive* loose = Make(1, Vec3(0, 0, 20), nullptr, 0.0f, creature_.get());
  ASSERT_NE(loose, nullptr);
  EXPECT_TRUE(loose->Gravity()) << "a charge placed without a surface falls";
}

TEST_F(ExplosiveTest, AWallBouncesTheChargeBackSlower) {
  struct Case {
    float speed;
    float startX;
    float dt;
    // Speed after the bounce: take off 5, divide by 8, take the root, multiply by 8. From 100 that
    // is 95, 11.875, 3.446 and 27.57. A speed of 4 is below the 5 taken off, so that charge stops
    // instead of giving the root of a negative number.
    float after;
  } cases[] = {
      {100.0f, 95.0f, 0.1f, std::sqrt((100.0f - 5.0f) * 0.125f) * 8.0f},
      {4.0f, 98.0f, 1.0f, 0.0f},
  };
  const Vec3 east(1, 0, 0);
  for (const Case& c : cases) {
    // Both steps would cross the wall at x = 100 if nothing stopped them: 95 + 100 * 0.1 is 105,
    // and 98 + 4 * 1 is 102.
    Explosive* e = Make(0, Vec3(c.startX, 0, 50), &east, c.speed, creature_.get());
    ASSERT_NE(e, nullptr);
    (void)e->AdvanceBy(c.dt);
    EXPECT_NEAR(e->Speed(), c.after, 0.01f) << c.speed;
    EXPECT_LE(e->Position().x, 99.5f + 1e-3f) << c.speed << ": never through the wall";
    // A charge that stopped has no flight direction worth checking.
    if (c.after > 0.0f) {
      EXPECT_LT(e->Direction().x, 0.0f) << "reflected";
    }
    EXPECT_FALSE(e->Detonated()) << "unarmed: a contact does not set it off";
  }
  // Pins the table's formula to a plain number, so that a slip in the formula itself shows up.
  EXPECT_NEAR(cases[0].after, 27.57f, 0.01f);
}

TEST_F(ExplosiveTest, AThrownChargeIsDeafToProximityForItsFirstSecond) {
  // Both in the air beside a target; a burst fragment has the same checks
  // but no arming time.
  struct Case {
    int32_t kind;
    // 0.95 s ends just short of the one second arming time of kind 0. Kind 5 has an arming time of
    // zero and gets only 0.1 s, about two ticks.
    float until;
    bool goesOff;
  } cases[] = {{0, 0.95f, false}, {5, 0.1f, true}};
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    xr = ExplosiveRecords{};
    // At 1.4 units the target is well within the radius of 8 that kind 0 has, so only the arming
    // time can keep that charge quiet.
    Target near(Vec3(1.4f, 0, 100), 1.0f);
    Explosive* e = Make(c.kind, Vec3(0, 0, 100), &up, 0.0f, creature_.get());
    ASSERT_NE(e, nullptr);
    // Both kinds start from the same timer value, so the timer cannot explain why one goes off and
    // the other does not.
    e->SetProximityTimer(0.99f);
    for (float t = 0.0f; t < c.until; t += 0.05f) e->Update(50, 0.05f);
    EXPECT_EQ(e->Detonated(), c.goesOff) << c.kind;
    if (c.goesOff) {
      ASSERT_EQ(xr.areas.size(), 1u);
      EXPECT_EQ(xr.areas[0].kind, "damage");
      EXPECT_EQ(xr.areas[0].instigator, creature_.get()) << "a burst fragment names its owner";
    }
    // A detonated charge leaves the world on the update after its blast, so this one takes the
    // fragment out while its target still exists.
    e->Update(10, 0.01f);
  }
}

// Only the owner is ever near the charge, one unit above it, while the other candidate waits some
// 300 units away. A detonation can therefore come only from the owner.
TEST_F(ExplosiveTest, OnlyAPlayersOwnChargeTriggersOnItsOwner) {
  auto avatar = std::make_unique<player::Player>(false);
  struct Case {
    const char* name;
    bool playerOwns;
    bool goesOff;
  } cases[] = {
      {"the player's own", true, true},
      {"the creature's own", false, false},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    xr = ExplosiveRecords{};
    // The owner stands over the charge, the other one far away.
    avatar->Place(c.playerOwns ? Vec3(0, 0, 101) : Vec3(-300, 50, 1.5f), 0.0f, 0.0f);
    creature_->SetPosition(c.playerOwns ? Vec3(-300, 0, 10) : Vec3(0, 0, 101));
    // The two casts give both branches the same pointer type, which the conditional operator
    // needs.
    core::PersistentObject* owner = c.playerOwns ? static_cast<core::PersistentObject*>(avatar.get())
                                                 : static_cast<core::PersistentObject*>(creature_.get());
    // A cluster fragment: no gravity, no contact, armed from the start.
    Explosive* e = Make(3, Vec3(0, 0, 100), &up, 0.0f, owner);
    ASSERT_NE(e, nullptr) << c.name;
    // Three seconds is a tenth of the shortest fuse this kind can draw, 30 s, so the fuse cannot
    // be what sets the charge off.
    for (float t = 0.0f; t < 3.0f; t += 0.05f) e->Update(50, 0.05f);
    EXPECT_EQ(e->Detonated(), c.goesOff) << c.name;
    // Removes the charge that went off, so that it is out of the world when the second case puts
    // its own at the same place.
    e->Update(50, 0.05f);
  }
  creature_->SetPosition(Vec3(-300, 0, 10));
}

TEST_F(ExplosiveTest, AClusterScattersBlinkingFragmentsThatRestAndGoOffLate) {
  const Vec3 up(0, 0, 1);
  Explosive* e = Make(2, Vec3(0, 0, 60), &up, 0.0f, creature_.get(), "bomb", "+");
  ASSERT_NE(e, nullptr);
  // Asks for 40 fragments with the look "frag". It has to be called before the fuse runs out,
  // since the fragments are made during the detonation.
  e->SetDetonation(40, 5.0f, 3.0f, "frag", 0.5f, "spark", 1.0f, 7);
  // Eight ticks of 0.05 s. The fuse of 0.25 s ends with the fifth, which leaves three ticks for
  // the new fragments, and the tolerance below allows for one tick.
  const float t = Run(0.4f);
  EXPECT_NEAR(t, 0.25f, 0.051f) << "the fuse of a quarter second";
  ASSERT_EQ(xr.blasts.size(), 1u);
  EXPECT_EQ(xr.blasts[0].kind, "standard");
  EXPECT_FLOAT_EQ(xr.blasts[0].strength, 12.0f) << "'+' is the standard explosion at the blast radius";
  EXPECT_EQ(xr.blasts[0].cue, -1) << "a cluster's standard explosion is silent";
  EXPECT_EQ(xr.areas[0].kind, "damage");
  EXPECT_EQ(xr.areas[0].instigator, nullptr);
  EXPECT_FLOAT_EQ(xr.shakes[0].strength, 0.15f);
  std::vector<Explosive*> fragments;
  for (Explosive* x : Explosives()) {
    if (x->Kind() == 3) fragments.push_back(x);
  }
  ASSERT_EQ(fragments.size(), 40u);
  // Drag takes 30 units of speed off per second, 1.5 per tick. The slowest fragment starts at 20
  // and may have lost 4.5 by now, so 15.5 is the lower limit.
  for (Explosive* f : fragments) {
    EXPECT_FLOAT_EQ(f->BlinkOn(), 0.1f);
    EXPECT_FLOAT_EQ(f->BlinkOff(), 0.9f);
    EXPECT_EQ(f->Number(), -1);
    EXPECT_EQ(f->Owner(), creature_.get());
    // Made at 20..30, three ticks of drag behind.
    EXPECT_GE(f->Speed(), 20.0f - 3 * 30.0f * 0.05f - 1e-3f);
    EXPECT_LE(f->Speed(), 30.0f);
  }
  // Forgets the cluster's own blast, so that any shake from here on must come from a fragment.
  xr = ExplosiveRecords{};
  // The fastest fragment starts at 30 and loses 30 per second, so it rests after one second. Two
  // seconds leave room to spare.
  Run(2.0f, 0.1f);
  for (Explosive* f : fragments) EXPECT_FLOAT_EQ(f->Speed(), 0.0f) << "drag 30 stops them";
  EXPECT_TRUE(xr.shakes.empty()) << "siblings leave each other alone";
  // The fragments are now 0.15 + 2 s old, and this brings them to about 29.65 s, just under the
  // shortest fuse of 30 s.
  Run(27.5f, 0.1f);
  EXPECT_TRUE(xr.shakes.empty()) << "nothing before 30 s";
  // Takes the age to about 32.15 s, past the longest fuse of 31.96 s. Each fragment gives one
  // shake, so 40 shakes mean that none was left over.
  Run(2.5f, 0.1f);
  EXPECT_EQ(xr.shakes.size(), 40u) << "every fragment off between 30 and 32 s";
}

TEST_F(ExplosiveTest, FragmentsJoinTheZoneWhileItsMembersAreUpdated) {
  // The zone's own membership and update walk.
  player::ProjectileServices ps = player::GetProjectileServices();
  // Copies the current services and replaces only this one, so a charge enters the real member
  // list and not just a record of additions.
  ps.addToZone = &world::AddMember;
  player::SetProjectileServices(ps);
  const Vec3 up(0, 0, 1);
  Explosive* e = Make(2, Vec3(0, 0, 60), &up, 0.0f, creature_.get());
  ASSERT_NE(e, nullptr);
  e->SetDetonation(10, 5.0f, 3.0f, "frag", 0.5f, "spark", 1.0f, 7);
  core::ObjectList* members = Zone()->GetMemberList();
  // The walk below updates this list only, so the test would prove nothing if the charge had
  // joined another one.
  ASSERT_EQ(e->List(), members);
  // The fuse ends in the fifth of the eight ticks, so ten members are added while the list is
  // being walked. The walk has to cope with that and reach them in the ticks that follow.
  for (int tick = 0; tick < 8; ++tick) world::UpdateObjectList(members, 50, 0.05f);
  int fragments = 0, others = 0;
  for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
    // The class check must come first: the cast to Explosive is valid only for members of that
    // class.
    const bool fragment = core::ClassRegistry::IsKindOf(n, player::kExplosiveClassId) &&
                          static_cast<Explosive*>(n)->Kind() == 3;
    fragments += fragment ? 1 : 0;
    others += fragment ? 0 : 1;
    if (fragment) {
      EXPECT_GT(static_cast<Explosive*>(n)->Age(), 0.0f) << "each was updated in the frames after its birth";
    }
  }
  EXPECT_EQ(fragments, 10);
  // The cluster detonates in one update and is taken out in the next, well before the eighth tick.
  EXPECT_EQ(others, 0) << "the cluster left for the removed list";
  EXPECT_NE(e->List(), members);
}

TEST_F(ExplosiveTest, ADelayedBurstGoesOffAfterItsPreFuseAndScattersBurstFragments) {
  const Vec3 east(1, 0, 0);
  Explosive* e = Make(4, Vec3(0, 0, 150), &east, 40.0f, creature_.get());
  ASSERT_NE(e, nullptr);
  // Longer than two ticks and shorter than three, so the delay runs out in the middle of the
  // third.
  e->SetPreFuseDelay(0.12f);
  e->SetDetonation(6, 5.0f, 3.0f, "frag", 0.5f, "spark", 1.0f, 7);
  const float x0 = e->Position().x;
  e->Update(50, 0.05f);
  e->Update(50, 0.05f);
  const float x2 = e->Position().x;
  e->Update(50, 0.05f);
  // The delay stops at exactly zero and does not run on to -0.03.
  EXPECT_FLOAT_EQ(e->PreFuseDelay(), 0.0f);
  // Two ticks use up 0.10 of the 0.12 s, so the third flies for 0.02 s only. At speed 40 the first
  // two cover about 4 units and the third about 0.8, a fifth of that.
  EXPECT_NEAR(e->Position().x - x2, (x2 - x0) * 0.02f / 0.1f, 0.05f) << "the last tick moves only what was left";
  EXPECT_FALSE(e->Detonated());
  e->Update(50, 0.05f);
  ASSERT_TRUE(e->Detonated()) << "the next update sets it off";
  std::vector<Explosive*> fragments;
  for (Explosive* x : Explosives()) {
    if (x->Kind() == 5) fragments.push_back(x);
  }
  ASSERT_EQ(fragments.size(), 6u);
  for (Explosive* f : fragments) {
    // Own velocity (about 40 east) plus up to 20 in each axis.
    EXPECT_GE(f->Speed(), 40.0f - 20.0f * std::sqrt(3.0f) - 1.0f);
    // The push is at most 20 along each axis, so at most 20 * sqrt(3), about 34.64, in all. With
    // one unit of tolerance the speeds lie between about 4.4 and 75.6.
    EXPECT_LE(f->Speed(), 40.0f + 20.0f * std::sqrt(3.0f) + 1.0f);
    EXPECT_FLOAT_EQ(f->ProximityRadius(), 1.0f);
    EXPECT_EQ(f->Owner(), creature_.get());
  }
  // The fragments have not been updated yet, so the only area damage so far is that of the burst
  // itself.
  ASSERT_EQ(xr.areas.size(), 1u);
  EXPECT_EQ(xr.areas[0].instigator, creature_.get()) << "a delayed burst names its owner";
}

TEST_F(ExplosiveTest, AskedFragmentsAreCapped) {
  struct Case {
    int32_t asked;
    // A request above the limit is cut down to kMaxFragments, and a negative one makes no
    // fragments at all.
    size_t made;
  } cases[] = {{3, 3}, {player::kMaxFragments + 30, static_cast<size_t>(player::kMaxFragments)}, {-5, 0}};
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    // Charges of earlier cases stay in the list, so only the growth counts. One is taken off again
    // for the cluster itself.
    const size_t before = Explosives().size();
    Explosive* e = Make(2, Vec3(0, 0, 60), &up, 0.0f, creature_.get());
    ASSERT_NE(e, nullptr);
    e->SetDetonation(c.asked, 5.0f, 3.0f, "frag", 0.5f, "spark", 1.0f, 7);
    // Called directly, without waiting for the fuse, so no update runs and nothing else can join
    // in between.
    e->Detonate();
    EXPECT_EQ(Explosives().size() - before - 1, c.made) << c.asked;
  }
}

TEST_F(ExplosiveTest, DetonationByKind) {
  struct Case {
    int32_t kind;
    const char* area;
    // Kinds 0, 4 and 5 pass their owner on as the one who did the damage. Kinds 1, 2 and 3 pass
    // null, although they have an owner as well.
    bool ownerInstigates;
    float shake;
  } cases[] = {
      {0, "effect", true, 0.375f}, {1, "effect", false, 0.45f}, {2, "damage", false, 0.15f},
      {3, "damage", false, 0.15f}, {4, "damage", true, 0.45f},  {5, "damage", true, 0.375f},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    xr = ExplosiveRecords{};
    Explosive* e = Make(c.kind, Vec3(0, 0, 60), &up, 0.0f, creature_.get());
    ASSERT_NE(e, nullptr);
    e->Detonate();
    // The second call must do nothing, since a charge can be set off from more than one place. The
    // counts of one below check that.
    e->Detonate();
    ASSERT_EQ(xr.areas.size(), 1u) << c.kind << ": once";
    EXPECT_EQ(xr.areas[0].kind, c.area) << c.kind;
    EXPECT_EQ(xr.areas[0].instigator, c.ownerInstigates ? creature_.get() : nullptr) << c.kind;
    EXPECT_FLOAT_EQ(xr.areas[0].damage, 40.0f);
    EXPECT_FLOAT_EQ(xr.areas[0].radius, 12.0f);
    ASSERT_EQ(xr.shakes.size(), 1u);
    EXPECT_FLOAT_EQ(xr.shakes[0].strength, c.shake) << c.kind;
    EXPECT_FLOAT_EQ(xr.shakes[0].radius, 1.0f);
    ASSERT_EQ(xr.blasts.size(), 1u);
    EXPECT_EQ(xr.blasts[0].kind, "effect");
    EXPECT_EQ(xr.blasts[0].name, "boom");
    EXPECT_EQ(xr.blasts[0].cue, 9);
    EXPECT_TRUE(e->Alive()) << "removed on its next update";
    // A detonation leaves the charge in the world, so the code that caused it can still read the
    // object. The next update takes it out.
    e->Update(10, 0.01f);
    EXPECT_FALSE(e->Alive());
  }
}

// The first character decides. A bare "+" gives the standard explosion, sized by the blast radius
// of 12. "+bits" gives a burst of the pieces named after the plus. Any other name is an effect;
// both of these use the effect strength of 2.
TEST_F(ExplosiveTest, EffectNames) {
  struct Case {
    const char* effect;
    int32_t kind;
    const char* blast;
    const char* name;
    float strength;
    // Kind 4 passes -1 for its standard explosion where kinds 0 and 1 pass on the charge's own cue
    // of 9.
    int32_t cue;
  } cases[] = {
      {"+", 0, "standard", "", 12.0f, 9},   {"+", 1, "standard", "", 12.0f, 9}, {"+", 4, "standard", "", 12.0f, -1},
      {"+bits", 0, "burst", "bits", 2.0f, 9}, {"boom", 2, "effect", "boom", 2.0f, 9},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    xr = ExplosiveRecords{};
    Explosive* e = Make(c.kind, Vec3(0, 0, 60), &up, 0.0f, creature_.get(), "bomb", c.effect);
    ASSERT_NE(e, nullptr);
    e->Detonate();
    ASSERT_EQ(xr.blasts.size(), 1u) << c.effect;
    EXPECT_EQ(xr.blasts[0].kind, c.blast) << c.effect << " kind " << c.kind;
    EXPECT_EQ(xr.blasts[0].name, c.name) << c.effect;
    EXPECT_FLOAT_EQ(xr.blasts[0].strength, c.strength) << c.effect;
    EXPECT_EQ(xr.blasts[0].cue, c.cue) << c.effect << " kind " << c.kind;
  }
}

TEST_F(ExplosiveTest, LeavingTheWorldBoxRemovesSilently) {
  struct Case {
    Vec3 at;
    bool made;
  } cases[] = {
      {Vec3(8193, 0, 10), true},
      {Vec3(0, -8193, 10), true},
      {Vec3(std::nanf(""), 0, 10), false},
      {Vec3(0, INFINITY, 10), false},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    xr = ExplosiveRecords{};
    Explosive* e = Make(0, c.at, &up, 0.0f, creature_.get());
    EXPECT_EQ(e != nullptr, c.made) << "a position that is not finite never joins";
    if (!e) continue;
    e->Update(10, 0.01f);
    EXPECT_FALSE(e->Alive());
    EXPECT_FALSE(e->Detonated());
    EXPECT_TRUE(xr.blasts.empty() && xr.areas.empty() && xr.shakes.empty());
  }
}

TEST_F(ExplosiveTest, APlacedChargeIsPickedUpByItsOwnerAndFiredByItsButton) {
  auto avatar = std::make_unique<player::Player>(false);
  avatar->Place(Vec3(-200, 0, 1.5f), 0.0f, 0.0f);
  player::WeaponSet& set = avatar->Weapons();
  // Read beforehand, so the check further down does not depend on how much ammunition a new player
  // carries.
  const int32_t before = set.ammo[player::kPlacedAmmoType];
  // The wall is at x = 100 and the charges sit at 99, so the normal points back along negative x.
  const Vec3 wall(-1, 0, 0);
  Explosive* e = Make(1, Vec3(99, 0, 20), &wall, 0.0f, avatar.get());
  ASSERT_NE(e, nullptr);
  // Calls the contact handler directly, which saves moving anybody onto the charge. Contact with a
  // stranger neither sets it off nor picks it up.
  e->OnHitObject(creature_.get());
  EXPECT_FALSE(e->Detonated()) << "someone else walks over it";
  e->OnHitObject(avatar.get());
  EXPECT_EQ(set.ammo[player::kPlacedAmmoType], before + 1);
  // The pick-up only marks the charge. As with a detonation, it is the next update that takes it
  // out of the world.
  e->Update(10, 0.01f);
  EXPECT_FALSE(e->Alive());
  EXPECT_TRUE(xr.blasts.empty() && xr.areas.empty() && xr.shakes.empty()) << "gone without exploding";

  Explosive* f = Make(1, Vec3(99, 0, 20), &wall, 0.0f, avatar.get());
  ASSERT_NE(f, nullptr);
  // Five seconds in which nothing may happen: this kind has no fuse and no behaviour flags.
  for (int i = 0; i < 100; ++i) f->Update(50, 0.05f);
  EXPECT_FALSE(f->Detonated()) << "a placed charge waits for its button";
  set.SetDetonateButton(1);
  f->Update(50, 0.05f);
  EXPECT_TRUE(f->Detonated());
  // Lets the button go again, so that the rest of the test runs with it up.
  set.SetDetonateButton(0);

  Explosive* g = Make(1, Vec3(99, 0, 20), &wall, 0.0f, creature_.get());
  ASSERT_NE(g, nullptr);
  g->Update(10, 0.01f);
  EXPECT_TRUE(g->Detonated()) << "a creature's charge goes off at once";
  // No owner at all is a different case from an owner without a weapon set: the creature's charge
  // went off in its first update, this one stays for five seconds.
  Explosive* h = Make(1, Vec3(99, 0, 20), &wall, 0.0f, nullptr);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 100; ++i) h->Update(50, 0.05f);
  EXPECT_FALSE(h->Detonated()) << "without an owner it never goes off by itself";
}

TEST_F(ExplosiveTest, RemoteArmingWaitsAQuarterAndFiresWhenLetGo) {
  auto avatar = std::make_unique<player::Player>(false);
  avatar->Place(Vec3(-200, 0, 1.5f), 0.0f, 0.0f);
  player::WeaponSet& set = avatar->Weapons();
  const Vec3 up(0, 0, 1);
  // The number 7 ties the charge to its trigger: the player's set names the armed charge by
  // number, not by pointer.
  Explosive* e = Make(0, Vec3(0, 0, 0.5f), &up, 0.0f, avatar.get(), "bomb", "boom", 7);
  ASSERT_NE(e, nullptr);
  set.armedExplosive = 7;
  e->Update(100, 0.1f);
  EXPECT_FALSE(e->RemoteArmed()) << "younger than 0.15 s";
  // The age is now 0.2 s, past the 0.15 s a charge must reach before it can be armed.
  e->Update(100, 0.1f);
  EXPECT_TRUE(e->RemoteArmed());
  EXPECT_EQ(e->BehaviourFlags() & 7, 0) << "no fuse, contact or arming wait any more";
  e->Update(100, 0.1f);
  EXPECT_FALSE(e->Detonated());
  // The charge goes off once its owner's set no longer names it. While the number stayed at 7, the
  // update before left it alone.
  set.armedExplosive = 0;
  e->Update(100, 0.1f);
  EXPECT_TRUE(e->Detonated()) << "the trigger let go";

  Explosive* f = Make(0, Vec3(0, 0, 0.5f), &up, 0.0f, avatar.get(), "bomb", "boom", 8);
  ASSERT_NE(f, nullptr);
  set.armedExplosive = 8;
  // A single tick of 0.2 s passes the age limit at once, so one update is enough to arm it.
  f->Update(200, 0.2f);
  ASSERT_TRUE(f->RemoteArmed());
  // Destroys the player and with it the weapon set, so the reference named set must not be used
  // after this line.
  avatar.reset();
  EXPECT_EQ(f->Owner(), nullptr) << "the owner reference is cleared";
  f->Update(10, 0.01f);
  EXPECT_TRUE(f->Detonated()) << "an armed charge whose owner is gone goes off";
}

TEST_F(ExplosiveTest, LooksAndTheirDescriptions) {
  struct Case {
    const char* look;
    bool made;
    bool mesh;
  } cases[] = {
      {"bomb", true, false}, {"+panel", true, true}, {"+", false, false},
      {"", false, false},    {"missing", false, false}, {"+../up", false, false},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    const size_t before = records.added.size();
    Explosive* e = Make(0, Vec3(0, 0, 60), &up, 0.0f, creature_.get(), c.look);
    EXPECT_EQ(e != nullptr, c.made) << c.look;
    EXPECT_EQ(records.added.size() - before, c.made ? 1u : 0u) << c.look << ": only what was made joins";
    if (!e) continue;
    EXPECT_EQ(e->MeshLook(), c.mesh);
    int length = 0;
    const uint8_t* d = e->BuildDescription(0x1234, &length);
    if (c.mesh) {
      EXPECT_EQ(d, nullptr) << "a mesh look has no replica";
      EXPECT_EQ(e->HoldFlag(), 1);
      ASSERT_NE(e->GetCollisionEntry(), nullptr);
      // The mesh has a collision entry, but it is switched off.
      EXPECT_EQ(e->GetCollisionEntry()->active, 0);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(length, net::kDescribeCompactSpriteBytes);
    // The shift binds tighter than the mask, so this reads the six bits from bit 9 upwards, which
    // hold the type of the record.
    EXPECT_EQ(net::GetU16(d + 2) >> 9 & 63, 26);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 10), 4), "bomb");
    EXPECT_EQ(net::GetI32(d + 25), 0) << "no radar mark";
    EXPECT_EQ(d[31], net::kForeverLifetime);
  }
  Explosive* frag = Make(3, Vec3(0, 0, 60), &up, 0.0f, creature_.get());
  ASSERT_NE(frag, nullptr);
  int length = 0;
  const uint8_t* d = frag->BuildDescription(1, &length);
  ASSERT_NE(d, nullptr);
  // Blink times are sent in sixteenths of a second and cut off, not rounded: 0.1 * 16 is 1.6 and
  // becomes 1, while 0.9 * 16 is 14.4 and becomes 14.
  EXPECT_EQ(d[29], 1) << "on 0.1 s in sixteenths";
  EXPECT_EQ(d[30], 14) << "off 0.9 s in sixteenths";
  frag->Update(10, 0.01f);
  EXPECT_EQ(frag->StateRecord()[10 + 10] & net::kViewPitchZeroBit, net::kViewPitchZeroBit) << "bit 6 set";
}

// A charge's outline follows the views of its look's set, whatever its
// pictures' height.
TEST_F(ExplosiveTest, TheLooksShapeFollowsTheViewsOfItsSet) {
  struct Case {
    const char* name;
    int log2Height, views;
    int32_t shape;
  } cases[] = {
      {"one16", 4, 1, 1}, {"views16", 3, 16, 4}, {"views22", 4, 22, 0}, {"views26", 5, 26, 3},
  };
  const Vec3 up(0, 0, 1);
  for (const Case& c : cases) {
    AddViewsSet(c.name, c.log2Height, c.views);
    Explosive* e = Make(0, Vec3(0, 0, 60), &up, 0.0f, creature_.get(), c.name);
    ASSERT_NE(e, nullptr) << c.name;
    world::Mesh* look = e->GetMesh(0);
    // The exact class is checked before the cast below, which would be wrong for a mesh of another
    // class.
    ASSERT_TRUE(look && core::ClassRegistry::IsExactly(look, render::kSpriteObjectClassId)) << c.name;
    EXPECT_EQ(static_cast<render::SpriteObject*>(look)->ShapeType(), c.shape) << c.name;
  }
}

TEST_F(ExplosiveTest, TheWeaponSetsRequestsBecomeCharges) {
  // Puts the real spawner in place, so that a request makes a charge instead of being recorded.
  player::InstallExplosives();
  player::ExplosiveValues thrown;
  thrown.damage = 30.0f;
  thrown.blastRadius = 8.0f;
  std::snprintf(thrown.lookName.data(), thrown.lookName.size(), "bomb");
  std::snprintf(thrown.effectName.data(), thrown.effectName.size(), "boom");
  thrown.size = 1.0f;
  player::ClusterGroup cluster;
  cluster.main = thrown;
  // The fragments start as a copy of the main charge's values, and only their look is changed
  // afterwards.
  cluster.fragment = thrown;
  std::snprintf(cluster.fragment.lookName.data(), cluster.fragment.lookName.size(), "frag");
  cluster.fragmentCount = 12;
  struct Case {
    int32_t kind;
    bool surface;
    bool gravity;
    int32_t fragments;
  } cases[] = {{0, false, true, 0}, {1, true, false, 0}, {1, false, true, 0}, {2, false, true, 12}};
  for (const Case& c : cases) {
    player::ExplosiveRequest r;
    r.kind = c.kind;
    r.number = 3;
    r.at = Vec3(0, 0, 40);
    r.direction = Vec3(0, 1, 0);
    r.speed = c.kind == 1 ? 0.0f : 50.0f;
    // This flag alone decides whether the charge sticks. The normal is filled in for every case,
    // yet kind 1 without the flag still falls.
    r.hasSurface = c.surface;
    r.surfaceNormal = Vec3(-1, 0, 0);
    r.values = &thrown;
    // The request holds plain pointers to these locals, which is fine because they outlive the
    // call.
    r.cluster = c.kind == 2 ? &cluster : nullptr;
    r.owner = creature_.get();
    r.zone = Zone();
    player::SpawnExplosive(r);
    // The spawner returns no pointer, so the charge is taken from the end of the record, where the
    // newest addition is.
    Explosive* e = Explosives().back();
    EXPECT_EQ(e->Kind(), c.kind);
    EXPECT_EQ(e->Number(), 3);
    EXPECT_FLOAT_EQ(e->Damage(), 30.0f);
    EXPECT_EQ(e->Gravity(), c.gravity) << c.kind << " surface " << c.surface;
    EXPECT_EQ(e->FragmentCount(), c.fragments);
  }
  EXPECT_TRUE(player::RecordedExplosives().empty()) << "nothing is left at the recording seam";
  // The spawner is global too, so it is taken out again before the next test.
  player::SetExplosiveSpawner(nullptr);
}

}  // namespace
}  // namespace weapontest
