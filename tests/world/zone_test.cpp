// Zones: the sample zones load on the loader thread while the main thread
// runs frames, activate once bound, find their graph nodes and unload with
// their part states saved; zone files of old versions, corrupt files, a
// missing world tree and the zone's message entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/deferred_call.h"
#include "world/mesh.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_graph.h"
#include "world_test_util.h"
#include "../../tools/make_sample/sample_zone_layout.h"

namespace {

using core::Vec3;
using worldtest::Append;
using worldtest::AppendInt;
using worldtest::Bytes;
using worldtest::Header;

// What the zones asked of the layers above them.
struct ServiceLog {
  int collisionInserts = 0;
  int subscribed = 0;
  int registered = 0;
  int unregistered = 0;
  int acquiredNames = 0;
  int releasedNames = 0;
  int shutdowns = 0;
  bool shutdownOnLoader = false;
  bool finishedOnLoader = false;
  int kills = 0;
  int upgrades = 0;
  int memberMessages = 0;
  std::string savedDirectory;  // answered for every zone name when set
};
ServiceLog gLog;

world::ZoneServices RecordingServices() {
  world::ZoneServices s;
  s.applyDeferredCollisionInserts = [] { ++gLog.collisionInserts; };
  s.sendSubscribed = [](world::Zone*) { ++gLog.subscribed; };
  s.registerWorldObject = [](uint16_t, world::Zone*) { ++gLog.registered; };
  s.unregisterWorldObject = [](uint16_t, world::Zone*) { ++gLog.unregistered; };
  s.acquireGraphName = [](const world::NamedRef*) { ++gLog.acquiredNames; };
  s.releaseGraphName = [](const world::NamedRef*) { ++gLog.releasedNames; };
  s.requestShutdown = [] {
    ++gLog.shutdowns;
    gLog.shutdownOnLoader = core::IsLoaderThread() != 0;
  };
  s.spawningEnabled = [] {
    gLog.finishedOnLoader = core::IsLoaderThread() != 0;
    return false;
  };
  s.findSavedPlayerDirectory = [](const core::PackedName&) -> const char* {
    return gLog.savedDirectory.empty() ? nullptr : gLog.savedDirectory.c_str();
  };
  s.workingDirectory = [] { return "/work"; };
  s.playerSlotOfConnection = [](int connection) { return connection == 7 ? 3 : -1; };
  s.killPlayers = [](int) { ++gLog.kills; };
  s.buyUpgrade = [](world::Zone*, int, uint8_t, uint8_t, uint16_t) {
    ++gLog.upgrades;
    return 1;
  };
  s.handleMemberMessage = [](world::Zone*, const uint8_t*, int, int) { ++gLog.memberMessages; };
  return s;
}

// A part whose state is one int, written into and read from part-state files.
class CounterPart : public world::ObjectRef {
 public:
  int32_t value = 0;
  int started = 0;
  int stopped = 0;
  void WriteState(core::Stream& s) override { s.WriteInt(value); }
  void ReadState(core::Stream& s) override { s.ReadInt(&value); }
  void Start(world::Zone*, int32_t) override { ++started; }
  void Stop(world::Zone*) override { ++stopped; }
};

// A load job that holds the loader until it is released.
struct GateObject : core::Loadable {
  core::LoadFlags flags;
  core::LoadFlags& GetLoadFlags() override { return flags; }
  const char* GetLoadName() const override { return "gate"; }
  const char* GetLoadClassName() const override { return "Gate"; }
};
struct GateJob : core::LoadJob {
  GateJob(GateObject* o, std::atomic<bool>* open) : LoadJob(o), open_(open) {}
  void Run() override {
    while (!open_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Finish();
  }
  std::atomic<bool>* open_;
};

Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes OldZoneFile(int version, int meshes, const std::vector<const char*>& partClasses);

class ZoneTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    // The sample world, read before the memory file system takes over.
    std::vector<std::pair<std::string, Bytes>> files;
    const std::filesystem::path sample(GAME_SAMPLE_DIR);
    for (const char* dir : {"zones", "worldbsp", "misc"}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(sample / dir)) {
        if (!entry.is_regular_file()) continue;
        files.emplace_back(std::filesystem::relative(entry.path(), sample).string(), ReadHostFile(entry.path()));
      }
    }
    WorldTest::SetUp();
    for (const char* dir : {"/d", "/d/zones", "/d/worldbsp", "/d/misc", "/d/misc/WORLD", "/work", "/saved"}) {
      fs.MakeDirectory(dir);
    }
    for (auto& [name, bytes] : files) fs.PutFile("/d/" + name, std::move(bytes));
    gLog = ServiceLog{};
    world::SetZoneServices(RecordingServices());
    world::SetZoneUnloadedFlag(false);
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitBspPools();
    world::InitDeferredCalls();
    // The works' floor plates carry event links, which the game reads as it
    // does at start-up.
    game::InstallEventLinkServices();
    world::InitZoneLoading();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    core::EnableLoadWaitLog();  // background loading: the finder does not wait
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    core::StopLoader();
    world::RunDeferredCalls();
    core::ResetObjectListsForTests();  // deletes the zones left in the folder
    world::FreeZoneGraphTable();
    world::FreeBspPools();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    world::ResetZoneServices();
    WorldTest::TearDown();
  }

  // Runs frames (the deferred calls) until `done` or a time limit.
  template <typename Fn>
  int RunFramesUntil(Fn done) {
    int frames = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
      world::RunDeferredCalls();
      ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world::RunDeferredCalls();
    return frames;
  }

  world::Zone* LoadZone(const char* name) {
    world::Zone* zone = world::FindOrLoadZone(name, true);
    if (!zone) return nullptr;
    RunFramesUntil([&] { return zone->IsLoaded() && world::CountDeferredCalls() == 0; });
    return zone;
  }

  // A zone file written from the zone through the game's own writer.
  void PutZoneFile(const char* name, world::Zone& zone) {
    Bytes bytes = WriteBytes([&](core::Stream& s) { s.WriteObject(&zone); });
    fs.PutFile(std::string("/d/zones/") + name + ".zon", bytes);
  }
};

TEST_F(ZoneTest, ZoneLoadsWhileFramesRunThenActivatesAndUnloads) {
  std::atomic<bool> open{false};
  GateObject gate;
  core::QueueLoadJob(std::make_unique<GateJob>(&gate, &open));
  world::Zone* zone = world::FindOrLoadZone("yard", true);
  ASSERT_NE(zone, nullptr);
  zone->BindAddress(0x0101);
  EXPECT_EQ(gLog.registered, 1);
  // The loader is held: frames run and the zone waits.
  for (int i = 0; i < 5; ++i) world::RunDeferredCalls();
  EXPECT_FALSE(zone->IsLoaded());
  EXPECT_FALSE(zone->IsActive());
  open = true;
  const int frames = RunFramesUntil([&] { return zone->IsActive(); });
  EXPECT_GE(frames, 1);
  ASSERT_TRUE(zone->IsActive());
  EXPECT_TRUE(gLog.finishedOnLoader);
  EXPECT_FALSE(zone->LoadFailed());
  EXPECT_EQ(gLog.collisionInserts, 1);
  EXPECT_EQ(gLog.subscribed, 1);
  // Every graph the zone names is acquired once.
  EXPECT_GE(zone->GraphRefCount(), 1);
  EXPECT_EQ(gLog.acquiredNames, zone->GraphRefCount());
  zone->Activate();  // a second activation does nothing
  EXPECT_EQ(gLog.collisionInserts, 1);

  ASSERT_NE(zone->WorldBspNoWait(), nullptr);
  EXPECT_NE(zone->WorldBspNoWait()->Root(), nullptr);
  ASSERT_NE(zone->GetPortalBsp(), nullptr);
  EXPECT_TRUE(zone->GetNeighbourZones()->Contains(core::PackedName::FromText("works")));
  EXPECT_EQ(zone->GetNameId().ToString(), std::string("yard"));

  struct Case {
    Vec3 point;
    const char* path;
  } cases[] = {{sample::WorldAt(Vec3(sample::Scaled(5), sample::Scaled(5), 1)), "WORLD\\YARD\\WEST"},
               {sample::WorldAt(Vec3(sample::Scaled(15), sample::Scaled(5), 1)), "WORLD\\YARD\\EAST"},
               {sample::WorldAt(Vec3(sample::Scaled(25), sample::Scaled(5), 1)), nullptr}};
  for (const Case& c : cases) {
    world::NamedRef* found = zone->FindNodeAt(c.point);
    if (!c.path) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr) << c.path;
    char text[64] = {};
    found->AppendPath(text, sizeof text, 0);
    EXPECT_STREQ(text, c.path);
    found->DeleteChain();
  }

  zone->Unload(false);
  EXPECT_TRUE(world::IsZoneUnloadedFlagSet());
  EXPECT_EQ(gLog.releasedNames, gLog.acquiredNames);
  EXPECT_EQ(gLog.unregistered, 1);
  EXPECT_EQ(world::FindOrLoadZone("yard", false), nullptr);
}

TEST_F(ZoneTest, OtherZonesLoadOnDemandWithTheirPortals) {
  struct Case {
    const char* name;
    int portals;
    // The zone's own graph, then its territory: the guards' for the yard
    // and the works, the final creature's for the arena and the final room.
    int graphs;
    const char* territory;
  } cases[] = {{"yard", 1, 2, "guards"},
               {"works", 2, 2, "guards"},
               {"arena", 2, 2, "finalist"},
               {"finale", 1, 2, "finalist"}};
  for (const Case& c : cases) {
    world::Zone* zone = LoadZone(c.name);
    ASSERT_NE(zone, nullptr) << c.name;
    EXPECT_FALSE(zone->IsActive());  // a client's zone is used without binding
    ASSERT_NE(zone->ZoneMesh(), nullptr);
    int portals = 0;
    for (int i = 0; i < zone->ZoneMesh()->PolygonCount(); ++i) {
      if (core::ClassRegistry::IsKindOf(zone->ZoneMesh()->GetPolygon(i), world::kNamedPolygonClassId)) ++portals;
    }
    EXPECT_EQ(portals, c.portals) << c.name;
    ASSERT_EQ(zone->GraphRefCount(), c.graphs) << c.name;
    EXPECT_TRUE(zone->GetGraphRef(0)->MatchesName(c.name)) << c.name;
    if (c.graphs > 1) {
      EXPECT_TRUE(zone->GetGraphRef(1)->MatchesName(c.territory)) << c.name;
    }
    zone->Enter();
    EXPECT_NE(zone->GetWorldBsp(), nullptr);
  }
  EXPECT_EQ(gLog.shutdowns, 0);
}

TEST_F(ZoneTest, FinderRefusesWhatItCannotLoad) {
  EXPECT_EQ(world::FindOrLoadZone("yard", false), nullptr);
  EXPECT_EQ(world::FindOrLoadZone(nullptr, true), nullptr);
  EXPECT_EQ(world::FindOrLoadZone("", true), nullptr);
  EXPECT_EQ(world::FindOrLoadZone("nowhere", true), nullptr);
  EXPECT_TRUE(Logged("nowhere: no zone file"));
  for (const char* hostile : {"../yard", "a/b", ".hidden", "x\\y"}) {
    EXPECT_EQ(world::FindOrLoadZone(hostile, true), nullptr) << hostile;
  }
  world::Zone* first = world::FindOrLoadZone("works", true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(world::FindOrLoadZone("WORKS", true), first);  // loaded or not, the same zone
  RunFramesUntil([&] { return first->IsLoaded(); });
  EXPECT_EQ(world::FindOrLoadZone("works", false), first);
}

TEST_F(ZoneTest, CorruptZoneFilesFailTheLoadAndTheProgramRunsOn) {
  const Bytes good = FileBytes("/d/zones/arena.zon");
  int zoneNumber = 0;
  for (size_t cut = 8; cut < good.size(); cut += 37) {
    const std::string name = "cut" + std::to_string(zoneNumber++);
    fs.PutFile("/d/zones/" + name + ".zon", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    world::Zone* zone = LoadZone(name.c_str());
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->IsLoaded());
    EXPECT_TRUE(zone->LoadFailed()) << cut;
    delete zone;
  }
  EXPECT_TRUE(Logged("could not be read"));
  // A part count no file could hold.
  fs.PutFile("/d/zones/huge.zon", [&] {
    world::Zone zone;
    zone.SetName("huge");
    zone.SetWorldMesh(std::make_unique<world::Mesh>());
    Bytes b = WriteBytes([&](core::Stream& s) { s.WriteObject(&zone); });
    return b;
  }());
  // The part count sits right after the model part, the push flag and the
  // retired flag: find it as the first place the written counts (0, -1) are.
  Bytes huge = FileBytes("/d/zones/huge.zon");
  for (size_t i = 16; i + 8 <= huge.size(); ++i) {
    if (huge[i] == 0 && huge[i + 1] == 0 && huge[i + 2] == 0 && huge[i + 3] == 0 && huge[i + 4] == 0xFF &&
        huge[i + 5] == 0xFF && huge[i + 6] == 0xFF && huge[i + 7] == 0xFF) {
      huge[i + 3] = 0x7F;
      break;
    }
  }
  fs.PutFile("/d/zones/huge.zon", huge);
  world::Zone* zone = LoadZone("huge");
  ASSERT_NE(zone, nullptr);
  EXPECT_TRUE(zone->LoadFailed());
  EXPECT_TRUE(Logged("part count refused"));
  EXPECT_EQ(zone->PartCount(), 0);
}

TEST_F(ZoneTest, MissingWorldTreeIsHandedToTheMainThread) {
  fs.PutFile("/d/zones/bare.zon", FileBytes("/d/zones/yard.zon"));
  world::Zone* zone = LoadZone("bare");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(gLog.shutdowns, 1);
  EXPECT_FALSE(gLog.shutdownOnLoader);
  EXPECT_TRUE(Logged("no world tree"));
  EXPECT_EQ(zone->WorldBspNoWait(), nullptr);
}

TEST_F(ZoneTest, ZoneWithoutAZoneMeshRefusesItsPortals) {
  fs.PutFile("/d/zones/flat.zon", OldZoneFile(37, 0, {}));
  fs.PutFile("/d/worldbsp/flat.zon", FileBytes("/d/worldbsp/yard.zon"));
  world::Zone* zone = LoadZone("flat");
  ASSERT_NE(zone, nullptr);
  ASSERT_FALSE(zone->LoadFailed());
  EXPECT_EQ(zone->ZoneMesh(), nullptr);
  EXPECT_EQ(zone->GetPortalBsp(), nullptr);
  EXPECT_TRUE(Logged("has no zone mesh"));
  zone->Enter();  // entering builds no portal tree either, and goes on
  EXPECT_EQ(zone->GetPortalBsp(), nullptr);
}

TEST_F(ZoneTest, PartStatesAreSavedAtUnloadAndRestoredAtActivation) {
  world::Zone* zone = LoadZone("works");
  ASSERT_NE(zone, nullptr);
  auto* part = new CounterPart();
  part->value = 41;
  zone->AddPart(std::unique_ptr<world::ObjectRef>(part));
  zone->BindAddress(0x0102);
  ASSERT_TRUE(zone->IsActive());
  zone->Unload(true);
  EXPECT_TRUE(fs.Exists("/work/works.zps"));

  gLog.savedDirectory = "/work";
  world::Zone* again = LoadZone("works");
  ASSERT_NE(again, nullptr);
  auto* restored = new CounterPart();
  again->AddPart(std::unique_ptr<world::ObjectRef>(restored));
  again->BindAddress(0x0102);
  EXPECT_EQ(restored->value, 41);

  // A part-state file that cannot be read reports failure.
  fs.PutFile("/saved/works.zps", Bytes{'A', 'R', 'C'});
  EXPECT_FALSE(again->LoadParts("/saved"));
  EXPECT_TRUE(Logged("could not be read"));
  EXPECT_FALSE(again->LoadParts("/nowhere"));
  EXPECT_FALSE(again->SaveParts("/no/such/dir"));
  std::string path;
  EXPECT_TRUE(again->MakePartStateFileName("/saved", &path));
  EXPECT_EQ(path, "/saved/works.zps");
}

TEST_F(ZoneTest, CancelledLoadsAreDiscardedAtTheNextFrame) {
  for (bool networked : {false, true}) {
    std::atomic<bool> open{false};
    GateObject gate;
    core::QueueLoadJob(std::make_unique<GateJob>(&gate, &open));
    world::SetZoneUnloadedFlag(false);
    world::Zone* zone = world::FindOrLoadZone("arena", true);
    ASSERT_NE(zone, nullptr);
    if (networked) zone->BindAddress(0x0103);
    zone->Unload(false);  // never active: only cancels the load
    EXPECT_EQ(world::FindOrLoadZone("arena", false), zone);
    open = true;
    RunFramesUntil([&] { return world::FindOrLoadZone("arena", false) == nullptr; });
    EXPECT_EQ(world::FindOrLoadZone("arena", false), nullptr) << networked;
    EXPECT_TRUE(world::IsZoneUnloadedFlagSet());
    EXPECT_EQ(gLog.subscribed, 0);  // a cancelled zone is not announced
  }
  EXPECT_EQ(gLog.unregistered, 1);
}

// A zone bound again (a new session names it anew) is in the world's object
// table under its new address only: a message still on its way to the old
// one (an unload above all) finds nothing. Leaving the table takes only the
// zone's own entry, and a zone deleted without unloading leaves it too.
TEST_F(ZoneTest, AZoneBoundAgainLeavesItsOldAddressAndTheTableKeepsNoFreedZone) {
  world::InitWorld();
  const world::ZoneServices real = world::GetZoneServices();
  world::ZoneServices s = RecordingServices();
  s.registerWorldObject = real.registerWorldObject;
  s.unregisterWorldObject = real.unregisterWorldObject;
  world::SetZoneServices(s);
  world::Zone* works = LoadZone("works");
  ASSERT_NE(works, nullptr);
  works->BindAddress(0x0104);
  EXPECT_EQ(world::FindWorldObject(0x0104), works);
  works->BindAddress(0x0105);
  EXPECT_EQ(world::FindWorldObject(0x0104), nullptr);
  EXPECT_EQ(world::FindWorldObject(0x0105), works);
  // Another zone takes the old address; the first one's unload leaves it.
  world::Zone* yard = LoadZone("yard");
  ASSERT_NE(yard, nullptr);
  yard->BindAddress(0x0104);
  works->Unload(false);
  EXPECT_EQ(world::FindWorldObject(0x0105), nullptr);
  EXPECT_EQ(world::FindWorldObject(0x0104), yard);
  delete yard;
  EXPECT_EQ(world::FindWorldObject(0x0104), nullptr);
}

// A message to a zone: header (address, length and kind) and a body.
Bytes ZoneMessage(int kind, int length) {
  Bytes m(static_cast<size_t>(length), 0);
  m[0] = 0x01;
  m[1] = 0x01;
  const int word = (length & 0x1FF) | (kind << 9);
  m[2] = static_cast<uint8_t>(word);
  m[3] = static_cast<uint8_t>(word >> 8);
  return m;
}

TEST_F(ZoneTest, MessagesAreTakenOnlyFromTheirSenders) {
  world::Zone* zone = LoadZone("yard");
  ASSERT_NE(zone, nullptr);
  zone->BindAddress(0x0101);

  Bytes kill = ZoneMessage(49, 8);
  kill[4] = 3;
  zone->HandleNetMessage(kill.data(), static_cast<int>(kill.size()), 5);  // another player's connection
  EXPECT_EQ(gLog.kills, 0);
  zone->HandleNetMessage(kill.data(), 6, 7);  // too short
  EXPECT_EQ(gLog.kills, 0);
  zone->HandleNetMessage(kill.data(), static_cast<int>(kill.size()), 7);
  EXPECT_EQ(gLog.kills, 1);

  Bytes upgrade = ZoneMessage(51, 12);
  upgrade[4] = 3;
  zone->HandleNetMessage(upgrade.data(), 11, 7);
  zone->HandleNetMessage(upgrade.data(), static_cast<int>(upgrade.size()), 6);
  EXPECT_EQ(gLog.upgrades, 0);
  zone->HandleNetMessage(upgrade.data(), static_cast<int>(upgrade.size()), 7);
  EXPECT_EQ(gLog.upgrades, 1);

  for (int kind : {42, 0, 63, 20}) {
    Bytes m = ZoneMessage(kind, 16);
    zone->HandleNetMessage(m.data(), static_cast<int>(m.size()), 7);
  }
  Bytes subscribe = ZoneMessage(13, 8);
  zone->HandleNetMessage(subscribe.data(), static_cast<int>(subscribe.size()), 7);
  EXPECT_EQ(gLog.memberMessages, 1);
  zone->HandleNetMessage(subscribe.data(), 3, 7);
  EXPECT_EQ(gLog.memberMessages, 1);

  Bytes unload = ZoneMessage(34, 16);
  zone->HandleNetMessage(unload.data(), static_cast<int>(unload.size()), 7);  // a client cannot unload
  EXPECT_EQ(world::FindOrLoadZone("yard", false), zone);
  zone->HandleNetMessage(unload.data(), 15, world::kZoneLocalSender);
  EXPECT_EQ(world::FindOrLoadZone("yard", false), zone);
  zone->HandleNetMessage(unload.data(), static_cast<int>(unload.size()), world::kZoneLocalSender);
  EXPECT_EQ(world::FindOrLoadZone("yard", false), nullptr);
}

// ------------------------------------------------------ old zone files

void AppendString(Bytes& b, const char* text) {
  const size_t n = std::strlen(text);
  const size_t stored = (n + 1) & ~size_t{1};
  AppendInt(b, static_cast<int32_t>(stored));
  testutil::AppendText(b, text, n);
  if (stored > n) b.push_back(0);
}

// One framed object of a pre-60 file: number, class name.
void AppendFrame(Bytes& b, int32_t* number, const char* className) {
  AppendInt(b, (*number)++);
  AppendString(b, className);
}

void AppendEmptyMesh(Bytes& b, int32_t* number, int version) {
  AppendFrame(b, number, "Mesh");
  AppendString(b, "m");
  AppendInt(b, 0);
  AppendInt(b, 0);
  if (version >= 47) AppendInt(b, 0);
}

// A zone file of an old version: `meshes` empty model meshes, parts named
// by their class names (each owning a named node "p<i>"), then what the
// version holds.
Bytes OldZoneFile(int version, int meshes, const std::vector<const char*>& partClasses) {
  Bytes b = Header(version);
  int32_t number = 0;
  AppendFrame(b, &number, "Zone");
  AppendString(b, "old");
  AppendInt(b, 0);  // points
  AppendInt(b, 0);  // extra points
  AppendInt(b, 0);  // directions
  AppendInt(b, meshes);
  AppendInt(b, 0);  // no animation player
  for (int i = 0; i < meshes; ++i) AppendEmptyMesh(b, &number, version);
  AppendInt(b, static_cast<int32_t>(partClasses.size()));
  AppendInt(b, 7);  // sound number
  for (size_t i = 0; i < partClasses.size(); ++i) {
    AppendFrame(b, &number, partClasses[i]);
    AppendFrame(b, &number, "NamedNode");
    AppendString(b, ("p" + std::to_string(i)).c_str());
  }
  if (version >= 1) {
    for (int i = 0; i < 3; ++i) {
      AppendFrame(b, &number, "NameIdSet");
      AppendInt(b, 0);
    }
  }
  if (version >= 12) {
    AppendFrame(b, &number, "NameIdSet");
    AppendInt(b, 0);
  }
  if (version >= 4) {
    AppendFrame(b, &number, "NameIdSet");
    AppendInt(b, 0);
  }
  if (version >= 2 && version < 15) {
    AppendInt(b, 0);
    AppendInt(b, 0);
  }
  if (version >= 8) AppendString(b, "a note");
  AppendInt(b, 0);  // the retired value
  if (version >= 37) AppendEmptyMesh(b, &number, version);
  if (version >= 31) AppendInt(b, 0);  // no graph references
  return b;
}

TEST_F(ZoneTest, OldZoneFilesReadTheirVersionsLayout) {
  struct Case {
    const char* name;
    int version;
    int meshes;
    std::vector<const char*> parts;
    int expectedParts;
    int modelMeshes;  // meshes left in the model
  } cases[] = {
      {"v35", 35, 2, {"ObjectRef", "RetiredPartRef", "ObjectRef"}, 2, 1},
      {"v36", 36, 2, {"RetiredPartRef"}, 1, 1},
      {"v0", 0, 0, {}, 0, 0},
      {"v37a", 37, 2, {}, 0, 1},
      {"v37b", 37, 1, {}, 0, 1},
  };
  for (const Case& c : cases) {
    fs.PutFile(std::string("/d/zones/") + c.name + ".zon", OldZoneFile(c.version, c.meshes, c.parts));
    world::Zone* zone = LoadZone(c.name);
    ASSERT_NE(zone, nullptr) << c.name;
    EXPECT_FALSE(zone->LoadFailed()) << c.name;
    EXPECT_EQ(zone->PartCount(), c.expectedParts) << c.name;
    EXPECT_EQ(zone->SoundNumber(), 7) << c.name;
    EXPECT_EQ(zone->GetMeshCount(), c.modelMeshes) << c.name;
    EXPECT_EQ(zone->GetNeighbourZones()->Count(), 0) << c.name;
    EXPECT_EQ(zone->GetPreloadSet()->Count(), 0) << c.name;
    EXPECT_EQ(zone->Note(), c.version >= 8 ? "a note" : "") << c.name;
    if (c.version < 37 && c.meshes > 0) {
      // The first model mesh became the world mesh, the second the zone mesh.
      EXPECT_NE(zone->WorldMesh(), nullptr) << c.name;
      EXPECT_NE(zone->WorldMesh(), zone->ZoneMesh()) << c.name;
    }
    if (c.meshes > 0) {
      EXPECT_EQ(zone->ZoneMesh(), zone->GetMesh(0)) << c.name;
    } else {
      EXPECT_EQ(zone->ZoneMesh(), nullptr) << c.name;
    }
    if (c.expectedParts > 0) {
      EXPECT_NE(zone->FindPartObject("p0"), nullptr) << c.name;
    }
    EXPECT_EQ(zone->FindPartObject(nullptr), nullptr);
  }
}

TEST_F(ZoneTest, CurrentZoneFilesRoundTrip) {
  world::Zone source;
  source.SetName("round");
  source.SetWorldMesh(std::make_unique<world::Mesh>());
  source.SetSoundNumber(4);
  source.SetLeaveVariable("left_yard");
  world::PathNamedRef* stale = world::MakeNamedRef("yard");
  stale->SetId(12345);  // a stale stored id is recomputed on reading
  source.AddGraphRef(stale);
  source.SetDeferBspBuild(true);
  PutZoneFile("round", source);
  world::Zone* zone = LoadZone("round");
  ASSERT_NE(zone, nullptr);
  ASSERT_FALSE(zone->LoadFailed());
  EXPECT_EQ(zone->SoundNumber(), 4);
  EXPECT_STREQ(zone->LeaveVariable(), "left_yard");
  ASSERT_EQ(zone->GraphRefCount(), 1);
  EXPECT_TRUE(world::NamedRef::Equals(zone->GetGraphRef(0), source.GetGraphRef(0)));
  EXPECT_EQ(zone->GetGraphRef(0)->Id(), 'y' + 'a' + 'r' + 'd');
  // The graph is read once and then found in the table.
  world::ZoneGraph* graph = zone->GetGraphRef(0)->GetContainer(nullptr);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(zone->GetGraphRef(0)->GetContainer(nullptr), graph);
  EXPECT_TRUE(zone->DeferBspBuild());
  EXPECT_EQ(zone->WorldBspNoWait(), nullptr);  // a deferred build reads no tree
  EXPECT_EQ(gLog.shutdowns, 0);
}

}  // namespace
