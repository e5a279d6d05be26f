// The player avatar: damage and its messages, death states, respawn, the
// animation table and the message-11 endings, commands, conditions, pickups
// and chat commands, the two globals, the stored form and the records the
// avatar reads, and what its world does with floors whose owner goes and
// with sounds a diver muffles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/overlay.h"
#include "core/stream.h"
#include "net/client.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/replica.h"
#include "player/player.h"
#include "player/profile.h"
#include "player/player_host.h"
#include "render/anim_player.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/mesh.h"
#include "world/model_object.h"
#include "world/polygon.h"
#include "world/world_services.h"

namespace {

using core::Vec3;
using player::Player;
using testutil::Bytes;

// Nineteen sequences of two frames each, without pictures.
class FakeAvatarSet : public render::SpriteSet {
 public:
  // Valid sequences are 0 to 18; the last one is the death sequence the avatar plays.
  int32_t GetSequenceCount() override { return 19; }
  // Two frames give the record checks a small bound: frame 5 must be refused.
  int32_t GetFrameCount(int32_t) override { return 2; }
  render::Texture* GetFrameImage(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t GetFrameSound(int32_t, int32_t) override { return -1; }
};

// Gives each test fresh object lists, overlay, collision tree, reference registry and saved-game
// flags, since these are process-wide and would otherwise carry over from the test before.
class PlayerTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    // The base comes first because the in-memory file system is used on the next line.
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
    core::ResetObjectListsForTests();
    core::ResetOverlayForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    player::ResetSavedGameState();
    // The avatar's sprite set, found by name as the game finds it.
    set.SetName(player::kPlayerSpriteSetName);
    // The attachment comes after the lists are reset and before any test builds an avatar, which
    // looks for its set by name.
    set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  }
  void TearDown() override {
    // The set is a member of the fixture and outlives this function, so it has to leave the shared
    // list here.
    set.AttachToList(nullptr);
    core::DeleteObjectRefRegistry();
    world::ResetWorldServices();
    world::CollisionTree::Clear();
    core::ResetOverlayForTests();
    player::ResetSavedGameState();
    // The base is torn down last, in the reverse of the order of SetUp.
    MemoryFsTest::TearDown();
  }
  // Builds an avatar with the given health and a cap of 100. The reset comes first so that the
  // chosen health has the last word; values below 0 or above the cap are kept as given.
  std::unique_ptr<Player> Make(int32_t health = 100) {
    auto p = std::make_unique<Player>(false);
    p->ResetHealth();
    p->SetHealth(health);
    return p;
  }
  // The sequence the avatar's animation player plays.
  static int32_t Seq(Player& p) { return p.Anim()->GetSequence(); }
  // Plays the animation player's part by sending its end-of-pass message, so tests can step
  // through sequences without running time.
  static void EndPass(Player& p) { p.HandleMessage(render::kMsgAnimationPassEnded, p.Anim(), nullptr); }
  // Returns the stored form as bytes. The inner block ends the stream before the file is read
  // back.
  Bytes Save(Player& p) {
    {
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/out.bin"));
      EXPECT_TRUE(p.Save(s));
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/out.bin");
  }
  bool Load(Player& p, const Bytes& bytes) {
    fs.PutFile("/t/in.bin", bytes);
    core::Stream s;
    if (!s.OpenRead("/t/in.bin")) return false;
    // A stream that ran out of data counts as a failed load even if the avatar's own Load reported
    // success.
    return p.Load(s) && !s.Failed();
  }
  FakeAvatarSet set;
};

// ---------------------------------------------------------------- damage

TEST_F(PlayerTest, DamageTable) {
  // The amount taken is never more than the health that was left, while the health itself may go
  // below zero. Down to -150 the avatar is dead; one point lower it is in pieces.
  struct Case {
    const char* what;
    int32_t health, amount;
    bool forced, shield, invulnerable;
    int32_t healthAfter, state;
    float taken;
  } cases[] = {
      {"exactly the health", 100, 100, false, false, false, 0, player::kPlayerDead, 100},
      {"down to -150", 100, 250, false, false, false, -150, player::kPlayerDead, 100},
      {"down to -151", 100, 251, false, false, false, -151, player::kPlayerGibbed, 100},
      {"shield keeps it off", 100, 50, false, true, false, 100, player::kPlayerAlive, 0},
      {"forced passes the shield", 100, 2000, true, true, false, -1900, player::kPlayerGibbed, 100},
      {"invulnerable even when forced", 100, 2000, true, false, true, 100, player::kPlayerAlive, 0},
      {"no damage heals", 50, -30, false, false, false, 50, player::kPlayerAlive, 0},
      {"part of what is left", 30, 50, false, false, false, -20, player::kPlayerDead, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Make(c.health);
    p->Items().SetShieldActive(c.shield);
    if (c.invulnerable) {
      // The avatar has no host rights here, so the invulnerability command works only while the
      // debug flag is set.
      core::ExecuteConsoleCommand(core::ConsoleCommandWord(5));
      p->HandleChatCommand(player::kChatInvulnerable, false);
      core::ExecuteConsoleCommand(core::ConsoleCommandWord(5));
      ASSERT_TRUE(p->Invulnerable());
    }
    // The return value is the health actually lost: 50 damage at health 30 returns 30 and leaves
    // -20.
    EXPECT_EQ(p->TakeDamage(c.amount, c.forced), c.taken);
    EXPECT_EQ(p->Health(), c.healthAfter);
    EXPECT_EQ(p->DeathState(), c.state);
  }
}

TEST_F(PlayerTest, DamageTakenByADeadAvatarIsNeverNegative) {
  auto p = Make(100);
  // Leaves health -20: dead, but still short of the limit for pieces, so further damage is
  // counted.
  p->TakeDamage(120, false);
  ASSERT_EQ(p->DeathState(), player::kPlayerDead);
  world::DamageInfo info;
  info.damage = 30.0f;
  EXPECT_EQ(p->HandleMessage(world::kMessageDamage, nullptr, &info), 0);
  EXPECT_EQ(info.damageDone, 0.0f);
  // The health still falls, from -20 to -50, although the damage reported back to the sender is 0.
  EXPECT_EQ(p->Health(), -50);
}

TEST_F(PlayerTest, DamageMessages) {
  // The answer and the damage written back are separate results: an accepted hit answers 0 even
  // when the shield takes all of it.
  struct Case {
    const char* what;
    int message;
    bool own, shield;
    float damage;
    int32_t health;
    int answer;
    float done;
    int32_t healthAfter;
  } cases[] = {
      {"all of it written back", world::kMessageDamage, false, false, 30.0f, 100, 0, 30.0f, 70},
      {"fraction cut: what was taken", world::kMessageDamage, false, false, 30.7f, 100, 0, 30.0f, 70},
      {"only what was left", world::kMessageCrushed, false, false, 30.0f, 10, 0, 10.0f, -20},
      {"own shot", world::kMessageDamage, true, false, 30.0f, 100, 4, -1.0f, 100},
      {"shield", world::kMessageDamage, false, true, 30.0f, 100, 0, 0.0f, 100},
      {"not a number", world::kMessageDamage, false, false, NAN, 100, 2, -1.0f, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Make(c.health);
    p->Items().SetShieldActive(c.shield);
    world::DamageInfo info;
    info.damage = c.damage;
    // A value that real damage cannot produce. Rows that still expect -1 show that the avatar's
    // own shot and a damage of NaN leave the field unwritten.
    info.damageDone = -1.0f;
    // The sender decides the own-shot row: a message from the avatar itself answers 4 and costs no
    // health.
    EXPECT_EQ(p->HandleMessage(c.message, c.own ? p.get() : nullptr, &info), c.answer);
    EXPECT_EQ(info.damageDone, c.done);
    EXPECT_EQ(p->Health(), c.healthAfter);
  }
  auto p = Make(100);
  // A damage message without its data gets the same answer, 2, as one with an unusable number.
  EXPECT_EQ(p->HandleMessage(world::kMessageDamage, nullptr, nullptr), 2);
  EXPECT_EQ(p->Health(), 100);
}

TEST_F(PlayerTest, DeathStatesHideDeactivateAndRevive) {
  auto p = Make(100);
  // The entry is made by hand so that its active flag can be followed through each death state.
  p->CreateCollisionEntry();
  ASSERT_NE(p->GetCollisionEntry(), nullptr);
  p->TakeDamage(120, false);
  EXPECT_EQ(p->DeathState(), player::kPlayerDead);
  // A dead avatar can still be hit; only the change to pieces deactivates the entry.
  EXPECT_EQ(p->GetCollisionEntry()->active, 1);
  EXPECT_EQ(p->Movement().Data().lifeState, player::kDead);
  // More damage turns the dead avatar into pieces that nothing can hit.
  p->TakeDamage(200, false);
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
  EXPECT_EQ(p->GetCollisionEntry()->active, 0);
  EXPECT_EQ(p->IsVisible(), 0);
  // And pieces stay pieces.
  p->TakeDamage(1, false);
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
  // A revival gives 100 health whatever the cap is. With a cap of 50 the health starts above it,
  // and the cap itself is not raised.
  for (int32_t cap : {50, 500}) {
    p->SetHealthCap(cap);
    // Going back to pieces first makes each revival a real change of state that has to restore
    // collision and visibility.
    p->SetDeathState(player::kPlayerGibbed);
    p->SetDeathState(player::kPlayerAlive);
    EXPECT_EQ(p->Health(), 100) << "cap " << cap;
    EXPECT_EQ(p->HealthCap(), cap);
    EXPECT_EQ(p->GetCollisionEntry()->active, 1);
    EXPECT_EQ(p->IsVisible(), 1);
  }
  // Destroy gibs, unless invulnerable.
  p->Destroy();
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
  EXPECT_EQ(p->Health(), 0);
  // A number that is no death state is ignored and the current state stays.
  p->SetDeathState(7);
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
}

TEST_F(PlayerTest, RespawnNeedsTheDelayAndTheJumpButton) {
  auto p = Make(100);
  p->Place(Vec3(10, 20, 30), 1.0f, 0.0f);
  // The position and yaw at this moment are what the respawn restores; the second Place below only
  // moves the avatar away from them.
  p->StoreRespawnPoint();
  EXPECT_TRUE(p->RespawnStored());
  p->Place(Vec3(-5, -5, 200), 0.0f, 0.0f);
  p->TakeDamage(100, false);
  ASSERT_EQ(p->DeathState(), player::kPlayerDead);
  // Flag 11 is the jump button. It is held from the start, so the delay alone keeps the avatar
  // dead.
  p->Movement().Input().flags[11] = 1;
  // Twenty frames of 100 ms: 2000 ms is not yet above the delay.
  for (int i = 0; i < 20; ++i) p->Update(100, 0.1f);
  EXPECT_EQ(p->DeathState(), player::kPlayerDead);
  // The delay has to be exceeded, not just reached: at exactly 2000 ms the held button does
  // nothing.
  EXPECT_EQ(p->DeathTime(), 2000);
  // Now the delay passes with the button up: time alone does not revive the avatar either.
  p->Movement().Input().flags[11] = 0;
  p->Update(100, 0.1f);
  EXPECT_EQ(p->DeathState(), player::kPlayerDead);
  p->Movement().Input().flags[11] = 1;
  p->Update(100, 0.1f);
  EXPECT_EQ(p->DeathState(), player::kPlayerAlive);
  EXPECT_EQ(p->Health(), 100);
  const player::MovementData& d = p->Movement().Data();
  EXPECT_EQ(d.centre.x, 10.0f);
  EXPECT_EQ(d.centre.y, 20.0f);
  EXPECT_EQ(d.centre.z, 30.0f);
  EXPECT_FLOAT_EQ(d.yaw, 1.0f);
  // The avatar comes back airborne and without a floor to stand on assumed, whatever lies under
  // the stored point.
  EXPECT_EQ(d.mode, player::kModeAirborne);
  EXPECT_EQ(d.lifeState, player::kAlive);
}

TEST_F(PlayerTest, AFallOutOfTheWorldGibsTheAvatarAndItsRespawnComes) {
  auto p = Make(100);
  // Low enough that a single short frame turns the avatar into pieces without any damage message.
  p->Place(Vec3(0, 0, -1100), 0.0f, 0.0f);
  p->Update(10, 0.01f);
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
  EXPECT_EQ(p->Movement().Data().lifeState, player::kGibbed);
  // The button arrives with every frame's controls, and the controller cuts
  // the controls of an avatar this low.
  for (int i = 0; i < 22; ++i) {
    // Has to be set anew on each pass, because an update at this depth clears it again.
    p->Movement().Input().flags[11] = 1;
    p->Update(100, 0.1f);
  }
  EXPECT_EQ(p->DeathState(), player::kPlayerAlive);
}

// ---------------------------------------------------------------- animation

TEST_F(PlayerTest, SequenceTable) {
  // Each state has its own choices. On the ground an unknown choice falls back to sequence 0 and
  // in the air to 7, while swimming gives 14 and death 18 whatever the choice is.
  struct Case {
    int32_t state, choice, sequence;
  } cases[] = {
      {0, 8, 8},  {0, 9, 0},  {0, 10, 1},  {0, 11, 2}, {0, 12, 10}, {0, 13, 11}, {0, 3, 0},
      {1, 4, 4},  {1, 5, 5},  {1, 6, 6},   {1, 7, 7},  {1, 9, 7},   {2, 14, 14}, {2, 0, 14},
      {3, 0, 18},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(player::SequenceFor(c.state, c.choice), c.sequence) << c.state << "/" << c.choice;
  }
}

TEST_F(PlayerTest, AnimationSequencesAndTheirEndings) {
  auto p = Make(100);
  // The state comes first, since it decides which of the ground, air and swim choices is played.
  p->SetAnimState(player::kAnimGround);
  // Backward walking plays the walk sequence in reverse.
  p->SetGroundAnimation(10, 1);
  EXPECT_EQ(Seq(*p), 1);
  EXPECT_EQ(p->Anim()->Reverse(), 1);
  // The idle sequence alternates its direction at each end.
  p->SetGroundAnimation(9, 0);
  EXPECT_EQ(Seq(*p), 0);
  // The variant can be 0 or 1 at this point, so the test compares with its opposite and not with a
  // fixed value.
  const int32_t before = p->GroundVariant();
  EndPass(*p);
  EXPECT_EQ(p->GroundVariant(), 1 - before);
  EXPECT_EQ(p->Anim()->Reverse(), 1 - before);
  // The landing sequence plays once and holds the ground choices off.
  p->SetGroundAnimation(8, 0);
  EXPECT_EQ(Seq(*p), 8);
  EXPECT_TRUE(p->OneShot());
  EXPECT_TRUE(p->IsPlayingSequence8());
  // The new choice is kept but not played: when sequence 8 ends, the avatar goes straight to
  // choice 11, which is sequence 2.
  p->SetGroundAnimation(11, 0);
  EXPECT_EQ(Seq(*p), 8);
  EndPass(*p);
  EXPECT_FALSE(p->OneShot());
  EXPECT_EQ(Seq(*p), 2);
  // In the air: the jump and the fall each go on to their loops.
  p->SetAnimState(player::kAnimAir);
  p->SetAirAnimation(4);
  // Choice 4 gives way to 5 at the end of its pass, and 6 below gives way to 7, so the choice
  // itself changes along with the sequence.
  EXPECT_EQ(Seq(*p), 4);
  EndPass(*p);
  EXPECT_EQ(p->AirAnimation(), 5);
  EXPECT_EQ(Seq(*p), 5);
  p->SetAirAnimation(6);
  EndPass(*p);
  EXPECT_EQ(p->AirAnimation(), 7);
  EXPECT_EQ(Seq(*p), 7);
  p->SetAnimState(player::kAnimSwim);
  p->SetSwimAnimation(14);
  EXPECT_EQ(Seq(*p), 14);
  // Death plays sequence 18, holds the state and ends in pieces.
  p->SetDeathState(player::kPlayerDead);
  EXPECT_EQ(p->AnimState(), player::kAnimDead);
  EXPECT_EQ(Seq(*p), 18);
  // These two calls are made as the movement code might go on making them; on a dead avatar
  // neither changes the state or the sequence.
  p->SetAnimState(player::kAnimGround);
  p->SetGroundAnimation(10, 0);
  EXPECT_EQ(p->AnimState(), player::kAnimDead);
  EXPECT_EQ(Seq(*p), 18);
  // The end of the death sequence, not a timer or more damage, is what completes the death here.
  EndPass(*p);
  EXPECT_EQ(p->DeathState(), player::kPlayerGibbed);
}

TEST_F(PlayerTest, FireSequencesByStateAndKind) {
  // The shot's sequence depends on the state, on the kind and, on the ground, on the choice. When
  // swimming, both kinds give 15.
  struct Case {
    int32_t state, groundChoice, kind, sequence;
  } cases[] = {
      {0, 9, 1, 16}, {0, 12, 1, 17}, {0, 13, 1, 17}, {0, 9, 0, 3}, {0, 12, 0, 12},
      {1, 9, 1, 16}, {1, 9, 0, 9},   {2, 9, 0, 15},  {2, 9, 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << "/" << c.groundChoice << "/" << c.kind);
    auto p = Make(100);
    p->SetAnimState(c.state);
    // The choice matters only in state 0; in the other rows it is a filler.
    if (c.state == 0) p->SetGroundAnimation(c.groundChoice, 0);
    p->PlayFireAnimation(c.kind);
    EXPECT_EQ(Seq(*p), c.sequence);
    EXPECT_TRUE(p->OneShot());
    // A second shot first finishes the first; its end gives the loop back.
    p->PlayFireAnimation(c.kind);
    EXPECT_EQ(Seq(*p), c.sequence);
    EndPass(*p);
    EXPECT_FALSE(p->OneShot());
    // The avatar was given no air or swim choice, so the loops it returns to are its initial ones,
    // 7 and 14.
    EXPECT_EQ(Seq(*p), player::SequenceFor(c.state, c.state == 0 ? c.groundChoice : c.state == 1 ? 7 : 14));
  }
}

// ---------------------------------------------------------------- words

TEST_F(PlayerTest, Commands) {
  // Numbered words set one bit each. Token N is bit N - 1 of the first word, done N is bit N + 16
  // of it up to 15 and bit N - 16 of the second word from 16 on, and map N is bit N + 6 of the
  // second word.
  struct Case {
    const char* text;
    int32_t value;
    int32_t health, cap;
    uint32_t a, b;
  } cases[] = {
      {"health", 55, 55, 100, 0, 0},
      {"maxhealth", 300, 100, 300, 0, 0},
      {"map1", 0, 100, 100, 0, 1u << 7},
      {"map8", 0, 100, 100, 0, 1u << 14},
      {"map9", 0, 100, 100, 0, 0},
      {"token1", 0, 100, 100, 1u << 0, 0},
      {"token14", 0, 100, 100, 1u << 13, 0},
      {"token15", 0, 100, 100, 0, 0},
      {"done1", 0, 100, 100, 1u << 17, 0},
      {"done15", 0, 100, 100, 1u << 31, 0},
      {"done16", 0, 100, 100, 0, 1u << 0},
      {"done22", 0, 100, 100, 0, 1u << 6},
      {"done23", 0, 100, 100, 0, 0},
      {"done0", 0, 100, 100, 0, 0},
      {"msg hello", 0, 100, 100, 0, 0},
      {"message3", 0, 100, 100, 0, 0},
      {"xyz", 9, 100, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = Make(100);
    // Numbers outside a word's range, such as map9, token15, done0 and done23, change nothing, and
    // neither do words that are not known.
    p->ApplyCommand(c.text, c.value);
    EXPECT_EQ(p->Health(), c.health);
    EXPECT_EQ(p->HealthCap(), c.cap);
    EXPECT_EQ(p->StatusFlagsA(), c.a);
    EXPECT_EQ(p->StatusFlagsB(), c.b);
  }
}

TEST_F(PlayerTest, Conditions) {
  // For health and its cap the answer is the value itself. A keycard condition answers 1 when the
  // item level reaches its number: keycard3 fails at level 2 and holds at 3.
  struct Case {
    const char* text;
    int32_t level;
    int32_t answer;
  } cases[] = {
      {"health", 0, 80},   {"maxhealth", 0, 150}, {"keycard", 0, 0},  {"keycard", 1, 1},  {"keycard0", 1, 1},
      {"keycard3", 2, 0},  {"keycard3", 3, 1},    {"keycard32", 31, 0}, {"keycard-1", 5, 0}, {"lives", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at level " << c.level);
    auto p = Make(80);
    p->SetHealthCap(150);
    // A word without a number needs level 1. Numbers the level cannot reach, like 32, and negative
    // ones answer 0.
    p->Items().SetItemLevel(c.level);
    EXPECT_EQ(p->TestCondition(c.text), c.answer);
  }
}

TEST_F(PlayerTest, Pickups) {
  // Answer 0 means the pickup was used and 2 that it was refused with both values left alone.
  // Healing stops at the cap, and no pickup takes the cap above 2000.
  struct Case {
    const char* name;
    int32_t health, cap, amount;
    int32_t answer, healthAfter, capAfter;
  } cases[] = {
      {player::kPickupHeal, 50, 100, 30, 0, 80, 100},
      {player::kPickupHeal, 90, 100, 30, 0, 100, 100},
      {player::kPickupHeal, 100, 100, 30, 2, 100, 100},
      {player::kPickupHeal, 120, 100, 30, 2, 120, 100},  // above the cap after a revival: kept
      {player::kPickupCap, 50, 100, 50, 0, 50, 150},
      {player::kPickupCap, 50, 1990, 50, 0, 50, 2000},
      {player::kPickupCap, 50, 2000, 50, 2, 50, 2000},
      {player::kPickupMedkit, 50, 100, 25, 0, 75, 100},
      {player::kPickupMedkit, 100, 100, 25, 2, 100, 100},
      {player::kPickupMega, 100, 100, 100, 0, 200, 200},
      {player::kPickupMega, 1950, 1950, 100, 0, 2000, 2000},
      {player::kPickupMega, 1500, 2000, 100, 0, 1600, 2000},
      {player::kPickupMega, 2000, 2000, 100, 2, 2000, 2000},
      {player::kPickupHeal, 50, 100, -10, 2, 50, 100},
      {"ammo", 50, 100, 10, 2, 50, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.health << "/" << c.cap << " +" << c.amount);
    auto p = Make(c.health);
    // Set after the health, so rows can start with a health above the cap.
    p->SetHealthCap(c.cap);
    // The mega pickup raises health and cap together: 1950/1950 plus 100 stops at 2000/2000, while
    // 1500/2000 becomes 1600/2000. It is refused only when neither can grow.
    EXPECT_EQ(p->ApplyPickup(c.name, c.amount), c.answer);
    EXPECT_EQ(p->Health(), c.healthAfter);
    EXPECT_EQ(p->HealthCap(), c.capAfter);
  }
}

TEST_F(PlayerTest, ChatCommandsOnlyForTheHostsPlayerOrUnderTheDebugSwitch) {
  // A command works if the debug flag is set, or if the game was started locally and the player
  // also has host rights; either of those two alone is not enough.
  struct Case {
    bool startedLocally, hostRights, debug;
    bool enabled;
  } cases[] = {
      {false, false, false, false}, {true, false, false, false}, {true, true, false, true},
      {false, true, false, false},  {false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startedLocally << c.hostRights << c.debug);
    // The debug flag and the started-locally flag outlive the avatar, so both are cleared for each
    // row.
    core::ResetOverlayForTests();
    player::ResetSavedGameState();
    if (c.startedLocally) player::SetGameStartedLocally();
    if (c.debug) core::ExecuteConsoleCommand(core::ConsoleCommandWord(5));
    ASSERT_EQ(core::DebugFlag(), c.debug);
    auto p = Make(100);
    p->HandleChatCommand(player::kChatInvulnerable, c.hostRights);
    EXPECT_EQ(p->Invulnerable(), c.enabled);
    // Three unrelated commands are tried, so the permission is shown to hold for more than one of
    // them.
    p->HandleChatCommand(player::kChatSwim, c.hostRights);
    EXPECT_EQ(p->Movement().IsSwimming(), c.enabled);
    p->HandleChatCommand(player::kChatGiveWeapons, c.hostRights);
    EXPECT_EQ(p->Weapons().GiveAll(), c.enabled ? 1 : 0);
  }
}

TEST_F(PlayerTest, TheHealChatCommandIsBounded) {
  // Together with the true passed below this gives permission, so the rows test only the number.
  player::SetGameStartedLocally();
  // Health and cap become 100 * (N + 1), with N at least 1: no number, 0 and -5 all give 200, and
  // 3 gives 400. The result stops at 2000, and the huge number must not overflow on its way there.
  struct Case {
    const char* text;
    int32_t health, cap;
  } cases[] = {
      {".health", 200, 200},         {".health 3", 400, 400},   {".health0", 200, 200},
      {".health 999999999", 2000, 2000}, {".health -5", 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = Make(100);
    p->HandleChatCommand(c.text, true);
    EXPECT_EQ(p->Health(), c.health);
    EXPECT_EQ(p->HealthCap(), c.cap);
  }
  auto p = Make(100);
  // An unknown command is dropped even from a player with every right.
  p->HandleChatCommand(".nothing", true);
  EXPECT_EQ(p->Health(), 100);
  EXPECT_FALSE(p->Invulnerable());
}

TEST_F(PlayerTest, FixedMessages) {
  // Codes start at 1, so 0 has no text, and the lookup answers null on both sides of its range.
  EXPECT_EQ(player::FixedMessageText(0), nullptr);
  EXPECT_EQ(player::FixedMessageText(32), nullptr);
  for (int32_t code = 1; code <= player::kFixedMessageCount; ++code) {
    ASSERT_NE(player::FixedMessageText(code), nullptr) << code;
    EXPECT_GT(std::strlen(player::FixedMessageText(code)), 0u);
  }
}

// ---------------------------------------------------------------- globals

TEST_F(PlayerTest, CurrentAndPreviousNeverDangle) {
  // A new avatar becomes the current one and the former current one becomes the previous.
  auto a = std::make_unique<Player>(false);
  EXPECT_EQ(Player::Current(), a.get());
  auto b = std::make_unique<Player>(false);
  EXPECT_EQ(Player::Current(), b.get());
  EXPECT_EQ(Player::Previous(), a.get());
  // When the current avatar goes, the previous one moves up and leaves its own place empty, so
  // both globals never name the same avatar.
  b.reset();
  EXPECT_EQ(Player::Current(), a.get());
  EXPECT_EQ(Player::Previous(), nullptr);
  auto c = std::make_unique<Player>(false);
  EXPECT_EQ(Player::Previous(), a.get());
  // Destroying the previous avatar clears only that pointer; the current one stays.
  a.reset();
  EXPECT_EQ(Player::Previous(), nullptr);
  EXPECT_EQ(Player::Current(), c.get());
  c.reset();
  EXPECT_EQ(Player::Current(), nullptr);
}

// ---------------------------------------------------------------- stored form

TEST_F(PlayerTest, StoredFormRoundTripAndTail) {
  auto p = Make(77);
  p->SetHealthCap(321);
  p->ApplyCommand("token3", 0);
  p->ApplyCommand("map2", 0);
  p->SetAreaBit(0x40);
  p->Place(Vec3(4, 5, 6), 0.5f, 0.25f);
  p->SetAnimState(player::kAnimAir);
  // Only this choice is set by hand; the 9 and 14 in the expected tail are the initial ground and
  // swim choices.
  p->SetAirAnimation(5);
  const Bytes bytes = Save(*p);
  // The tail: eleven ints, then the two flag words as raw bytes.
  ASSERT_GE(bytes.size(), 52u);
  // 11 * 4 + 2 * 4 = 52 bytes. Counting from the end keeps the check independent of how long the
  // parts stored before the tail are.
  const uint8_t* tail = bytes.data() + bytes.size() - 52;
  // In order these include the death state, the animation state, the ground, air and swim choices,
  // the one-shot flag, the ground variant and the area bit; health and its cap come last.
  const int32_t expected[11] = {0, player::kAnimAir, 9, 5, 14, 0, 0, 0x40, 0, 77, 321};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(net::GetI32(tail + 4 * i), expected[i]) << i;
  // token3 is bit 2 of the first word, and map2 is bit 8 of the second.
  EXPECT_EQ(net::GetU32(tail + 44), 1u << 2);
  EXPECT_EQ(net::GetU32(tail + 48), 1u << 8);

  auto q = std::make_unique<Player>(false);
  ASSERT_TRUE(Load(*q, bytes));
  EXPECT_EQ(q->Health(), 77);
  EXPECT_EQ(q->HealthCap(), 321);
  EXPECT_EQ(q->AreaBit(), 0x40u);
  EXPECT_EQ(q->AirAnimation(), 5);
  EXPECT_EQ(q->StatusFlagsA(), 1u << 2);
  EXPECT_EQ(q->StatusFlagsB(), 1u << 8);
  EXPECT_EQ(q->Movement().Data().centre.x, 4.0f);
  // Saving the loaded avatar again has to give the same bytes, which also covers the parts stored
  // before the tail.
  EXPECT_EQ(Save(*q), bytes);
}

TEST_F(PlayerTest, StoredFormRefusals) {
  auto p = Make(77);
  const Bytes good = Save(*p);
  const size_t tail = good.size() - 52;
  // Offsets count from the start of the tail. Every value is just a number out of range for its
  // field; an area must have exactly one bit set, so both 0 and 6 are refused.
  struct Case {
    const char* what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"death state", 0, 3},     {"death state", 0, -1},   {"animation state", 4, 4}, {"ground choice", 8, 99},
      {"one-shot flag", 20, 2},  {"ground variant", 24, 5}, {"area bit none", 28, 0},  {"area bits two", 28, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    // One int is replaced and the length stays right, so the refusal comes from the value and not
    // from a short read.
    net::PutI32(bad.data() + tail + c.offset, c.value);
    auto q = std::make_unique<Player>(false);
    EXPECT_FALSE(Load(*q, bad));
  }
  // The cuts end inside the second flag word, inside the health cap, and 8 bytes before the tail
  // begins.
  for (size_t cut : {size_t{1}, size_t{9}, size_t{60}}) {
    Bytes shortened(good.begin(), good.end() - static_cast<std::ptrdiff_t>(cut));
    auto q = std::make_unique<Player>(false);
    EXPECT_FALSE(Load(*q, shortened)) << cut;
  }
}

TEST_F(PlayerTest, ALoadedAvatarReplacesOnlyTheLocalOne) {
  auto p = Make(50);
  const Bytes bytes = Save(*p);
  // Both passes load the same bytes; they differ only in whether the previous avatar is this
  // machine's own.
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "remote");
    auto before = std::make_unique<Player>(false);
    before->CreateCollisionEntry();
    if (local) Player::SetLocal(before.get());
    auto loaded = std::make_unique<Player>(false);
    // Loading acts on the previous avatar, so the order in which the two were built matters.
    ASSERT_EQ(Player::Previous(), before.get());
    ASSERT_TRUE(Load(*loaded, bytes));
    // The loss of its collision entry is the sign that the earlier avatar was taken out of the
    // world; a remote player's avatar keeps its entry.
    EXPECT_EQ(before->GetCollisionEntry() == nullptr, local);
    // Cleared before the avatar it names is destroyed at the end of the pass.
    Player::SetLocal(nullptr);
  }
}

// ---------------------------------------------------------------- records

TEST_F(PlayerTest, FullStateRoundTripAndRefusals) {
  auto p = Make(66);
  p->SetIdentity(0x2001, 2);
  p->SetNetId(0x1234);
  p->SetAreaBit(8);
  p->ApplyCommand("done3", 0);
  p->Place(Vec3(1, 2, 3), 0.75f, 0.0f);
  uint8_t record[player::kFullAvatarRecordBytes] = {};
  // Fields for the identity, the health and the flags go into one record together with the
  // movement state, and reading it has to restore all of them.
  p->WriteFullState(record);
  auto q = std::make_unique<Player>(false);
  ASSERT_TRUE(q->ReadFullState(record, sizeof record));
  EXPECT_EQ(q->Slot(), 2);
  EXPECT_EQ(q->ClientAddress(), 0x2001);
  EXPECT_EQ(q->GetNetId(), 0x1234);
  EXPECT_EQ(q->AreaBit(), 8u);
  EXPECT_EQ(q->Health(), 66);
  // done3 is bit 3 + 16 = 19.
  EXPECT_EQ(q->StatusFlagsA(), 1u << 19);
  EXPECT_EQ(q->Movement().Data().centre.y, 2.0f);
  // The offsets count from the start of the record, header included. The death state sits in bits
  // 2-3 of its word, hence the shift.
  struct Case {
    const char* what;
    int offset;
    uint32_t value;
  } cases[] = {
      {"slot", 336, 16}, {"area", 344, 0}, {"area two bits", 344, 3}, {"death state", 360, 3u << 2},
      {"controller mode", 48, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t bad[player::kFullAvatarRecordBytes];
    std::memcpy(bad, record, sizeof bad);
    net::PutU32(bad + c.offset, c.value);
    // A fresh avatar has health 0, so any health after the refusal would mean that part of the
    // record had been applied.
    auto r = std::make_unique<Player>(false);
    EXPECT_FALSE(r->ReadFullState(bad, sizeof bad));
    EXPECT_EQ(r->Health(), 0);
  }
  EXPECT_FALSE(q->ReadFullState(record, player::kFullAvatarRecordBytes - 1));
}

TEST_F(PlayerTest, RemoteInputGivesTheViewDirections) {
  auto p = Make(100);
  // The input record without its 8-byte header, which is how the avatar receives it; the yaw at
  // byte 22 here is byte 30 of the whole message.
  uint8_t r[28] = {};
  core::PlayerInput in;
  in.flags[0] = 1;
  in.flags[21] = 1;
  in.selection = 3;
  in.axes[0] = 65535;
  in.Pack(r);
  // Written after the controls are packed into the same buffer. 255 is the full zoom of 60, so one
  // step is about 0.235.
  r[5] = 255;  // zoom
  const float yaw = 1.0f, pitch = -0.5f;
  // The yaw word first, then the pitch word.
  net::PutU16(r + 22, static_cast<uint16_t>(yaw * 10432.0f));
  // The pitch is negative and the word is unsigned, so a full turn is added first: 5.7832 * 10432
  // is about 60330.
  net::PutU16(r + 24, static_cast<uint16_t>((pitch + 6.2831853f) * 10432.0f));
  p->ApplyRemoteInput(r, sizeof r);
  const player::MovementData& d = p->Movement().Data();
  EXPECT_EQ(d.input.flags[0], 1);
  EXPECT_EQ(d.input.flags[21], 1);
  EXPECT_EQ(d.input.selection, 3);
  EXPECT_EQ(d.input.axes[0], 65535);
  EXPECT_NEAR(d.zoom, 60.0f, 0.01f);
  // With yaw 1 and pitch -0.5 this is -0.8415 * 0.8776, or about -0.738; the z below is about
  // -0.479.
  EXPECT_NEAR(d.aimDirection.x, -std::sin(yaw) * std::cos(pitch), 1e-3);
  EXPECT_NEAR(d.aimDirection.z, std::sin(pitch), 1e-3);
  // The flat direction ignores the pitch, so it has no vertical part.
  EXPECT_NEAR(d.flatAimDirection.z, 0.0f, 1e-6);
  // A record too short for the angles changes nothing.
  p->ApplyRemoteInput(r, 20);
  EXPECT_EQ(p->Movement().Data().input.selection, 3);
}

// The controls the client writes reach the controller as they were.
TEST_F(PlayerTest, ClientInputDrivesTheController) {
  net::ResetClientForTests();
  net::ClientServices services;
  services.cameraZoom = [] { return 20.0f; };
  services.viewYaw = [] { return -2.5f; };
  services.viewPitch = [] { return 0.4f; };
  net::SetClientServices(services);
  // A reference to the client's shared input, which the message builder reads.
  core::PlayerInput& sent = net::GetPlayerInput();
  sent.flags[13] = 1;
  sent.flags[2] = 1;
  sent.selection = 4;
  sent.axes[4] = 3000;
  uint8_t m[36];
  net::BuildClientInput(m);
  // The client's state is gone before the avatar reads anything, so what arrives can come only
  // from the message.
  net::ResetClientForTests();
  auto p = Make(100);
  // The avatar takes the 28 bytes after the message header.
  p->ApplyRemoteInput(m + 8, 36 - 8);
  const player::MovementData& d = p->Movement().Data();
  EXPECT_EQ(d.input.flags[13], 1);
  EXPECT_EQ(d.input.flags[2], 1);
  // The neighbour of a pressed button stays up, which would fail if the flags were shifted by one.
  EXPECT_EQ(d.input.flags[3], 0);
  EXPECT_EQ(d.input.selection, 4);
  EXPECT_EQ(d.input.axes[4], 3000);
  EXPECT_NEAR(d.zoom, 20.0f, 0.25f);
  Vec3 expected;
  // The expected direction is computed from the angles the client's services gave, so packing,
  // unpacking and conversion are checked in one go.
  player::DirectionFromAngles(-2.5f, 0.4f, &expected);
  EXPECT_NEAR(d.aimDirection.x, expected.x, 1e-3);
  EXPECT_NEAR(d.aimDirection.y, expected.y, 1e-3);
  EXPECT_NEAR(d.aimDirection.z, expected.z, 1e-3);
  player::DirectionFromAngles(-2.5f, 0.0f, &expected);
  EXPECT_NEAR(d.flatAimDirection.x, expected.x, 1e-3);
  EXPECT_NEAR(d.flatAimDirection.z, 0.0f, 1e-6);
}

// Give-all travels with the avatar only for a player who may cheat.
TEST_F(PlayerTest, FullStateKeepsGiveAllOnlyForAPlayerWhoMayCheat) {
  auto p = Make(100);
  p->SetIdentity(0x1001, 1);
  // Set directly on the weapon set, past the check that guards the chat command, so that the
  // record carries the flag at all.
  p->Weapons().SetGiveAll(1);
  uint8_t record[player::kFullAvatarRecordBytes] = {};
  p->WriteFullState(record);
  // The weapon set starts at byte 4 and its flag word at byte 44, so bits 16-23 are byte 46.
  EXPECT_EQ(record[4 + 42] & 1, 1) << "bit 16 of the weapon-set word";
  struct Case {
    const char* name;
    int32_t connectionSlot;
    bool startedHere;
    int32_t giveAll;
  };
  const Case cases[] = {
      {"a remote player", 1, true, 0},
      {"the host's own player in a hosted game", 0, false, 0},
      {"the host's own player in a game started here", 0, true, 1},
  };
  for (const Case& c : cases) {
    // Whether the game was started here is remembered between avatars and has to be cleared for
    // each row.
    player::ResetSavedGameState();
    if (c.startedHere) player::SetGameStartedLocally();
    auto q = std::make_unique<Player>(false);
    // The identity has to be set before the record is read, since the slot of the connection
    // decides whether give-all may stay.
    q->SetIdentity(0, c.connectionSlot);
    // The record is accepted in all three cases; losing give-all does not cost the player the
    // avatar.
    ASSERT_TRUE(q->ReadFullState(record, sizeof record)) << c.name;
    EXPECT_EQ(q->Weapons().GiveAll(), c.giveAll) << c.name;
  }
  EXPECT_TRUE(Logged("give-all dropped"));
}

TEST_F(PlayerTest, HostileFullStateFieldsChangeNothing) {
  auto p = Make(80);
  uint8_t record[player::kFullAvatarRecordBytes] = {};
  // Health 80 in the source differs from a new avatar's 0, so a partly applied record would be
  // noticed.
  p->WriteFullState(record);
  struct Case {
    const char* what;
    int offset;
    uint8_t value;
  } cases[] = {
      {"weapon + 1 of 0", 44, 0x00}, {"weapon + 1 of 12", 44, 0x0C}, {"pattern 9", 45, 0x90},
      {"animation state 9", 356, 9}, {"ground choice 40", 357, 40}, {"selection 9", 376, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t bad[player::kFullAvatarRecordBytes];
    std::memcpy(bad, record, sizeof bad);
    bad[c.offset] = c.value;
    auto r = std::make_unique<Player>(false);
    EXPECT_FALSE(r->ReadFullState(bad, sizeof bad));
    EXPECT_EQ(r->Health(), 0);
  }
  uint8_t bad[player::kFullAvatarRecordBytes];
  std::memcpy(bad, record, sizeof bad);
  // The weapon set begins at byte 4 and the fire timer 16 bytes into it. NaN needs a check of its
  // own, since comparing it with a limit is false either way.
  net::PutF32(bad + 4 + 16, std::nanf(""));
  auto r = std::make_unique<Player>(false);
  EXPECT_FALSE(r->ReadFullState(bad, sizeof bad));
  EXPECT_TRUE(Logged("the fire timer"));
}

// The animation player's record is judged against the avatar's set after
// the controller's: a refusal there leaves the controller as it was.
TEST_F(PlayerTest, AnAnimationStateOutsideTheSetRefusesTheAvatar) {
  auto p = Make(80);
  // A place away from a new avatar's own, so a controller left changed by a refused record would
  // show.
  p->Place(Vec3(5.0f, 6.0f, 7.0f), 0.5f, 0.0f);
  uint8_t record[player::kFullAvatarRecordBytes] = {};
  p->WriteFullState(record);
  // Within these bytes the frame count is at 12, the view at 13, the frame at 14 and the sequence
  // at 15.
  constexpr int kAnim = 396;  // the animation player's 20 bytes
  struct Case {
    const char* what;
    int offset;
    uint8_t value;
  } cases[] = {
      {"sequence 40 of 19", kAnim + 15, 40},
      {"frame 5 of 2", kAnim + 14, 5},
      {"a frame count the set does not have", kAnim + 12, 9},
      {"view 3 of 1", kAnim + 13, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t bad[player::kFullAvatarRecordBytes];
    std::memcpy(bad, record, sizeof bad);
    bad[c.offset] = c.value;
    auto r = std::make_unique<Player>(false);
    ASSERT_NE(r->Anim(), nullptr);
    // Without a set there would be nothing to judge the record against, so the avatar must have
    // found the fixture's set by name.
    ASSERT_NE(r->Anim()->GetSpriteSet(), nullptr);
    // A copy, not a reference, because the read may change the controller and put it back before
    // it returns.
    const Vec3 before = r->Movement().Data().centre;
    const int32_t sequenceBefore = r->Anim()->GetSequence();
    // Each row has to produce the message itself; without this the first row's text would satisfy
    // the later ones.
    log.Clear();
    EXPECT_FALSE(r->ReadFullState(bad, sizeof bad));
    EXPECT_TRUE(Logged("does not fit the set"));
    EXPECT_EQ(r->Health(), 0);
    EXPECT_EQ(r->Movement().Data().centre.x, before.x) << "the controller is put back";
    EXPECT_EQ(r->Movement().Data().centre.z, before.z);
    // The avatar's own animation goes on as it was, although the record had reached the animation
    // player's check.
    EXPECT_EQ(r->Anim()->GetSequence(), sequenceBefore);
  }
  // The record as written is taken, with the controller where it was sent.
  auto q = std::make_unique<Player>(false);
  ASSERT_TRUE(q->ReadFullState(record, sizeof record));
  EXPECT_EQ(q->Movement().Data().centre.x, 5.0f);
}

// What the shop shows comes from the status record and what it buys goes
// back through the purchase record: the new level byte is the shop's level
// less one, which the weapon set takes as the level to reach.
TEST_F(PlayerTest, AnUpgradeFromTheShopReachesTheWeaponSet) {
  auto p = Make(100);
  p->SetIdentity(0x2001, 2);
  player::WeaponSet& w = p->Weapons();
  // Level 0 is the lowest level of a weapon that is owned. The shop shows it as 1, which leaves 0
  // for a weapon the avatar does not have.
  w.levels[4] = 0;
  w.points = 100;
  // The shop's level of a row: the status record's level + 1 (bits 26-27
  // of the word at byte 8 for weapon 4, the shop's row 3).
  auto shopLevel = [&] {
    // The status record is packed on request here, so the level read below is the one after the
    // latest purchase.
    p->PackNetState();
    return static_cast<int>((net::GetU32(p->StatusRecord() + 8) >> 26) & 3u);
  };
  auto buy = [&](int row, int newShopLevel, int price) {
    uint8_t m[player::kPurchaseRecordBytes] = {};
    player::WritePurchaseRecord(2, row, newShopLevel, static_cast<uint8_t>(price), m);
    player::UpgradePurchase got;
    // -1 is neither of the avatar's answers, 0 and 2, so a record the reader refused is not
    // mistaken for a refused purchase.
    if (!player::ReadPurchaseRecord(m, sizeof m, &got)) return -1;
    EXPECT_EQ(got.slot, 2);
    return static_cast<int>(p->BuyUpgrade(got.weapon, got.newLevel, got.price));
  };
  ASSERT_EQ(shopLevel(), 1);
  const int price = player::UpgradePrice(4, 1);
  ASSERT_GT(price, 0);
  // The avatar has shop level 1 and asks for 2, which travels as 1 and arrives as the new level of
  // weapon 4.
  EXPECT_EQ(buy(3, shopLevel() + 1, price), 0);
  EXPECT_EQ(w.levels[4], 1);
  // The points are charged once, at the host's price.
  EXPECT_EQ(w.points, 100 - price);
  EXPECT_EQ(shopLevel(), 2) << "the status record shows the new level";
  EXPECT_EQ(net::GetU16(p->StatusRecord() + 16), 100 - price);

  // Hostile purchases change nothing and are logged.
  struct Case {
    // The last column is a piece of the log text, which shows that the purchase was refused for
    // the reason the row is about and not for another one.
    const char* what;
    // Shop level 2 is the level the weapon already has after the first purchase, level 3 is the
    // next one, and 5 lies beyond the highest offered.
    int row, newShopLevel, price, points;
    const char* logged;
  } cases[] = {
      {"the level it has again", 3, 2, price, 100, "at level"},
      {"a weapon it does not own", 2, 2, player::UpgradePrice(2, 1), 100, "at level"},
      {"too few points", 3, 3, player::UpgradePrice(4, 2), player::UpgradePrice(4, 2) - 1, "points"},
      {"a level the shop does not offer", 3, 5, 0, 100, "not offered"},
  };
  // Copied by value, so later changes to the weapon set cannot alter what the rows are compared
  // with.
  const auto levels = w.levels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The points are set for each row; in the third they are one short of the price.
    w.points = c.points;
    log.Clear();
    // Refusal answers 2, as with pickups, and must leave both the levels and the points as they
    // were.
    EXPECT_EQ(buy(c.row, c.newShopLevel, c.price), 2);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(w.levels, levels);
    EXPECT_EQ(w.points, c.points);
  }
  // A price the client made up is not what is charged: the host's is.
  w.points = 100;
  log.Clear();
  // The client names a price of 1. The purchase goes through, but the host's own price is taken,
  // and the difference is logged.
  EXPECT_EQ(buy(3, 3, 1), 0);
  EXPECT_EQ(w.levels[4], 2);
  EXPECT_EQ(w.points, 100 - player::UpgradePrice(4, 2));
  EXPECT_TRUE(Logged("asked"));
  EXPECT_EQ(shopLevel(), 3) << "the shop shows the row maxed";
}

TEST_F(PlayerTest, UpgradesOfWeaponsNotSoldAreRefused) {
  auto p = Make(100);
  // These go straight to the avatar, past the purchase reader, so the avatar has to check the
  // index itself, including a negative one that must not reach an array.
  for (int weapon : {3, 7, 9, -1}) EXPECT_EQ(p->BuyUpgrade(weapon, 1, 10), 2) << weapon;
  EXPECT_TRUE(Logged("is not sold"));
  // The host's prices: every weapon the shop sells has one for levels 1
  // and 2; weapon 3 and the levels outside have none.
  for (int weapon : {0, 1, 2, 4, 5, 6}) {
    EXPECT_GT(player::UpgradePrice(weapon, 1), 0) << weapon;
    EXPECT_GT(player::UpgradePrice(weapon, 2), 0) << weapon;
  }
  // -1 stands for no price, which keeps it apart from any real one.
  EXPECT_EQ(player::UpgradePrice(3, 1), -1);
  EXPECT_EQ(player::UpgradePrice(1, 0), -1);
  EXPECT_EQ(player::UpgradePrice(1, 3), -1);
}

TEST_F(PlayerTest, TheDescriptionNeedsTheAvatarsPrototype) {
  auto p = Make(100);
  // Without a prototype there is no size or shape to describe, so the avatar returns null and logs
  // it.
  EXPECT_EQ(p->BuildNetRecord(0x0102), nullptr);
  EXPECT_TRUE(Logged("no sprite prototype"));
  // The prototype gives the look: its size, texel scale and shape go into the description, found
  // under the name of the avatar's sprite set.
  render::SpriteObject prototype(false);
  prototype.SetName(player::kPlayerSpriteSetName);
  prototype.SetSize(Vec3(2.0f, 1.5f, 4.0f));
  prototype.SetTexelScale(0.05f);
  prototype.SetShape(3);
  // Attached after its name and sizes are set, since the avatar searches this list by name.
  prototype.AttachToList(render::SpritePrototypeList());
  p->SetNetId(77);
  p->Place(Vec3(0, 0, 0), 0.0f, 0.0f);
  p->Update(10, 0.01f);
  const uint8_t* d = p->BuildNetRecord(0x0102);
  ASSERT_NE(d, nullptr);
  // Bit 15 is masked off because it is the delivery bit and no part of the kind or the length.
  EXPECT_EQ(net::GetU16(d + 2) & 0x7FFF, 0x342B);
  EXPECT_EQ(net::GetU32(d + 4), 77u);
  EXPECT_EQ(net::GetU16(d + 8), 0x0102);
  // Reading the name as a C string works here because it is shorter than the field; a name of
  // eight characters would have no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 10)), player::kPlayerSpriteSetName);
  // The size's z, 4.0, is the height and gives 64; its y, 1.5, is the width and gives 24.
  EXPECT_EQ(d[18], 64) << "height x 16";
  EXPECT_EQ(d[19], 24) << "width x 16";
  // 0.05 * 255 is 12.75, cut to 12.
  EXPECT_EQ(d[20], 12) << "texel scale x 255";
  EXPECT_EQ(net::GetU32(d + 21), 3u | 0x100u) << "the avatar's look bit";
  EXPECT_EQ(net::GetI32(d + 25), 0);
  EXPECT_EQ(d[31], 255);
  // A client that learns of the avatar through its description gets the same 11 bytes as one that
  // receives the view record.
  EXPECT_EQ(std::memcmp(d + 32, p->ViewRecord() + 10, 11), 0) << "the public view state";
  // The prototype is a local object and must leave the shared list before it is destroyed.
  prototype.AttachToList(nullptr);
}

TEST_F(PlayerTest, RecordsFallDueByTheirTimers) {
  auto p = Make(100);
  p->SetIdentity(0x1001, 1);  // a player on another machine
  int own = 0, view = 0, status = 0;
  // 100 frames of 10 ms are one second: 20 records mean one every 50 ms, and 2 mean one every 500
  // ms.
  for (int i = 0; i < 100; ++i) {
    p->Update(10, 0.01f);
    // A getter answers null while its record is not due, so each comparison adds 0 or 1.
    own += p->GetDueOwnerRecord() != nullptr;
    view += p->GetDuePublicRecord() != nullptr;
    status += p->GetDueStatusRecord() != nullptr;
  }
  EXPECT_EQ(own, 20);
  EXPECT_EQ(view, 20);
  EXPECT_EQ(status, 2);
  // The host's own player gets its record every frame.
  p->SetIdentity(0x0001, 0);
  own = view = 0;
  for (int i = 0; i < 10; ++i) {
    p->Update(10, 0.01f);
    own += p->GetDueOwnerRecord() != nullptr;
    view += p->GetDuePublicRecord() != nullptr;
  }
  // 10 records in 10 frames, where a remote player would have had 2 in the same 100 ms.
  EXPECT_EQ(own, 10);
  EXPECT_EQ(view, 2) << "the others still get the view record every 50 ms";
}

// The host's own-avatar record as the client's display reads it: one layout
// at both ends (the display keeps the message from byte 4 on).
TEST_F(PlayerTest, TheClientsDisplayReadsTheOwnRecordAsTheAvatarPacksIt) {
  net::ResetClientForTests();
  // The replica kinds have to be installed before the client creates its own avatar's display from
  // them.
  render::InstallReplicaKinds();
  net::CreateOwnAvatar();
  render::NetAvatar* display = render::OwnAvatar();
  ASSERT_NE(display, nullptr);
  auto p = Make(80);
  p->SetIdentity(0x1001, 1);
  p->SetAreaBit(0x10);
  p->Place(Vec3(10.0f, 20.0f, 5.0f), 1.25f, -0.5f);
  // The zone sends the record with the subscriber's address; the display
  // takes it at the next flip.
  auto send = [&] {
    // Carries one record the whole way: the avatar packs it, the header goes onto a copy, and the
    // client dispatches it. The flip must follow the dispatch and the update must follow the flip,
    // or the display would still hold the state before.
    p->PackNetState();
    uint8_t m[player::kOwnRecordBytes];
    std::memcpy(m, p->OwnRecord(), sizeof m);
    net::WriteNetMessageHeader(m, {0x1001, player::kOwnRecordBytes, net::kMsgOwnPlayerState, true});
    net::ReceivedMessage r;
    r.data = m;
    r.length = sizeof m;
    r.header = net::ReadNetMessageHeader(m);
    r.connectionIndex = 0;
    net::ClientDispatch(r);
    net::FlipReplicaStates();
    net::UpdateReplicas(10);
  };
  send();
  const player::MovementData& d = p->Movement().Data();
  // A yaw of 0 would also match a display that had received nothing, so the comparisons below need
  // this one to be different.
  ASSERT_NE(d.yaw, 0.0f);
  // An angle step is 1/10432, just under this tolerance.
  EXPECT_NEAR(display->GetYaw(), d.yaw, 1.0f / 10000);
  EXPECT_NEAR(display->GetPitch(), d.pitch, 1.0f / 10000);
  // The display's position is the point the avatar aims from, not its centre; the centre comes in
  // the view state checked below.
  EXPECT_NEAR(display->GetPosition().x, d.aimOrigin.x, 1.0f / 32);
  EXPECT_NEAR(display->GetPosition().y, d.aimOrigin.y, 1.0f / 32);
  EXPECT_NEAR(display->GetPosition().z, d.aimOrigin.z, 1.0f / 32);
  // The view state's position is the avatar's own.
  const Vec3 model = net::DecodePackedPosition(display->CurrentRecord() + 40);
  EXPECT_NEAR(model.x, 10.0f, 1.0f / 32);
  EXPECT_NEAR(model.y, 20.0f, 1.0f / 32);
  EXPECT_NEAR(model.z, 5.0f, 1.0f / 32);
  EXPECT_EQ(world::GetCurrentAreaMask(), 0x10u) << "the area index names the area bit";
  // Byte 16 is byte 20 of the message, whose bits 6-7 are the death state.
  EXPECT_EQ(display->CurrentRecord()[16] >> 6, 0) << "alive";
  // A drop of the health the display sees raises the client's tension by it.
  const float before = net::GetTension();
  p->TakeDamage(15, false);
  // The damage reaches the display only with another record; the avatar and the client share no
  // state here.
  send();
  EXPECT_NEAR(net::GetTension() - before, 15.0f, 0.01f);
  p->SetDeathState(player::kPlayerDead);
  send();
  EXPECT_EQ(display->CurrentRecord()[16] >> 6, 1) << "the display mode is the death state";
  // The display is ended before the client's state is reset.
  net::ShutdownReplicas();
  net::ResetClientForTests();
}

// Texts for the avatar's client are cut to 200 characters in the record.
TEST_F(PlayerTest, ShownTextsAreCutToTwoHundredCharacters) {
  auto p = Make(100);
  p->ShowMessage(1, std::string(250, 'x').c_str());
  // The log line shows the text as it was cut, so the two checks together bound it to exactly 200
  // characters.
  EXPECT_TRUE(Logged("to slot 0: " + std::string(200, 'x')));
  EXPECT_FALSE(Logged(std::string(201, 'x')));
  // The formatted text is 203 characters long. After the 198 letters there is room for two digits,
  // so 12345 shows as 12.
  p->ShowMessageF(1, "%s%d", std::string(198, 'y').c_str(), 12345);
  EXPECT_TRUE(Logged(std::string(198, 'y') + "12"));
  EXPECT_FALSE(Logged(std::string(198, 'y') + "123"));
}

TEST_F(PlayerTest, PackedRecordsCarryTheAvatar) {
  // Health below 0 is sent as 0, and only the low 11 bits are sent of a larger one: 2100 & 0x7FF
  // is 52. The area bit travels as its index, so 4 becomes 2.
  struct Case {
    int32_t health;
    uint32_t area;
    uint32_t healthBits, areaIndex;
  } cases[] = {{100, 1, 100, 0}, {-30, 0x80, 0, 7}, {2100, 4, 2100 & 0x7FF, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    auto p = Make(c.health);
    p->SetAreaBit(c.area);
    p->ApplyCommand("done2", 0);
    p->SetNetId(77);
    // All three records are filled by this one call, from the values set just above.
    p->PackNetState();
    EXPECT_EQ((net::GetU32(p->OwnRecord() + 28) >> 16) & 0x7FF, c.healthBits);
    EXPECT_EQ(net::GetU32(p->OwnRecord() + 20) & 31, c.areaIndex);
    // The cap is 100 in every row, also where the health is above it.
    EXPECT_EQ(net::GetU32(p->OwnRecord() + 32) & 0x7FF, 100u);
    // done2 is bit 2 + 16 = 18.
    EXPECT_EQ(net::GetU32(p->StatusRecord() + 20), 1u << 18);
    EXPECT_EQ(net::GetU32(p->ViewRecord() + 4), 77u);
  }
}

// ---------------------------------------------------------------- the world

TEST_F(PlayerTest, AFloorWhoseOwnerWentGetsNoMessage) {
  auto p = Make(100);
  // The floor belongs to a mesh of this object, so the polygon the avatar holds loses its owner
  // when the object goes.
  auto mover = std::make_unique<world::ModelObject>(false);
  auto added = mover->AddMeshes(1, nullptr);
  ASSERT_EQ(added.size(), 1u);
  world::Mesh* mesh = added[0].get();
  mesh->AllocPolygons(1);
  world::Polygon* floor = mesh->GetPolygon(0);
  ASSERT_NE(floor, nullptr);
  // The avatar is put on the floor by hand, in ground mode, as if it had landed there.
  p->Movement().MutableData().floor = floor;
  p->Movement().MutableData().mode = player::kModeGround;
  // The host has to be told of the floor while its owner still exists; this is what lets it notice
  // the loss later without reading the polygon.
  p->WorldHost().TrackFloor(floor);
  EXPECT_FALSE(p->WorldHost().FloorOwnerGone());
  mover.reset();
  EXPECT_TRUE(p->WorldHost().FloorOwnerGone());
  // The frame forgets the floor before anything reads it.
  p->Update(10, 0.01f);
  EXPECT_EQ(p->Movement().Data().floor, nullptr);
  // After the update nothing is tracked any more, so a floor that was forgotten does not count as
  // one whose owner is gone.
  EXPECT_FALSE(p->WorldHost().FloorOwnerGone());
}

TEST_F(PlayerTest, OnlyThisMachinesAvatarMufflesAndRemovalResumes) {
  // The count of suspensions is 1 for the avatar of this machine and stays 0 for one that belongs
  // to another.
  struct Case {
    uint16_t address;
    int32_t suspended;
  } cases[] = {{0x0001, 1}, {0x3001, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto p = Make(100);
    // The identity has to be set before the request below, as it decides whether the sounds are
    // suspended at all.
    p->SetIdentity(c.address, net::PeerOfAddress(c.address));
    p->WorldHost().SuspendSoundEmitters();
    // Set for both rows, so the removal has a muffled state to clear even where no sound was
    // suspended.
    p->Movement().MutableData().muffled = 1;
    EXPECT_EQ(p->WorldHost().SuspendCount(), c.suspended);
    p->RemoveFromWorld();
    // Removal gives back just what was taken: the count ends at 0 in both rows and does not fall
    // below it for the remote avatar.
    EXPECT_EQ(p->WorldHost().SuspendCount(), 0);
    EXPECT_EQ(p->Movement().Data().muffled, 0);
  }
}

}  // namespace
