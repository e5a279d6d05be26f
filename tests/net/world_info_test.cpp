// The saved game's world-info record: a round trip through the stream, the
// layouts of older versions, and records that are cut short, not finite or
// name unsafe zones and sprites refused without moving the player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/loader.h"
#include "core/memory_fs_fixture.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "net/world_info.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace {

using core::Vec3;
using testutil::AppendInt;
using testutil::Bytes;

// Writes world-info records, either through a stream or byte by byte in the layout of a chosen
// version, loads them and checks what the load did to the player, camera and sprites. The fixture
// swaps the services of net::WorldInfo for lambdas that hand out fixed values on saving and note
// each call in its members on loading. Tests that load several records clear those members between
// cases, or an earlier call would pass for a later one.
void AppendFloat(Bytes& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  AppendInt(b, static_cast<int32_t>(u));
}
void AppendVec(Bytes& b, const Vec3& v) {
  AppendFloat(b, v.x);
  AppendFloat(b, v.y);
  AppendFloat(b, v.z);
}
// An empty string is the length -1 with no bytes after it. Others are padded to an even length,
// and the stored length includes the padding: "known" becomes 6 and six bytes, the last one zero.
void AppendString(Bytes& b, const std::string& s) {
  if (s.empty()) {
    AppendInt(b, -1);
    return;
  }
  std::string t = s;
  if (t.size() & 1) t.push_back('\0');
  AppendInt(b, static_cast<int32_t>(t.size()));
  b.insert(b.end(), t.begin(), t.end());
}

// One call of the sendActionForZone hook. The name is copied, so it can be checked after the
// loaded object is gone.
struct Travel {
  std::string zone;
  int32_t mask;
  Vec3 position;
  float pitch, yaw;
};

class WorldInfoTest : public testutil::MemoryFsTest {
 protected:
  // The base class sets up the file system first, since the directory is made in it. The values
  // differ from field to field, so that two swapped fields in the record would show.
  void SetUp() override {
    MemoryFsTest::SetUp();
    fs.MakeDirectory("/s");
    net::WorldInfoServices w;
    w.avatarPosition = [] { return Vec3(1, 2, 3); };
    w.avatarYaw = [] { return 0.5f; };
    w.avatarPitch = [] { return -0.25f; };
    w.getCamera = [](Vec3* p, Vec3* f, Vec3* u) {
      *p = Vec3(4, 5, 6);
      *f = Vec3(0, 1, 0);
      *u = Vec3(0, 0, 1);
    };
    w.setCamera = [this](const Vec3& p, const Vec3& f, const Vec3& u) {
      cameraSet = true;
      camera = p;
      forward = f;
      up = u;
    };
    w.spawningSwitch = [] { return 1; };
    w.setSpawningSwitch = [this](int32_t v) { spawning = v; };
    w.loadWaitLogging = [] { return 7; };
    // Looked up when called, which is why the set may be created after the hooks are installed.
    // The fixture keeps ownership.
    w.currentPreloadSet = [this] { return preload.get(); };
    w.currentZoneName = [this] { return zoneName.c_str(); };
    w.currentAreaMask = [] { return 6; };
    w.findOrLoadSpriteSet = [this](const char* name) { sprites.emplace_back(name); };
    // Notes the call before answering, so an unknown zone is recorded as well, though it gets 0.
    w.sendActionForZone = [this](const char* zone, int32_t mask, const Vec3& p, float pitch, float yaw) {
      travels.push_back({zone, mask, p, pitch, yaw});
      return zone == std::string("known") ? 1 : 0;
    };
    net::SetWorldInfoServices(w);
    preload = std::make_unique<core::NameIdSet>();
    preload->SetFromNames({core::PackedName::FromText("imp"), core::PackedName::FromText("orb")});
  }
  void TearDown() override {
    // The hooks capture the fixture, so they must be gone before it is destroyed.
    net::SetWorldInfoServices({});
    MemoryFsTest::TearDown();
  }
  // Calls Load directly, so the body holds no object number or class id, only what follows them. A
  // file that cannot be opened gives false as well, just like a refused record.
  bool LoadBytes(int version, const Bytes& body) {
    Bytes b = testutil::Header(version);
    b.insert(b.end(), body.begin(), body.end());
    fs.PutFile("/s/info", b);
    core::Stream s;
    if (!s.OpenRead("/s/info")) return false;
    auto info = std::make_unique<net::WorldInfo>();
    return info->Load(s);
  }
  // A body of the given version's layout, without a preload set.
  static Bytes Body(int version, int32_t spawning, int32_t mask, const std::string& zone, float x = 10.0f) {
    Bytes b;
    AppendVec(b, Vec3(x, 20, 30));
    AppendFloat(b, 1.5f);   // yaw
    AppendFloat(b, -0.5f);  // pitch
    AppendVec(b, Vec3(7, 8, 9));
    AppendVec(b, Vec3(1, 0, 0));
    AppendVec(b, Vec3(0, 0, 1));
    if (version >= 35) {
      AppendInt(b, spawning);
      if (version >= 56) AppendInt(b, 99);
      // Zero says that no preload set follows; a 1 here is followed by the set object.
      AppendInt(b, 0);
    }
    if (version >= 49) AppendInt(b, mask);
    AppendString(b, zone);
    if (version >= 9 && version <= 82) AppendString(b, "obsolete");
    if (version >= 10 && version <= 34) AppendInt(b, spawning);
    return b;
  }

  std::unique_ptr<core::NameIdSet> preload;
  std::string zoneName = "known";
  bool cameraSet = false;
  Vec3 camera, forward, up;
  // Starts at a value that no test saves, so a load that never sets the switch is seen.
  int32_t spawning = -1;
  std::vector<std::string> sprites;
  std::vector<Travel> travels;
};

TEST_F(WorldInfoTest, RoundTripMovesThePlayerAndLoadsTheSprites) {
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/s/saved"));
    net::WorldInfo info;
    // Saving reads the current state through the hooks, so the object needs no filling in
    // beforehand.
    ASSERT_TRUE(s.WriteObject(&info));
    s.Close();
  }
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/s/saved"));
  core::PersistentObject* object = nullptr;
  ASSERT_TRUE(s.ReadObject(&object));
  ASSERT_NE(object, nullptr);
  // The reader keeps the object; the caller deletes it.
  delete object;
  // The load acted through the hooks while the object was being read, so the results stay in the
  // fixture after its deletion.
  EXPECT_TRUE(cameraSet);
  EXPECT_EQ(camera.x, 4.0f);
  EXPECT_EQ(forward.y, 1.0f);
  EXPECT_EQ(up.z, 1.0f);
  EXPECT_EQ(spawning, 1);
  ASSERT_EQ(sprites.size(), 2u);
  ASSERT_EQ(travels.size(), 1u);
  EXPECT_EQ(travels[0].zone, "known");
  EXPECT_EQ(travels[0].mask, 6);
  EXPECT_EQ(travels[0].position.z, 3.0f);
  EXPECT_EQ(travels[0].yaw, 0.5f);
  EXPECT_EQ(travels[0].pitch, -0.25f);
}

TEST_F(WorldInfoTest, NoCurrentZoneWritesNoSetAndAnEmptyName) {
  // The preload hook would still return its set and spawning is on, so the empty sprite list shows
  // that the set was left out for want of a zone.
  zoneName.clear();
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/s/saved"));
    net::WorldInfo info;
    ASSERT_TRUE(s.WriteObject(&info));
    s.Close();
  }
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/s/saved"));
  core::PersistentObject* object = nullptr;
  ASSERT_TRUE(s.ReadObject(&object));
  delete object;
  EXPECT_TRUE(sprites.empty());
  EXPECT_TRUE(travels.empty());
}

// Without the hooks of the layers that own them, the record writes the live
// state: the zone published as current with its preload set, the area mask,
// the spawning and load-wait switches; reading it back restores the
// spawning switch.
TEST_F(WorldInfoTest, WithoutHooksTheLiveStateIsWrittenAndTheSwitchRestored) {
  // Replaces the fixture's hooks. All but these two stay empty, so the saved values have to come
  // from the live state.
  net::WorldInfoServices w;
  w.findOrLoadSpriteSet = [this](const char* name) { sprites.emplace_back(name); };
  w.sendActionForZone = [this](const char* zone, int32_t mask, const Vec3& p, float pitch, float yaw) {
    travels.push_back({zone, mask, p, pitch, yaw});
    return 1;
  };
  net::SetWorldInfoServices(w);
  world::InitDeferredCalls();
  auto zone = std::make_unique<world::Zone>();
  zone->SetName("yard");
  zone->MarkLoaded();
  zone->GetPreloadSet()->SetFromNames({core::PackedName::FromText("imp")});
  struct Case {
    bool published;
    int32_t spawning;
    bool waitLog;
    uint32_t mask;
  } cases[] = {{true, 0, false, 4}, {true, 1, true, 2}, {false, 1, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.published);
    travels.clear();
    sprites.clear();
    world::SetCurrentZone(c.published ? zone.get() : nullptr);
    world::SetCurrentAreaMask(c.mask);
    net::SetSpawningSwitch(c.spawning);
    c.waitLog ? core::EnableLoadWaitLog() : core::DisableLoadWaitLog();
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite("/s/saved"));
      net::WorldInfo info;
      ASSERT_TRUE(s.WriteObject(&info));
      s.Close();
    }
    // After the header, the object number and class id: position, yaw,
    // pitch and the camera (56 bytes), then the two switches and the flag.
    Bytes b = FileBytes("/s/saved");
    ASSERT_GE(b.size(), 84u);
    auto intAt = [&](size_t at) {
      // Puts the bytes together lowest first. The top one is made unsigned before the shift, since
      // 128 or more shifted by 24 would not fit an int.
      return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
    };
    // 16 bytes of header, object number and class id plus the 56 before the switches give 72; the
    // next two ints are at 76 and 80.
    EXPECT_EQ(intAt(72), c.spawning);
    EXPECT_EQ(intAt(76), c.waitLog ? 1 : 0);
    EXPECT_EQ(intAt(80), c.published ? 1 : 0) << "the current zone's preload set";

    // A value that no case saves, so the one found after loading must come from the record.
    net::SetSpawningSwitch(7);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/s/saved"));
    core::PersistentObject* object = nullptr;
    ASSERT_TRUE(s.ReadObject(&object));
    delete object;
    EXPECT_EQ(net::GetSpawningSwitch(), c.spawning);
    if (c.published) {
      ASSERT_EQ(travels.size(), 1u);
      EXPECT_EQ(travels[0].zone, "yard");
      EXPECT_EQ(travels[0].mask, static_cast<int32_t>(c.mask));
      // The set is in the record in both published cases, but its sprite loads only where the
      // saved spawning switch is 1.
      EXPECT_EQ(sprites, c.spawning == 1 ? std::vector<std::string>{"imp"} : std::vector<std::string>{});
    } else {
      EXPECT_TRUE(travels.empty()) << "no zone published, an empty name";
    }
  }
  // The zone dies with this test, so it must not stay published as the current one.
  world::SetCurrentZone(nullptr);
  world::SetCurrentAreaMask(1);
  net::SetSpawningSwitch(1);
  core::EnableLoadWaitLog();
}

TEST_F(WorldInfoTest, OlderVersionsReadTheirLayouts) {
  struct Case {
    int version;
    int32_t spawning;
    int32_t expectedMask;
  } cases[] = {{34, 0, 1}, {35, 1, 1}, {49, 0, 4}, {56, 1, 4}, {83, 0, 4}, {93, 1, 4}};
  for (const Case& c : cases) {
    travels.clear();
    spawning = -1;
    ASSERT_TRUE(LoadBytes(c.version, Body(c.version, c.spawning, 4, "known"))) << c.version;
    EXPECT_EQ(spawning, c.spawning) << c.version;
    ASSERT_EQ(travels.size(), 1u) << c.version;
    EXPECT_EQ(travels[0].mask, c.expectedMask) << c.version;
    EXPECT_EQ(travels[0].position.x, 10.0f) << c.version;
    EXPECT_EQ(travels[0].yaw, 1.5f) << c.version;
    EXPECT_EQ(camera.x, 7.0f) << c.version;
  }
}

TEST_F(WorldInfoTest, ASetIsReadButNoSpriteLoadsWithSpawningOff) {
  for (int32_t switchValue : {0, 1}) {
    sprites.clear();
    Bytes b;
    AppendVec(b, Vec3(0, 0, 0));
    AppendFloat(b, 0);
    AppendFloat(b, 0);
    for (int i = 0; i < 3; ++i) AppendVec(b, Vec3(0, 0, 1));
    AppendInt(b, switchValue);
    AppendInt(b, 0);
    // Announces a preload set, which goes in between this flag and the area mask.
    AppendInt(b, 1);
    // The set object as the stream writes it.
    {
      core::Stream w;
      ASSERT_TRUE(w.OpenWrite("/s/set"));
      ASSERT_TRUE(w.WriteObject(preload.get()));
      w.Close();
      Bytes setBytes;
      ASSERT_TRUE(fs.GetFile("/s/set", &setBytes));
      // Drops the 8-byte file header, as the set stands in the middle of another record here.
      b.insert(b.end(), setBytes.begin() + 8, setBytes.end());
    }
    AppendInt(b, 1);
    AppendString(b, "known");
    ASSERT_TRUE(LoadBytes(93, b));
    // The set must be read through even when its sprites are not wanted, or the mask and zone name
    // behind it would be taken from the wrong place.
    EXPECT_EQ(sprites.size(), switchValue ? 2u : 0u);
  }
}

TEST_F(WorldInfoTest, BadRecordsAreRefusedAndMoveNobody) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes cut = Body(93, 0, 1, "known");
  // The name still claims six bytes but only two are left, so the record ends inside its last
  // field.
  cut.resize(cut.size() - 4);
  struct Case {
    const char* name;
    Bytes body;
    bool ok;
  } cases[] = {
      {"unknown zone", Body(93, 0, 1, "nowhere"), true},
      {"no zone", Body(93, 0, 1, ""), true},
      {"cut short", cut, false},
      {"not finite", Body(93, 0, 1, "known", nan), false},
      {"infinite", Body(93, 0, 1, "known", std::numeric_limits<float>::infinity()), false},
      {"parent path", Body(93, 0, 1, "../etc"), false},
      {"absolute path", Body(93, 0, 1, "/etc"), false},
  };
  for (const Case& c : cases) {
    travels.clear();
    cameraSet = false;
    EXPECT_EQ(LoadBytes(93, c.body), c.ok) << c.name;
    // A refused record must have no effect at all. In the path cases the fault is in the last
    // field, so Load has to check the whole record before it touches the camera.
    if (!c.ok) {
      EXPECT_TRUE(travels.empty()) << c.name;
      EXPECT_FALSE(cameraSet) << c.name;
    }
  }
}

}  // namespace
