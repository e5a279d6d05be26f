// The inventory: the timed items (pause, resume, the shield that cannot be
// paused, expiry, warnings, the freeze switch), the heal item, item 5 on the
// creature in front through a fake cone, the pickups and their refusals,
// the selection, FillAll, the network record and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/overlay.h"
#include "core/stream.h"
#include "game/actor.h"
#include "../../tools/make_sample/sample_texture_names.h"
#include "player/inventory.h"
#include "player/player.h"
#include "player/player_records.h"
#include "render/anim_player.h"
#include "weapon_fixture.h"
#include "world/collision_tree.h"
#include "world/world_services.h"

namespace {

using core::Vec3;
using player::Inventory;
using testutil::Bytes;

// These tests drive a real Inventory belonging to a Player, while its effects on the world go
// through InventoryServices callbacks that SetUp replaces with lambdas. The lambdas capture
// nothing and talk to the tests through the globals declared here, which SetUp resets before each
// fixture test. A test sets counts with Give, picks a slot with SetSelection, then calls Use or
// Tick and checks counts, times and recorded sounds. The stored form goes through the fixture's
// memory file system, except in the last test, which runs without the fixture and reads a sample
// file.
std::vector<int32_t> gSounds;
bool gFrozen = false;

// The cone's objects and which probe points of which object are in sight.
struct FakeCone {
  std::vector<world::CollidableObject*> objects;
  // A listed point only helps if it equals a probe point the inventory computes for that object,
  // to within 1e-3 on each axis.
  std::vector<std::pair<world::CollidableObject*, Vec3>> clear;  // object, visible point
  // Counts each ray asked for, whether or not it turns out clear.
  int rays = 0;
  std::vector<world::CollidableObject*> acquired;
  // What the fake acquireTarget returns: nonzero spends item 5, zero leaves it with the player.
  int32_t answer = 1;
};
FakeCone gCone;

class InventoryTest : public testutil::MemoryFsTest {
 protected:
  // The avatar is built last and released first in TearDown, so it lives only while the collision
  // tree, the reference registry and the installed services exist.
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
    core::ResetObjectListsForTests();
    core::ResetOverlayForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    gSounds.clear();
    gFrozen = false;
    gCone = FakeCone{};
    player::InventoryServices s;
    s.playSound = [](int32_t id, const Vec3&) { gSounds.push_back(id); };
    s.freezeTimedItems = [] { return gFrozen; };
    // The cone's position, direction and size are ignored, so each listed object is offered
    // wherever it stands. A zero from visit ends the walk early, as the callback's contract
    // allows.
    s.forEachInCone = [](float, const Vec3&, const Vec3&, float, void* context,
                         int32_t (*visit)(void*, world::CollidableObject*)) {
      for (world::CollidableObject* o : gCone.objects) {
        if (!visit(context, o)) return;
      }
    };
    // The ray's start is ignored; only its end and its target decide the answer. An object without
    // an entry in gCone.clear is therefore blocked at each probe.
    s.clearRay = [](player::Player*, const Vec3&, const Vec3& to, world::CollidableObject* target) {
      ++gCone.rays;
      for (const auto& [o, p] : gCone.clear) {
        if (o == target && std::fabs(p.x - to.x) < 1e-3f && std::fabs(p.y - to.y) < 1e-3f &&
            std::fabs(p.z - to.z) < 1e-3f) {
          return true;
        }
      }
      return false;
    };
    s.acquireTarget = [](world::CollidableObject* c, player::Player*) {
      gCone.acquired.push_back(c);
      return gCone.answer;
    };
    // With the meter off, a meter refill is refused, which PickUpTable relies on.
    s.isMeterActive = [] { return false; };
    player::SetInventoryServices(s);
    avatar = std::make_unique<player::Player>(false);
    avatar->ResetHealth();
    items = &avatar->Items();
  }
  void TearDown() override {
    avatar.reset();
    player::ResetInventoryServices();
    core::DeleteObjectRefRegistry();
    world::ResetWorldServices();
    world::CollisionTree::Clear();
    core::ResetOverlayForTests();
    MemoryFsTest::TearDown();
  }
  void Give(int slot, int32_t count) { items->SetCount(slot, count); }
  // The second argument of Update is the use request. The default of zero seconds means that using
  // an item takes nothing off its running time, so later time checks can be exact.
  void Use(float seconds = 0.0f) { items->Update(seconds, 1); }
  void Tick(float seconds) { items->Update(seconds, 0); }

  // The file is read back only after CloseWrite has succeeded, so the returned bytes are the
  // complete stored form, header included.
  Bytes Saved() {
    {
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/inv.bin"));
      EXPECT_TRUE(items->Save(s));
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/inv.bin");
  }
  // Success needs both answers: Load has to accept the fields and the stream must not have failed
  // while they were read.
  bool LoadBytes(Inventory* into, const Bytes& bytes) {
    fs.PutFile("/t/in.bin", bytes);
    core::Stream s;
    if (!s.OpenRead("/t/in.bin")) return false;
    return into->Load(s) && !s.Failed();
  }

  std::unique_ptr<player::Player> avatar;
  Inventory* items = nullptr;
};

TEST_F(InventoryTest, TimedItemPausesAndResumesWithoutTakingAnother) {
  Give(2, 2);
  items->SetSelection(2);
  // Starting the item takes one from the count, 2 to 1, and sets its time to 20 seconds.
  Use();
  EXPECT_TRUE(items->IsTimedItemActive());
  EXPECT_EQ(items->GetCount(2), 1);
  EXPECT_EQ(gSounds, std::vector<int32_t>{player::kTimedItemSound});
  Tick(5.0f);
  // 20 - 5 = 15 seconds; the same value after the second Tick shows that a paused item loses no
  // time.
  EXPECT_FLOAT_EQ(items->TimeLeft(2), 15.0f);
  Use();  // pauses
  EXPECT_FALSE(items->IsTimedItemActive());
  Tick(5.0f);
  EXPECT_FLOAT_EQ(items->TimeLeft(2), 15.0f);
  // While the selected timed item has time left, the value is its seconds, here 15, and not the
  // count, which is 1.
  EXPECT_EQ(items->GetSelectedValue(), 15);
  Use();  // resumes
  EXPECT_TRUE(items->IsTimedItemActive());
  EXPECT_EQ(items->GetCount(2), 1);
}

TEST_F(InventoryTest, ShieldCannotBePausedAndExpiresQuietly) {
  Give(3, 1);
  items->SetSelection(3);
  Use();
  ASSERT_TRUE(items->IsShieldActive());
  EXPECT_EQ(gSounds, std::vector<int32_t>{player::kShieldSound});
  // A second use neither pauses the shield nor takes another; the count already fell to 0 on the
  // first.
  Use();
  EXPECT_TRUE(items->IsShieldActive());
  EXPECT_EQ(items->GetCount(3), 0);
  // The shield keeps unforced damage off while it runs.
  avatar->TakeDamage(50, false);
  EXPECT_EQ(avatar->Health(), 100);
  // Leaves 20 - 15.5 = 4.5 seconds. Sounds are cleared afterwards, so whatever this long step
  // played is not counted below.
  Tick(15.5f);
  gSounds.clear();
  // Warning ticks in the last five seconds, one per whole second crossed.
  for (int i = 0; i < 5; ++i) Tick(1.0f);
  EXPECT_FALSE(items->IsShieldActive());
  EXPECT_FLOAT_EQ(items->TimeLeft(3), 0.0f);
  // The ticks go 4.5, 3.5, 2.5, 1.5, 0.5 and then out. The first four cross 4, 3, 2 and 1 and
  // sound once each; the fifth ends the shield without a sound.
  EXPECT_EQ(gSounds.size(), 4u);
  for (int32_t id : gSounds) EXPECT_EQ(id, player::kShieldSound);
  // With neither time nor items, using it does nothing.
  gSounds.clear();
  Use();
  EXPECT_FALSE(items->IsShieldActive());
  EXPECT_TRUE(gSounds.empty());
}

TEST_F(InventoryTest, TimedItemExpiryLeavesSlotOneWhenNoneIsLeft) {
  Give(2, 1);
  items->SetSelection(2);
  Use();
  gSounds.clear();
  // One step longer than the whole 20 seconds has to end the item in a single Update. The only one
  // carried was taken at the start, so the selection falls back to slot 1, and unlike the shield
  // this item sounds as it ends.
  Tick(21.0f);
  EXPECT_FALSE(items->IsTimedItemActive());
  EXPECT_EQ(items->Selection(), 1);
  ASSERT_FALSE(gSounds.empty());
  EXPECT_EQ(gSounds.back(), player::kTimedItemSound);
}

TEST_F(InventoryTest, FreezeSwitchKeepsTimedItemsRunning) {
  Give(2, 1);
  Give(3, 1);
  items->SetSelection(2);
  Use();
  items->SetSelection(3);
  Use();
  // Frozen only after both items have started, so the 100 seconds that follow would otherwise
  // outlast their 20 seconds five times over.
  gFrozen = true;
  for (int i = 0; i < 100; ++i) Tick(1.0f);
  EXPECT_TRUE(items->IsTimedItemActive());
  EXPECT_TRUE(items->IsShieldActive());
  EXPECT_FLOAT_EQ(items->TimeLeft(2), 20.0f);
}

TEST_F(InventoryTest, LastHealLeavesSelectionOnSlotOne) {
  avatar->SetHealth(10);
  Give(4, 2);
  items->SetSelection(4);
  // The first heal takes the count from 2 to 1, so slot 4 stays selected; the second empties it
  // and moves the selection to slot 1.
  Use();
  EXPECT_EQ(avatar->Health(), 100);  // up to the cap
  EXPECT_EQ(items->Selection(), 4);
  avatar->SetHealth(50);
  Use();
  EXPECT_EQ(avatar->Health(), 100);
  EXPECT_EQ(items->GetCount(4), 0);
  EXPECT_EQ(items->Selection(), 1);
}

// The rows run in order on one inventory, so a row's result depends on those before it: level 3 is
// taken, then 3 and 2 are refused because they do not raise it. A result of 0 means taken and 2
// means refused. Moving a row can change the expected results.
TEST_F(InventoryTest, PickUpTable) {
  struct Case {
    const char* what;
    const char* name;
    int32_t amount;
    int32_t result;
  } cases[] = {
      {"level 3", player::kItemLevelName, 3, 0},
      {"the same level again", player::kItemLevelName, 3, 2},
      {"a lower level", player::kItemLevelName, 2, 2},
      {"level past 31", player::kItemLevelName, 32, 2},
      {"level 31", player::kItemLevelName, 31, 0},
      {"key 0", player::kKeyItemName, 0, 2},
      {"key 33", player::kKeyItemName, 33, 2},
      {"key 10", player::kKeyItemName, 10, 2},
      {"key 1", player::kKeyItemName, 1, 0},
      {"key 9", player::kKeyItemName, 9, 0},
      {"no amount", player::kItemNames[2], 0, 2},
      {"negative amount", player::kItemNames[4], -5, 2},
      {"refused item", player::kRefusedItemName, 1, 2},
      {"meter while off", player::kMeterRefillName, 10, 2},
      {"another name", "lantern", 1, 2},
      {"null name", nullptr, 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(items->PickUp(avatar.get(), c.name, c.amount), c.result) << c.what;
  EXPECT_EQ(items->GetLevel(), 31);
  // Key n sets bit n - 1, so keys 1 and 9 leave bits 0 and 8; the refused keys 0, 10 and 33 leave
  // no trace.
  EXPECT_EQ(items->KeyBits(), (1u << 0) | (1u << 8));
}

// Slot 6 counts down the keys still to find. From 2, key 4 lowers it to 1, the repeated key 4 is
// accepted without lowering it, key 5 brings it to 0, and key 6 leaves it there instead of going
// negative.
TEST_F(InventoryTest, KeyTwiceCountsOnceAndTheCounterStopsAtNone) {
  Give(6, 2);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kKeyItemName, 4), 0);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kKeyItemName, 4), 0);
  EXPECT_EQ(items->GetCount(6), 1);
  EXPECT_EQ(items->KeyBits(), 1u << 3);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kKeyItemName, 5), 0);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kKeyItemName, 6), 0);
  EXPECT_EQ(items->GetCount(6), 0);
}

TEST_F(InventoryTest, PickingUpMoreThanRoomFillsToTheCapAndSelects) {
  const int32_t cap = player::kItemCaps[2];
  // Five short of the cap, a pickup of 30 still succeeds and the surplus is dropped; once the slot
  // is full, even a pickup of 1 is refused.
  Give(2, cap - 5);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kItemNames[2], 30), 0);
  EXPECT_EQ(items->GetCount(2), cap);
  EXPECT_EQ(items->Selection(), 2);
  EXPECT_EQ(items->PickUp(avatar.get(), player::kItemNames[2], 1), 2);
  // Item 5 joins a selection already made without changing it.
  EXPECT_EQ(items->PickUp(avatar.get(), player::kItemNames[5], 3), 0);
  EXPECT_EQ(items->Selection(), 2);
  EXPECT_EQ(items->GetCount(5), 3);
}

TEST_F(InventoryTest, SelectionSkipsEmptySlotsAndWraps) {
  Give(3, 1);
  Give(5, 1);
  items->SelectNext();
  EXPECT_EQ(items->Selection(), 3);
  items->SelectNext();
  EXPECT_EQ(items->Selection(), 5);
  items->SelectNext();
  EXPECT_EQ(items->Selection(), 3);
  items->SelectPrevious();
  EXPECT_EQ(items->Selection(), 5);
  // A paused timed item with time left is found though none is carried.
  Give(2, 1);
  // The first Use starts the only item and the second pauses it, leaving slot 2 with a count of 0
  // but 20 seconds on its clock. Slots 3 and 5 are then emptied so that only this remaining time
  // can make SelectNext stop.
  items->SetSelection(2);
  Use();
  Use();
  Give(3, 0);
  Give(5, 0);
  items->SetSelection(0);
  items->SelectNext();
  EXPECT_EQ(items->Selection(), 2);
  // With nothing anywhere, an empty start leaves no selection; none stays none.
  Inventory empty;
  empty.SetSelection(4);
  empty.SelectNext();
  EXPECT_EQ(empty.Selection(), 0);
  empty.SelectPrevious();
  EXPECT_EQ(empty.Selection(), 0);
}

TEST_F(InventoryTest, FillAllFillsEveryItemToItsCap) {
  // Starting one below the cap shows that filling sets the slot to its cap and does not add on top
  // of what is there.
  Give(4, player::kItemCaps[4] - 1);
  items->FillAll();
  EXPECT_EQ(items->GetCount(2), player::kItemCaps[2]);
  EXPECT_EQ(items->GetCount(3), player::kItemCaps[3]);
  EXPECT_EQ(items->GetCount(4), player::kItemCaps[4]);
  EXPECT_EQ(items->GetCount(5), player::kItemCaps[5]);
  EXPECT_EQ(items->GetCount(1), 0);  // slot 1 shows no count
  EXPECT_EQ(items->GetLevel(), 31);
  EXPECT_EQ(items->GetItemValue(1), 31);
  EXPECT_EQ(items->Selection(), 1);
}

// Item 5 on the creature in front: the smallest score wins (squared distance
// times the cosine off the view axis), a creature whose seven probe points
// are all blocked is not seen, other classes are skipped.
TEST_F(InventoryTest, Item5ChoosesTheSmallestScoreAmongSeenCreatures) {
  ASSERT_TRUE(weapontest::ActorTarget::JoinGameClass()) << "the target answers as a kind of the game's actor class";
  avatar->Movement().MutableData().centre = Vec3(0, 0, 0);
  avatar->Movement().MutableData().aimDirection = Vec3(0, 1, 0);
  weapontest::ActorTarget nearHidden(Vec3(0, 20, 0), 2.0f);
  weapontest::ActorTarget farOnAxis(Vec3(0, 100, 0), 2.0f);
  weapontest::ActorTarget offAxis(Vec3(15, 100, 0), 2.0f);
  weapontest::Target notActor(Vec3(0, 10, 0), 2.0f);
  // The losers come first in the list, so taking the first object would fail. By distance alone
  // notActor would score 10^2 = 100 and nearHidden 20^2 = 400, both far below the winner, so each
  // must be dropped by its own rule, class or sight.
  gCone.objects = {&notActor, &nearHidden, &farOnAxis, &offAxis};
  // The hidden one: no probe point clear. The off-axis one only at its side.
  gCone.clear = {{&farOnAxis, Vec3(0, 100, 0)}, {&offAxis, Vec3(15, 100, -1)}};
  Give(5, 1);
  items->SetSelection(5);
  Use();
  ASSERT_EQ(gCone.acquired.size(), 1u);
  // |d|^2 cos: 100^2 x 1 = 10000 against (15^2 + 100^2) x 100 / 101.1 = 10112:
  // the one on the axis.
  EXPECT_EQ(gCone.acquired[0], &farOnAxis);
  EXPECT_EQ(items->GetCount(5), 0);
  EXPECT_EQ(items->Selection(), 1);

  // A creature that turns the item down keeps it.
  gCone.acquired.clear();
  gCone.answer = 0;
  gCone.objects = {&offAxis};
  Give(5, 1);
  items->SetSelection(5);
  Use();
  ASSERT_EQ(gCone.acquired.size(), 1u);
  EXPECT_EQ(items->GetCount(5), 1);
  // Every probe blocked: seven rays and nobody.
  gCone.acquired.clear();
  // No Give is needed here, because the refused use above left the one item 5 in place and
  // selected. The counter is cleared so that it holds only this creature's probes.
  gCone.rays = 0;
  gCone.objects = {&nearHidden};
  Use();
  EXPECT_EQ(gCone.rays, 7);
  EXPECT_TRUE(gCone.acquired.empty());
}

// The game's own actors take item 5 through the default service: the
// creature's answer decides whether the item is spent.
class AnsweringActor : public game::Actor {
 public:
  // Counting the calls lets the test tell a creature that was asked and declined from one that was
  // never asked.
  int AcquireTarget() override {
    ++asked;
    return answer;
  }
  int asked = 0;
  int answer = 1;
};

TEST_F(InventoryTest, Item5TurnsTheGamesActorThroughTheDefaultService) {
  // The fixture's services are copied before the reset, so the fake cone and ray survive in s. The
  // reset makes the default acquireTarget available, which alone is put into the copy before it is
  // installed again. Copying after the reset would lose the fakes.
  player::InventoryServices s = player::GetInventoryServices();
  player::ResetInventoryServices();
  s.acquireTarget = player::GetInventoryServices().acquireTarget;
  ASSERT_NE(s.acquireTarget, nullptr);
  player::SetInventoryServices(s);
  avatar->Movement().MutableData().centre = Vec3(0, 0, 0);
  avatar->Movement().MutableData().aimDirection = Vec3(0, 1, 0);
  AnsweringActor creature;
  creature.SetSize(2, 2, 2);
  creature.SetPosition(Vec3(0, 50, 0));
  gCone.objects = {&creature};
  gCone.clear = {{&creature, Vec3(0, 50, 0)}};
  struct Case {
    int answer;
    int32_t countAfter;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case& c : cases) {
    creature.asked = 0;
    creature.answer = c.answer;
    // Each row starts again with one item, since the result of one row must not carry into the
    // next.
    Give(5, 1);
    items->SetSelection(5);
    Use();
    EXPECT_EQ(creature.asked, 1) << c.answer;
    EXPECT_EQ(items->GetCount(5), c.countAfter) << c.answer;
  }
}

TEST_F(InventoryTest, StoredFormRoundTripsAndOldStreamsSkipTheirWords) {
  Give(2, 3);
  Give(3, 4);
  Give(4, 5);
  Give(5, 6);
  Give(6, 7);
  items->SetSelection(2);
  Use();
  Tick(2.5f);
  // Neither the level nor the key changes the selection, which is still 2 after loading. The key
  // lowers slot 6 from 7 to 6, as checked below.
  items->PickUp(avatar.get(), player::kItemLevelName, 12);
  items->PickUp(avatar.get(), player::kKeyItemName, 3);
  const Bytes b = Saved();
  Inventory back;
  ASSERT_TRUE(LoadBytes(&back, b));
  EXPECT_EQ(back.Selection(), 2);
  EXPECT_TRUE(back.IsTimedItemActive());
  EXPECT_FLOAT_EQ(back.TimeLeft(2), 17.5f);
  EXPECT_EQ(back.GetCount(2), 2);
  EXPECT_EQ(back.GetCount(5), 6);
  EXPECT_EQ(back.GetCount(6), 6);
  EXPECT_EQ(back.GetLevel(), 12);
  EXPECT_EQ(back.KeyBits(), 1u << 2);

  // Streams before version 68 carry two more words after count 5.
  Bytes old = testutil::Header(60);
  // After the selection 3, the level 7 and the counts 1 to 4 of slots 2 to 5 come the extra words
  // 99 and 98, then 5 for slot 6 and 3 for the key bits. If the two were not skipped, slot 6 would
  // read 99 and the keys 98.
  for (int32_t v : {3, 0, 0, 0, 0, 0, 7, 1, 2, 3, 4, 99, 98, 5, 3}) testutil::AppendInt(old, v);
  Inventory fromOld;
  ASSERT_TRUE(LoadBytes(&fromOld, old));
  EXPECT_EQ(fromOld.Selection(), 3);
  EXPECT_EQ(fromOld.GetCount(5), 4);
  EXPECT_EQ(fromOld.GetCount(6), 5);
  EXPECT_EQ(fromOld.KeyBits(), 3u);
}

TEST_F(InventoryTest, StoredFormRefusesBadFields) {
  struct Case {
    const char* what;
    // Time fields are given as the bit pattern of a float, because each field is replaced as a raw
    // 32-bit word: 0x41A80000 is 21.0, one second past the full 20.
    int index;  // of the int to replace, in the stored order
    int32_t value;
  } cases[] = {
      {"selection 7", 0, 7},     {"selection -1", 0, -1},  {"active flag 2", 1, 2},
      {"time NaN", 2, 0x7FC00000}, {"time 21", 2, 0x41A80000}, {"negative time", 4, static_cast<int32_t>(0xBF800000)},
      {"level 32", 6, 32},       {"count -1", 7, -1},      {"count past its cap", 9, 11},
      {"slot 6 past a byte", 11, 256}, {"key bits past key 9", 12, 1 << 9},
  };
  const Bytes good = Saved();
  for (const Case& c : cases) {
    Bytes b = good;
    // The ints follow an 8-byte header, four bytes each, so the level at index 6 starts at byte 8
    // + 24 = 32. The value is written lowest byte first.
    const size_t at = 8 + static_cast<size_t>(c.index) * 4;
    ASSERT_LT(at + 4, b.size() + 1);
    const auto u = static_cast<uint32_t>(c.value);
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(u >> (8 * k));
    Inventory into;
    // Selection 4 is a marker. It has to survive even when the bad field is the key bits, long
    // after the selection was read, so Load must check the fields before it stores them.
    into.SetSelection(4);
    EXPECT_FALSE(LoadBytes(&into, b)) << c.what;
    EXPECT_EQ(into.Selection(), 4) << c.what << ": nothing taken from a refused form";
  }
  // Two bytes short, the form ends in the middle of its data and must be refused even though what
  // is there is valid.
  Bytes shortForm(good.begin(), good.end() - 2);
  Inventory into;
  EXPECT_FALSE(LoadBytes(&into, shortForm));
}

TEST_F(InventoryTest, NetworkRecordCarriesTheWholeInventory) {
  Give(3, 2);
  Give(6, 3);
  items->SetSelection(3);
  Use();
  items->PickUp(avatar.get(), player::kKeyItemName, 9);
  player::InventoryRecord r;
  items->PackNet(&r);
  // The record goes through its byte form and back, so the test covers the inventory's packing as
  // well as the record's. The full 20 seconds survive because Use passed no time.
  uint8_t bytes[player::kInventoryRecordBytes];
  player::PackInventoryRecord(r, bytes);
  player::InventoryRecord back;
  player::UnpackInventoryRecord(bytes, &back);
  Inventory other;
  other.UnpackNet(back, avatar.get());
  EXPECT_EQ(other.Selection(), 3);
  EXPECT_TRUE(other.IsShieldActive());
  EXPECT_EQ(other.GetCount(3), 1);
  EXPECT_EQ(other.GetCount(6), 2);  // the new key lowered it
  EXPECT_EQ(other.KeyBits(), 1u << 8);
  EXPECT_FLOAT_EQ(other.TimeLeft(3), 20.0f);
}

}  // namespace

// The sample world's saved inventory, written by the inventory's own stored
// form, reads back as it was written.
TEST(InventorySampleTest, TheSavedInventoryLoads) {
  core::Stream s;
  ASSERT_TRUE(s.OpenRead((std::string(GAME_SAMPLE_DIR) + "/" + sample::kSampleInventoryFile).c_str()));
  player::Inventory inventory;
  ASSERT_TRUE(inventory.Load(s));
  EXPECT_EQ(inventory.ItemLevel(), 2);
  EXPECT_EQ(inventory.Selection(), 1);
  EXPECT_EQ(inventory.KeyBits(), 0x5u) << "keys 1 and 3";
  EXPECT_EQ(inventory.GetCount(2), 3);
  EXPECT_EQ(inventory.GetCount(6), 0) << "one key still to find, then two found: the counter stops at none";
}
