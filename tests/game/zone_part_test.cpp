// Zone parts: what each reference class does with each zone operation, for
// a placed object and for another object; a sound source found by name and
// its loop through a full mixer queue; the index of old data; a shared
// reference whose target is deleted; a zone-state message cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/sound_events.h"
#include "core/sound_fixture.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "game/moving_part.h"
#include "platform/audio_output.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/object_ref.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

std::vector<std::string> gSeen;

// A placed object that records the zone's forwarded operations; its network
// state is two bytes.
class Thing : public world::PlacedObject {
 public:
  Thing() : world::PlacedObject(false) { SetName("thing"); }
  ~Thing() override {
    world::UnregisterBspMover(this);
    core::RedirectObjectRefs(this, nullptr);
  }
  core::ObjectList* DefaultList() override { return nullptr; }
  void WriteState(core::Stream&) override { gSeen.push_back("write"); }
  void ReadState(core::Stream&) override { gSeen.push_back("read"); }
  void SetZone(world::Zone* zone) override {
    gSeen.push_back("zone");
    world::PlacedObject::SetZone(zone);
  }
  int PackUpdate(uint8_t* b) override {
    gSeen.push_back("pack");
    b[0] = 1;
    b[1] = 2;
    return 2;
  }
  int UnpackUpdate(const uint8_t*) override {
    gSeen.push_back("unpack");
    return 2;
  }
  int UpdateSize() const override { return 2; }
};

// A named node that is not a placed object.
class Plain : public core::NamedNode {
 public:
  Plain() : core::NamedNode(false) { SetName("plain"); }
  core::ObjectList* DefaultList() override { return nullptr; }
};

std::string Seen() {
  std::string out;
  for (const auto& s : gSeen) out += (out.empty() ? "" : " ") + s;
  gSeen.clear();
  return out;
}

world::Zone* MakeZone(const char* name) {
  auto* zone = new world::Zone(true);
  zone->SetName(name);
  zone->MarkLoaded();
  world::RunDeferredCalls();
  return zone;
}

class ZonePartTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    core::CreateObjectRefRegistry();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::ResetWorldForTests();
    gSeen.clear();
  }
  void TearDown() override {
    core::ResetObjectListsForTests();
    world::RunDeferredCalls();
    world::FreeBspPools();
    core::DeleteObjectRefRegistry();
    MemoryFsTest::TearDown();
  }
};

// Every operation of one part, in the order the zone uses them; what the
// object saw and what the part answered.
std::string Drive(world::ObjectRef& part, world::Zone* zone, const core::PersistentObject* object) {
  std::string out;
  auto note = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  part.Start(zone, 0);
  if (object) {
    const auto* node = dynamic_cast<const core::NamedNode*>(object);
    note(node && node->List() == zone->GetActiveList() ? "active" : "-");
  }
  part.Enter(zone);
  if (object) note(world::IsBspMover(static_cast<const world::ModelObject*>(object)) ? "mover" : "-");
  part.Activate(zone);
  core::Stream s;
  part.WriteState(s);
  part.ReadState(s);
  uint8_t b[8] = {};
  note("packs " + std::to_string(part.PackState(b)));
  note("reads " + std::to_string(part.UnpackState(b, 8)));
  part.Stop(zone);
  const std::string seen = Seen();
  return seen.empty() ? out : out + " | " + seen;
}

TEST_F(ZonePartTest, EachClassWithEachOperation) {
  world::Zone* zone = MakeZone("yard");
  struct Case {
    const char* name;
    std::string expected;
  };
  // Owned objects: the plain reference forwards nothing; the indexed one
  // forwards to a placed object and nothing to another object.
  {
    world::ObjectRef ref;
    ref.SetObject(std::make_unique<Thing>());
    EXPECT_EQ(Drive(ref, zone, ref.Object()), "- - packs 0 reads 0");
    EXPECT_STREQ(ref.GetName(), "thing");
  }
  {
    world::IndexedObjectRef ref;
    ref.SetObject(std::make_unique<Thing>());
    EXPECT_EQ(Drive(ref, zone, ref.Object()), "active mover packs 2 reads 2 | zone write read pack unpack");
    EXPECT_EQ(ref.GetObject(), ref.Object());
  }
  {
    world::IndexedObjectRef ref;
    ref.SetObject(std::make_unique<Plain>());
    EXPECT_EQ(Drive(ref, zone, nullptr), "packs 0 reads 0");
  }
  {
    world::IndexedObjectRef empty;
    EXPECT_EQ(Drive(empty, zone, nullptr), "packs 0 reads 0");
    EXPECT_EQ(empty.GetName(), nullptr);
  }
  // References to parts of other zones: a PartRef never finds its object;
  // a SharedPartRef finds it and forwards the network state.
  world::Zone* works = MakeZone("works");
  auto owned = std::make_unique<world::IndexedObjectRef>();
  owned->SetObject(std::make_unique<Thing>());
  core::PersistentObject* thing = owned->Object();
  works->AddPart(std::move(owned));
  {
    world::PartRef ref;
    ref.SetNames("works", "thing");
    EXPECT_EQ(Drive(ref, zone, nullptr), "packs 0 reads 0");
    EXPECT_EQ(ref.GetObject(), nullptr);
    EXPECT_EQ(ref.GetName(), nullptr);
  }
  {
    world::SharedPartRef ref;
    ref.SetNames("works", "thing");
    EXPECT_EQ(Drive(ref, zone, thing), "- mover packs 2 reads 2 | pack unpack");
    EXPECT_EQ(ref.GetObject(), thing);
    EXPECT_EQ(ref.GetName(), nullptr);
  }
  // The sound source stands for itself.
  {
    world::SoundSourceRef ref;
    EXPECT_EQ(Drive(ref, zone, nullptr), "packs 0 reads 0");
    EXPECT_EQ(ref.GetObject(), &ref);
  }
  delete works;
  delete zone;
}

TEST_F(ZonePartTest, ASharedReferenceReadsNullOnceItsTargetIsDeleted) {
  world::Zone* zone = MakeZone("yard");
  world::Zone* works = MakeZone("works");
  auto owned = std::make_unique<world::IndexedObjectRef>();
  auto lift = std::make_unique<game::MovingPart>();
  lift->SetName("lift");
  lift->SetStops({{0, 0, 0}, {0, 0, 5}});
  owned->SetObject(std::move(lift));
  works->AddPart(std::move(owned));
  world::SharedPartRef ref;
  ref.SetNames("works", "lift");
  uint8_t b[4] = {};
  EXPECT_EQ(ref.PackState(b), 2);
  ASSERT_NE(ref.GetObject(), nullptr);
  delete works;  // and with it the lift
  EXPECT_EQ(ref.GetObject(), nullptr);
  // The zone is gone too: the reference asks a bounded number of times and
  // then gives up, packing nothing.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ref.PackState(b), 0);
  EXPECT_EQ(ref.ResolveAttempts(), world::kMaxResolveAttempts);
  delete zone;
}

TEST_F(ZonePartTest, AMessageCutShortEndsTheUnpack) {
  world::Zone* zone = MakeZone("yard");
  for (int i = 0; i < 2; ++i) {
    auto part = std::make_unique<world::IndexedObjectRef>();
    part->SetObject(std::make_unique<Thing>());
    zone->AddPart(std::move(part));
  }
  // The head and three bytes: the first part's two fit, the second's do not.
  uint8_t message[32] = {};
  const int length = 15 + 3;
  message[2] = static_cast<uint8_t>(length);
  message[3] = static_cast<uint8_t>(net::kMsgZoneSubObjectStates << 1);
  world::ApplySubObjectState(zone, message, length);
  EXPECT_EQ(Seen(), "unpack");
  uint8_t b[2] = {};
  EXPECT_EQ(world::UnpackPlacedState(nullptr, b, 0), 0);
  Thing t;
  EXPECT_EQ(world::UnpackPlacedState(&t, b, 1), -1);
  EXPECT_EQ(world::UnpackPlacedState(&t, b, 2), 2);
  delete zone;
}

// A string of the stream: its length padded to an even count, the bytes.
void AppendString(testutil::Bytes& b, const char* text) {
  const size_t n = std::strlen(text);
  const size_t padded = n + (n & 1);
  testutil::AppendInt(b, static_cast<int32_t>(padded));
  testutil::AppendText(b, text, n);
  if (padded > n) b.push_back(0);
}

void AppendFrame(testutil::Bytes& b, int version, int number, const char* name, int id) {
  testutil::AppendInt(b, number);
  if (version < 60) {
    AppendString(b, name);
  } else {
    testutil::AppendInt(b, id);
  }
}

// An indexed reference holding a plain named node "x", index 7 when stored.
testutil::Bytes IndexedRefOfVersion(int version) {
  testutil::Bytes b = testutil::Header(version);
  AppendFrame(b, version, 0, "IndexedObjectRef", world::kIndexedObjectRefClassId);
  AppendFrame(b, version, 1, "NamedNode", core::kClassIdNamedNode);
  AppendString(b, "x");
  if (version > 46) testutil::AppendInt(b, 7);
  return b;
}

TEST_F(ZonePartTest, TheIndexOfOldData) {
  for (int version : {46, 47, 93}) {
    SCOPED_TRACE(version);
    fs.PutFile("ref.bin", IndexedRefOfVersion(version));
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("ref.bin"));
    world::IndexedObjectRef* ref = nullptr;
    ASSERT_TRUE(s.ReadObjectAs(&ref));
    std::unique_ptr<world::IndexedObjectRef> owned(ref);
    EXPECT_EQ(ref->Index(), version > 46 ? 7 : -1);
  }
}

class SoundSourceTest : public sound_test::SoundFsTest {
 protected:
  void SetUp() override {
    SoundFsTest::SetUp();
    core::ResetObjectListsForTests();
    core::ResetSoundSystemForTests();
    core::SetSoundThreadEnabledForTests(false);
    core::SetSoundCacheMemoryForTests(&sound_test::HeapAlloc, &sound_test::HeapFree);
    platform::SetAudioOutput(&out);
    sound_test::Samples samples(300);
    for (auto& v : samples) v = sound_test::Ramp(500, 1);
    PutBank(samples);
    world::InitBspPools();
    world::InitDeferredCalls();
  }
  void TearDown() override {
    core::ResetSoundSystemForTests();
    platform::SetAudioOutput(nullptr);
    core::ResetObjectListsForTests();
    world::RunDeferredCalls();
    world::FreeBspPools();
    SoundFsTest::TearDown();
  }
  platform::NullAudioOutput out;
  static std::unique_ptr<world::SoundSourceRef> Source(int32_t kind) {
    auto ref = std::make_unique<world::SoundSourceRef>();
    core::EmitterInstance r;
    r.kind = kind;
    r.x = 5.0f;
    ref->SetRecord(r);
    return ref;
  }
};

TEST_F(SoundSourceTest, FoundByNameAsItself) {
  world::Zone* zone = MakeZone("yard");
  auto quiet = Source(99);  // no ambient sound of that id: silent, unnamed
  world::SoundSourceRef* silent = quiet.get();
  zone->AddPart(std::move(quiet));
  auto ref = Source(3);
  world::SoundSourceRef* source = ref.get();
  zone->AddPart(std::move(ref));
  EXPECT_EQ(zone->FindPartObject("sound3"), source);
  EXPECT_EQ(silent->GetName(), nullptr);
  silent->Start(zone, 0);
  EXPECT_FALSE(silent->Playing());
  delete zone;
}

TEST_F(SoundSourceTest, TheStopSurvivesAFullQueueBeforeTheRecordGoes) {
  ASSERT_EQ(core::StartSound(3000, 1, "bank.bnk", "bank.bnk"), 1);
  auto ref = Source(1);
  const void* key = &ref->Record();
  ref->Start(nullptr, 0);
  core::SoundTimerTick();
  ASSERT_TRUE(core::SoundPlayerForTests().HasEmitter(key));
  std::vector<core::EmitterInstance> others(core::kEmitterQueueSize);
  for (auto& o : others) core::QueueLoopStart(&o);
  ref->Stop(nullptr);
  ref.reset();  // the record is freed before the mixer runs
  core::SoundTimerTick();
  EXPECT_FALSE(core::SoundPlayerForTests().HasEmitter(key));
  EXPECT_TRUE(core::SoundPlayerForTests().HasEmitter(&others[0]));
}

}  // namespace
