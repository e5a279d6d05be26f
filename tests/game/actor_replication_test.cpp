// The actor's replication record and its unit record: view-state angles and
// flags, the send countdown, the description, and unit records written and
// read back, one broken unit among good ones leaving the rest readable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/memory_fs_fixture.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "core/object_list.h"
#include "game/actor.h"
#include "game/actor_replication.h"
#include "game/class_ids.h"
#include "net/message_bytes.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/zone_graph.h"
#include "../../tools/make_sample/sample_zone_layout.h"
#include "world/zone_net.h"

namespace {

using core::Vec3;
using testutil::Bytes;

// Bytes 7 to 10 of the packed view state hold the yaw, a byte shared by the two other angles, the
// sequence and the frame. Angles become 256ths of a turn. When the second angle is 0, byte 8 is 0
// and bit 0x40 of the last byte is set; otherwise byte 8 carries the third angle.
TEST(ActorReplicationTest, ViewStateAngles) {
  struct Case {
    const char* name;
    std::array<float, 3> angles;
    int32_t sequence, frame;
    uint8_t yaw, second, seqByte, last;
  };
  // -pi/2 is a quarter turn back, so 256 - 64 = 192. An angle of 0.5 is 20.4 steps and packs as
  // 20, and 1 is 40.7 steps and packs as 40, so the fraction is dropped. A sequence of 200 keeps
  // seven bits and becomes 72; a frame of 70 keeps six and becomes 6, which leaves room for the
  // 0x40 flag.
  const Case cases[] = {
      {"yaw -pi/2 is 192", {-1.5707964f, 0.5f, 0.5f}, 0, 0, 192, 20, 0, 0},
      {"a second angle of 0 is sent with the flag", {0, 0.0f, 1.0f}, 3, 4, 0, 0, 3, 0x44},
      {"a nonzero second angle sends the third", {0, 0.3f, -1.5707964f}, 0, 0, 0, 192, 0, 0},
      {"sequence and frame lose their top bits", {0, 1, 1}, 200, 70, 0, 40, 200 & 0x7F, 70 & 0x3F},
      {"2 pi wraps to 0", {6.283f, 1, 6.283f}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    game::ActorView v;
    v.angles = c.angles;
    v.sequence = c.sequence;
    v.frame = c.frame;
    uint8_t out[11];
    ASSERT_TRUE(game::PackActorViewState(v, out)) << c.name;
    EXPECT_EQ(out[7], c.yaw) << c.name;
    EXPECT_EQ(out[8], c.second) << c.name;
    EXPECT_EQ(out[9], c.seqByte) << c.name;
    EXPECT_EQ(out[10], c.last) << c.name;
  }
  game::ActorView bad;
  bad.angles[2] = NAN;
  // A nonzero second angle is what makes the third one travel, so this line makes the packing use
  // the NaN set just above.
  bad.angles[1] = 1;
  uint8_t out[11] = {};
  EXPECT_FALSE(game::PackActorViewState(bad, out));
}

// The countdown loses the frame time at each step and gains one 60 ms period once a record has
// gone out. A record every third 20 ms frame gives 600 / 60 = 10.
TEST(ActorReplicationTest, RecordsAreDueEverySixtyMilliseconds) {
  int32_t countdown = 0;
  int dues = 0;
  for (int frame = 0; frame < 30; ++frame) {  // 600 ms of 20 ms frames
    countdown = game::StepSendCountdown(countdown, 20);
    if (game::IsNetRecordDue(countdown)) ++dues;
  }
  EXPECT_EQ(dues, 10);
  // A long frame is one record, not a burst.
  countdown = game::StepSendCountdown(-5, 100);
  // One period is added and the frame taken off: -5 + 60 - 100 = -45. The time owed stays in the
  // countdown instead of being reset.
  EXPECT_EQ(countdown, -45);
}

// The description is 43 bytes: a header and look fields first, then the 11-byte view state from
// byte 32, so that its last byte lands at 42. Without a set name there is nothing a receiver could
// draw, and the build is refused.
TEST(ActorReplicationTest, DescriptionNeedsASpriteSet) {
  game::ActorLook look;
  uint8_t out[43];
  // The fill pattern shows that a refused build has not begun to write the buffer.
  std::memset(out, 0x77, sizeof out);
  EXPECT_FALSE(game::BuildActorDescription(look, {}, 1, 2, out));
  EXPECT_EQ(out[0], 0x77);
  look.setName = "longername";
  look.heightScale = 2.5f;
  look.widthScale = 1.0f;
  look.alpha = 0.5f;
  look.lookWord = 0x65;  // shape 5, row bits 5-6 = 3
  game::ActorView view;
  view.position = Vec3(0, 0, 0);
  ASSERT_TRUE(game::BuildActorDescription(look, view, 9, 0x0102, out));
  // The name field is 8 bytes, at 10 to 17. A longer name is cut and then fills the field with no
  // terminator, so the string is built with an explicit length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 10), 8), "longerna");
  // Scales are sent in sixteenths: 2.5 * 16 = 40, and 1.0 gives 16 in the next byte. Alpha is
  // scaled by 255 with the fraction dropped, so 0.5 gives 127.
  EXPECT_EQ(out[18], 40);
  EXPECT_EQ(out[19], 16);
  EXPECT_EQ(out[20], 127);
  // The look word is repacked: the shape stays in the low bits, and the row value 3 moves from
  // bits 5-6 up to bits 6-7, which turns 0x65 into 0xC5.
  EXPECT_EQ(out[21], 0x05 | 0xC0) << "bit 8 stays clear for an actor";
  EXPECT_EQ(out[22], 0);
  EXPECT_EQ(out[29], 0);
  EXPECT_EQ(out[30], 0);
  EXPECT_EQ(out[31], 255);
  // The 16-bit id 0x0102 goes out low byte first.
  EXPECT_EQ(out[8], 0x02);
  EXPECT_EQ(out[9], 0x01);
  EXPECT_EQ(out[42], 0x40) << "the view state packed as the update does";
}

// ------------------------------------------------------------ unit records

class UnitRecordTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
  }

  // The defaults describe a unit that reads back without complaint, so a test changes just the
  // field it is about.
  struct Unit {
    Vec3 feet{1, 2, 3};
    Vec3 facing{0, 1, 0};
    const char* look = "grunt";
    bool route = true;
    int32_t handleIndex = 4;
    bool patrol = true;
    int32_t patrolIndex = 2;
    const char* patrolPath = "loop";
    const char* zone = "yard";
  };

  // Builds a three-level route reference: the handle with its index, the path node \"post\" above
  // it, and \"area\" at the top. Each call makes a new chain, so two results can be compared by
  // content and not by pointer.
  static std::unique_ptr<world::ObjectHandle> Handle(int32_t index) {
    auto handle = std::make_unique<world::ObjectHandle>(index);
    auto* node = new world::PathNamedRef("post");
    node->SetParent(new world::PathNamedRef("area"), true);
    handle->SetParent(node, true);
    return handle;
  }

  Bytes Write(const std::vector<Unit>& units) {
    {
      // The stream lives in its own scope so that it is closed and gone before the file's bytes
      // are fetched below.
      core::Stream s;
      EXPECT_TRUE(s.OpenWrite("/t/units.bin"));
      for (const Unit& u : units) {
        // The record writer gets a bare pointer, so the handle is kept in a local that outlives
        // the call. A unit without a route passes null.
        std::unique_ptr<world::ObjectHandle> handle = u.route ? Handle(u.handleIndex) : nullptr;
        // Success is expected for the spoiled units too: the writer does not judge the values, and
        // it is the reader that refuses them.
        EXPECT_TRUE(game::WriteUnitRecord(s, u.feet, u.facing, u.look, handle.get(), u.patrol, u.patrolIndex,
                                          u.patrolPath, core::PackedName::FromText(u.zone)));
      }
      s.WriteInt(-1);
      EXPECT_TRUE(s.CloseWrite());
    }
    return FileBytes("/t/units.bin");
  }

  // Result i and record i belong to the same unit, because a record is stored even when it was
  // refused. Reading stops at a broken record, after expected_ records, or after eight at most.
  std::vector<game::UnitReadResult> Read(const Bytes& bytes, std::vector<game::UnitRecord>* records) {
    fs.PutFile("/t/units.bin", bytes);
    core::Stream s;
    EXPECT_TRUE(s.OpenRead("/t/units.bin"));
    std::vector<game::UnitReadResult> results;
    for (int i = 0; i < 8; ++i) {
      game::UnitRecord r;
      const game::UnitReadResult result = game::ReadUnitRecord(s, &r);
      results.push_back(result);
      records->push_back(std::move(r));
      // After a broken record the position in the stream means nothing, so no further unit can be
      // looked for.
      if (result == game::UnitReadResult::kBroken) break;
      if (records->size() == expected_) {
        int32_t end = 0;
        // The marker is found here if the reader consumed exactly the bytes of the units before
        // it; one byte too many or too few would give another number.
        EXPECT_TRUE(s.ReadInt(&end));
        EXPECT_EQ(end, -1) << "the stream is left at the end marker";
        break;
      }
    }
    return results;
  }

  // Set this before calling Read. The size is at least 1 when it is compared, so the default 0
  // never matches and the end marker would not be checked.
  size_t expected_ = 0;
};

// Floats are compared for exact equality: the record is expected to keep them bit for bit, even
// 0.8, which has no exact binary form.
TEST_F(UnitRecordTest, RoundTrip) {
  Unit u;
  u.feet = Vec3(-10.5f, 20.25f, -3);
  u.facing = Vec3(0.6f, 0.8f, 0);
  expected_ = 1;
  std::vector<game::UnitRecord> records;
  const auto results = Read(Write({u}), &records);
  ASSERT_EQ(results, std::vector<game::UnitReadResult>{game::UnitReadResult::kRead});
  const game::UnitRecord& r = records[0];
  EXPECT_EQ(r.feet.x, -10.5f);
  EXPECT_EQ(r.feet.y, 20.25f);
  EXPECT_EQ(r.feet.z, -3.0f);
  EXPECT_EQ(r.facing.y, 0.8f);
  EXPECT_EQ(r.look, "grunt");
  ASSERT_TRUE(r.hasRoute);
  ASSERT_NE(r.route, nullptr);
  // A second, separately built chain, since the written handle is already gone. Equality must
  // therefore come from the names and the index at each level.
  std::unique_ptr<world::ObjectHandle> written = Handle(4);
  EXPECT_TRUE(world::NamedRef::Equals(r.route.get(), written.get())) << "the handle and its two levels";
  EXPECT_TRUE(r.hasPatrol);
  EXPECT_EQ(r.patrolIndex, 2);
  EXPECT_EQ(r.patrolPath, "loop");
  EXPECT_TRUE(r.zone.Equals(core::PackedName::FromText("yard")));
}

// Separates a refused unit from a broken one. A refused record is still consumed to its end, so
// the unit after it starts at the right byte.
TEST_F(UnitRecordTest, ABrokenUnitLeavesTheNextOneReadable) {
  struct Case {
    const char* name;
    std::function<void(Unit&)> spoil;
  };
  // Each entry spoils one field of a good unit, so a refusal can be put down to that field alone.
  const Case cases[] = {
      {"no route node", [](Unit& u) { u.route = false; }},
      {"a patrol path that leaves its directory", [](Unit& u) { u.patrolPath = "../x"; }},
      {"an empty patrol path", [](Unit& u) { u.patrolPath = ""; }},
      {"a negative patrol index", [](Unit& u) { u.patrolIndex = -3; }},
      {"a look that is no file name", [](Unit& u) { u.look = "a/b"; }},
      {"a position that is not finite", [](Unit& u) { u.feet.x = NAN; }},
  };
  for (const Case& c : cases) {
    Unit first, middle, last;
    c.spoil(middle);
    // The last unit differs from the other two in look, patrol and zone, so values left over from
    // an earlier record could not pass for it.
    last.look = "brute";
    last.patrol = false;
    last.zone = "hall";
    expected_ = 3;
    std::vector<game::UnitRecord> records;
    const auto results = Read(Write({first, middle, last}), &records);
    ASSERT_EQ(results.size(), 3u) << c.name;
    EXPECT_EQ(results[0], game::UnitReadResult::kRead) << c.name;
    EXPECT_EQ(results[1], game::UnitReadResult::kRefused) << c.name;
    EXPECT_EQ(results[2], game::UnitReadResult::kRead) << c.name;
    EXPECT_EQ(records[2].look, "brute") << c.name;
    EXPECT_FALSE(records[2].hasPatrol) << c.name;
    EXPECT_TRUE(records[2].zone.Equals(core::PackedName::FromText("hall"))) << c.name;
  }
}

// A record that ends early is broken, not refused, because its end cannot be found.
TEST_F(UnitRecordTest, CutRecordsBreakTheFile) {
  Unit u;
  const Bytes whole = Write({u});
  // The file closes with a 4-byte end marker. Keeping cut + 4 below the size makes every cut fall
  // inside the unit; a cut at exactly size - 4 would leave the record whole.
  for (size_t cut = 9; cut + 4 < whole.size(); cut += 5) {
    expected_ = 1;
    std::vector<game::UnitRecord> records;
    const auto results = Read(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), &records);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), game::UnitReadResult::kBroken) << cut;
  }
}

TEST_F(UnitRecordTest, AnUnresolvedRouteIsLoggedAndNull) {
  Unit u;
  expected_ = 1;
  std::vector<game::UnitRecord> records;
  Read(Write({u}), &records);
  ASSERT_EQ(records.size(), 1u);
  // No zone graph is set up in this test, so the names \"area\" and \"post\" lead nowhere. The
  // lookup answers null and logs it; a record without a route, below, gives null as well.
  EXPECT_EQ(game::ResolveUnitRoute(records[0]), nullptr);
  EXPECT_TRUE(Logged("does not resolve"));
  game::UnitRecord none;
  EXPECT_EQ(game::ResolveUnitRoute(none), nullptr);
}

// The name is prefix, underscore, path name, written to a caller's buffer whose size includes the
// terminator. Both parts are checked, since either could otherwise lead out of the directory.
TEST(ActorReplicationTest, PatrolResourceNamesAreBounded) {
  char out[16];
  EXPECT_TRUE(game::FormatPatrolResourceName("blue", "loop", out, sizeof out));
  EXPECT_STREQ(out, "blue_loop");
  // The loaded path's name, as a unit record written back carries it, is
  // not prefixed twice; a name that only starts like the prefix is.
  EXPECT_TRUE(game::FormatPatrolResourceName("blue", "blue_loop", out, sizeof out));
  EXPECT_STREQ(out, "blue_loop");
  EXPECT_TRUE(game::FormatPatrolResourceName("blue", "blueloop", out, sizeof out));
  EXPECT_STREQ(out, "blue_blueloop");
  // An empty prefix is allowed, and the underscore stays.
  EXPECT_TRUE(game::FormatPatrolResourceName("", "loop", out, sizeof out));
  EXPECT_STREQ(out, "_loop");
  // The joined name would take 4 + 1 + 18 characters and a terminator, more than the 16 bytes
  // here. The result is an empty string, not a shortened name that might match another resource.
  EXPECT_FALSE(game::FormatPatrolResourceName("blue", "a_much_longer_path", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(game::FormatPatrolResourceName("blue", "..", out, sizeof out));
  EXPECT_FALSE(game::FormatPatrolResourceName("../up", "loop", out, sizeof out));
}


// ------------------------------------------------------------ the actor

// A sprite set of two sequences without pictures, found by its name.
class FakeUnitSet : public render::SpriteSet {
 public:
  // Two sequences of four frames make sequence 1, frame 3 the last valid choice, which is the one
  // MakeActor selects.
  int32_t GetSequenceCount() override { return 2; }
  int32_t GetFrameCount(int32_t) override { return 4; }
  render::Texture* GetFrameImage(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t GetFrameSound(int32_t, int32_t) override { return -1; }
};

// Supplies an actor that has what its network records draw on: a sprite, an animation player, and
// a sprite set registered by name.
class ActorNetTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/t");
    // The lists are emptied before the set is attached; the other way round the reset would drop
    // it again.
    core::ResetObjectListsForTests();
    render::InstallAnimPlayerServices();
    set.SetName("grunt");
    set.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
  }
  void TearDown() override {
    // The set is a member of the fixture and dies with it, so it has to leave the global list
    // first.
    set.AttachToList(nullptr);
    MemoryFsTest::TearDown();
  }
  // An actor with a sprite model and an animation player on the set.
  std::unique_ptr<game::Actor> MakeActor() {
    auto a = std::make_unique<game::Actor>();
    auto* sprite = new render::SpriteObject(false);
    // The three sizes differ so that the description test can tell which one lands in which byte.
    sprite->SetSize(Vec3(1.0f, 2.0f, 3.0f));
    sprite->SetTexelScale(0.1f);
    sprite->SetShape(2);
    a->SetModel(sprite);
    auto anim = std::make_unique<render::AnimPlayer>(false);
    anim->SetSpriteSet(&set);
    anim->Select(1, 3);
    // The sprite receives the bare pointer before ownership moves to the actor on the next line;
    // after the move, anim would be null.
    sprite->SetPlayer(anim.get());
    a->SetAnimPlayer(std::move(anim));
    a->SetNetId(321);
    return a;
  }
  FakeUnitSet set;
};

TEST_F(ActorNetTest, TheUpdateRecordCarriesTheViewStateWhenDue) {
  auto a = MakeActor();
  auto* sprite = static_cast<render::SpriteObject*>(a->model);
  sprite->SetYaw(-1.5707964f);
  a->sendCountdown = 0;
  // The view state is packed straight into the actor's own update record. Starting from 0, these
  // 20 ms make the record due.
  a->PackNetUpdate(a->UpdateRecord() + game::kActorViewStateOffset, 20);
  EXPECT_NE(a->GetDueNetRecord(), nullptr);
  const uint8_t* v = a->UpdateRecord() + game::kActorViewStateOffset;
  EXPECT_EQ(v[7], 192);
  EXPECT_EQ(v[8], 0);
  EXPECT_EQ(v[9], 1);
  // Sequence 1 and frame 3 come from the animation player, and the yaw from the sprite, so the
  // view state is gathered from both.
  EXPECT_EQ(v[10], 3 | 0x40) << "pitch 0: the flag";
  // With no destination the call still runs the countdown. The added 60 ms outweigh the 20 that
  // pass, so nothing is due.
  a->PackNetUpdate(nullptr, 20);
  EXPECT_EQ(a->GetDueNetRecord(), nullptr) << "60 ms added once it went out";
}

TEST_F(ActorNetTest, DescriptionFromTheSpriteAndItsSet) {
  auto a = MakeActor();
  const uint8_t* d = a->BuildNetRecord(0x0304);
  ASSERT_NE(d, nullptr);
  // The top bit is masked off, so this check covers the lower fifteen bits of the field.
  EXPECT_EQ(net::GetU16(d + 2) & 0x7FFF, 0x342B);
  EXPECT_EQ(net::GetU32(d + 4), 321u);
  EXPECT_EQ(net::GetU16(d + 8), 0x0304);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 10)), "grunt");
  // The sprite's size in sixteenths: height 3.0 * 16 = 48, then width 2.0 * 16 = 32. The texel
  // scale 0.1 becomes 25 out of 255 in the byte after them.
  EXPECT_EQ(d[18], 48);
  EXPECT_EQ(d[19], 32);
  EXPECT_EQ(d[20], 25);
  EXPECT_EQ(net::GetU32(d + 21), 2u);
  EXPECT_EQ(net::GetI32(d + 25), 1) << "an actor is on the radar";
  // An actor with neither model nor sprite set gets no record at all, and the refusal is logged.
  game::Actor bare;
  EXPECT_EQ(bare.BuildNetRecord(1), nullptr);
  EXPECT_TRUE(Logged("not described"));
}

// The zone's replication reaches actors through the installed services:
// their description and their due record; other objects still go to what
// was installed before, and a second install changes nothing.
TEST_F(ActorNetTest, TheZoneReplicationAsksActorsThroughTheServices) {
  // Taken by value, since the services are global and have to be put back at the end for the tests
  // that follow.
  const world::ZoneNetServices saved = world::GetZoneNetServices();
  // Static storage lets the lambda below count without a capture. The separate assignment resets
  // the count if the test runs again in the same process.
  static int otherDescribed = 0;
  otherDescribed = 0;
  world::ZoneNetServices before = saved;
  before.describe = [](world::PlacedObject*, net::NetAddress, int* length) -> uint8_t* {
    ++otherDescribed;
    if (length) *length = 0;
    return nullptr;
  };
  // With no earlier due-record service, the installed one must answer null for other objects by
  // itself.
  before.actorDueRecord = nullptr;
  world::SetZoneNetServices(before);
  game::InstallActorNetServices();
  game::InstallActorNetServices();
  const world::ZoneNetServices& z = world::GetZoneNetServices();
  ASSERT_NE(z.describe, nullptr);
  ASSERT_NE(z.actorDueRecord, nullptr);

  auto a = MakeActor();
  int length = 0;
  const uint8_t* d = z.describe(a.get(), 0x0304, &length);
  ASSERT_NE(d, nullptr);
  // The length is reported through the pointer, and an actor's description uses the compact sprite
  // form.
  EXPECT_EQ(length, net::kDescribeCompactSpriteBytes);
  EXPECT_EQ(net::GetU32(d + 4), 321u);
  EXPECT_EQ(otherDescribed, 0);

  a->sendCountdown = 0;
  a->PackNetUpdate(a->UpdateRecord() + game::kActorViewStateOffset, 20);
  EXPECT_EQ(z.actorDueRecord(a.get()), a->UpdateRecord());
  a->PackNetUpdate(nullptr, 20);
  EXPECT_EQ(z.actorDueRecord(a.get()), nullptr);

  world::PlacedObject other;
  EXPECT_EQ(z.describe(&other, 1, &length), nullptr);
  EXPECT_EQ(otherDescribed, 1) << "once: the second install did not chain to itself";
  EXPECT_EQ(z.actorDueRecord(&other), nullptr);
  world::SetZoneNetServices(saved);
}

TEST_F(ActorNetTest, AUnitWithoutARouteNodeDeletesItself) {
  auto a = MakeActor();
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/t/unit.bin"));
    a->WriteState(s);  // no route node: written as 0, logged
    ASSERT_TRUE(s.CloseWrite());
  }
  EXPECT_TRUE(Logged("cannot be read back"));
  game::UnitRecord back;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/t/unit.bin"));
    // WriteState puts no class id in front of the record, so the reader can start at the first
    // byte.
    EXPECT_EQ(game::ReadUnitRecord(s, &back), game::UnitReadResult::kRefused);
  }
  // A refused record still hands back the fields that could be read.
  EXPECT_EQ(back.look, "grunt");
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/t/unit.bin"));
  // Held by a bare pointer because ReadState deletes the actor when the record is refused; a smart
  // pointer would delete it a second time.
  auto* reader = new game::Actor();
  EXPECT_EQ(reader->ReadState(s, 5, "blue"), 0);  // the reader is gone now
}

// The sample world's unit file: three units, class id first, -1 last.
TEST(SampleUnitsTest, TheSampleUnitFileHoldsThreeUnits) {
  core::Stream s;
  ASSERT_TRUE(s.OpenRead(GAME_SAMPLE_DIR "/save/guards.unt"));
  int units = 0;
  for (;;) {
    int32_t classId = 0;
    ASSERT_TRUE(s.ReadInt(&classId));
    if (classId == -1) break;
    // In this file a class id precedes each unit. It doubles as the end test, since -1 stands
    // where the next id would be.
    EXPECT_EQ(classId, game::kActorClassId);
    game::UnitRecord r;
    ASSERT_EQ(game::ReadUnitRecord(s, &r), game::UnitReadResult::kRead) << units;
    EXPECT_EQ(r.look, "spark");
    ASSERT_NE(r.route, nullptr);
    ASSERT_NE(r.route->Parent(), nullptr);
    ASSERT_NE(r.route->Parent()->Parent(), nullptr);
    // The topmost level of the route reference names the zone whose graph holds the node.
    EXPECT_TRUE(static_cast<world::PathNamedRef*>(r.route->Parent()->Parent())->MatchesName("yard"));
    ++units;
  }
  EXPECT_EQ(units, 3);
}

// The sample's units become actors through the actor's own reader, in the
// sample world's graphs: placed on their feet, on their route nodes, on the
// sample's sprite, the patrolling one on its path. Each writes its unit
// record back, and that record makes the same actor again.
TEST(SampleUnitsTest, TheSampleUnitsBecomeActorsAndWriteThemselvesBack) {
  // The set-up goes from data sources to loader, lists and reference registry, and then to the
  // zone graphs. The end of the test takes graphs, registry, loader and sources down in the
  // opposite order.
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  ASSERT_EQ(core::InitLoader(), 1);
  core::ResetObjectListsForTests();
  core::CreateObjectRefRegistry();
  render::InstallAnimPlayerServices();
  ASSERT_EQ(world::InitZoneGraphs(), 1);
  render::SpriteSet* spark = render::FindOrLoadSpriteSet("spark", 0);
  ASSERT_NE(spark, nullptr);
  // Waiting here means that the actors are read against a finished sprite set, not one still
  // loading.
  spark->WaitUntilLoaded();

  // Listed in the order of the units in the file, since the loop below pairs them by position.
  struct Expected {
    Vec3 feet;
    Vec3 facing;
    bool patrol;
  } const expected[] = {
      {sample::WorldAt(Vec3(sample::Scaled(3), sample::Scaled(3), 0)), Vec3(0, 1, 0), false},
      {sample::WorldAt(Vec3(sample::Scaled(6), sample::Scaled(5), 0)), Vec3(1, 0, 0), true},
      {sample::WorldAt(Vec3(sample::Scaled(15), sample::Scaled(5), 0)), Vec3(-1, 0, 0), false}};
  // Reads one unit into a new actor (null when it deleted itself).
  auto readActor = [](core::Stream& s) -> game::Actor* {
    auto* a = new game::Actor();
    // On any answer but 1 the actor has already deleted itself, so the pointer is dropped without
    // being touched.
    return a->ReadState(s, 5, "guards") == 1 ? a : nullptr;
  };
  auto check = [](const game::Actor& a, const Expected& e) {
    EXPECT_NEAR(a.Position().x, e.feet.x, 1e-4);
    EXPECT_NEAR(a.Position().y, e.feet.y, 1e-4);
    EXPECT_NEAR(a.Position().z - a.halfHeight, e.feet.z, 1e-4) << "the feet, lowered by the half height";
    ASSERT_NE(a.Forward(), nullptr);
    EXPECT_NEAR(a.Forward()->position.x, e.facing.x, 1e-4);
    EXPECT_NEAR(a.Forward()->position.y, e.facing.y, 1e-4);
    // The owner address is the second argument of ReadState.
    EXPECT_EQ(a.ownerAddress, 5);
    EXPECT_TRUE(a.zoneName.Equals(core::PackedName::FromText("yard")));
    ASSERT_NE(a.RouteNode(), nullptr);
    // Resolving caches the container in the reference, as the actor's own
    // lookups do.
    EXPECT_NE(const_cast<world::NamedRef*>(a.RouteNode())->ResolveNode(nullptr), nullptr)
        << "on a node of the yard's graph";
    auto* anim = static_cast<render::AnimPlayer*>(a.GetAnimPlayer());
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(anim->GetSpriteSet(), nullptr);
    EXPECT_STREQ(anim->GetSpriteSet()->Name(), "spark");
    EXPECT_EQ(a.PatrolPath() != nullptr, e.patrol);
    if (e.patrol) {
      // The record's path name \"loop\" is joined to the \"guards\" prefix given to ReadState.
      EXPECT_STREQ(a.PatrolPath()->Name(), "guards_loop");
    }
  };

  std::vector<std::unique_ptr<game::Actor>> actors;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead(GAME_SAMPLE_DIR "/save/guards.unt"));
    for (const Expected& e : expected) {
      int32_t classId = 0;
      ASSERT_TRUE(s.ReadInt(&classId));
      ASSERT_EQ(classId, game::kActorClassId);
      game::Actor* a = readActor(s);
      ASSERT_NE(a, nullptr);
      // The vector takes ownership at once, before the checks, and keeps the actors alive until
      // they are written back.
      actors.emplace_back(a);
      SCOPED_TRACE(actors.size());
      check(*a, e);
    }
  }
  // The scratch directory may not exist yet when this case runs first.
  std::filesystem::create_directories(GAME_TEST_TMP);
  const std::string file = std::string(GAME_TEST_TMP) + "/game_units_written_back.unt";
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(file.c_str()));
    for (auto& a : actors) a->WriteState(s);
    ASSERT_TRUE(s.CloseWrite());
  }
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead(file.c_str()));
    for (const Expected& e : expected) {
      // Unlike in the sample file, no class id is read first, because WriteState does not write
      // one.
      std::unique_ptr<game::Actor> again(readActor(s));
      ASSERT_NE(again, nullptr);
      SCOPED_TRACE(e.feet.x);
      check(*again, e);
    }
  }
  // The actors go first: their route references have cached the containers they resolved to, and
  // the next line frees the graph table.
  actors.clear();
  world::FreeZoneGraphTable();
  core::DeleteObjectRefRegistry();
  core::StopLoader();
  core::DeleteDataSources();
  core::SetDataDirectory("");
}

}  // namespace
