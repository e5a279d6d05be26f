// Spawn nodes and their tables: the companion file next to the node, runs
// of all tables (not '^'), by name and by index under the spawning switch,
// a second load, hostile companion files, and the table record itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/spawn_table.h"
#include "game/task_makers.h"
#include "world/navigation_services.h"
#include "world/zone_graph.h"

namespace {

using testutil::AppendInt;
using testutil::Bytes;

// Each test works on files in memory: it writes a companion file of spawn tables, has node_ load
// it, runs tables through the node and compares what ran. The fixture swaps two navigation
// services for fakes, so a run only appends "name/argument" to gRuns, and the spawning switch
// answers with gSwitch. Runs() joins and empties that record, so each check sees only the runs
// since the previous one. The last test leaves the node aside and sends one table through a stream
// and back.
std::vector<std::string> gRuns;
// Read afresh at each call of the switch service, so a test can flip it after the services are
// installed.
int32_t gSwitch = 1;

class SpawnNodeTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    // Copy, change two members, set back: the other services keep what the install call above put
    // there.
    world::NavigationServices services = world::GetNavigationServices();
    services.runSpawnTable = [](core::PersistentObject* table, core::ObjectList*, int32_t argument) {
      // The cast is unchecked, so the service must be handed a SpawnTable. A null name becomes
      // "(none)", since a std::string cannot be built from a null pointer.
      const char* name = static_cast<game::SpawnTable*>(table)->Name();
      gRuns.push_back(std::string(name ? name : "(none)") + "/" + std::to_string(argument));
    };
    services.spawningSwitch = [] { return gSwitch; };
    world::SetNavigationServices(services);
    gRuns.clear();
    gSwitch = 1;
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    fs.MakeDirectory("/d/misc/WORLD");
    fs.MakeDirectory("/d/misc/WORLD/SPAWN1");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitZoneGraphs();  // the root reference that paths start from
    // The name supplies the folder of the companion path: "spawn1" comes out as SPAWN1.
    node_.SetReference(world::MakeNamedRef("spawn1"));
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: graphs, data sources, directory, services, then the base
    // fixture.
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    world::ResetNavigationServices();
    MemoryFsTest::TearDown();
  }
  static constexpr const char* kCompanion = "/d/misc/WORLD/SPAWN1/SPAWNTAB.zx";

  // A companion file holding tables of these names (null: no name).
  void WriteTables(const std::vector<const char*>& names) {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(kCompanion));
    // The count comes first and the tables follow one after another; the hand-made files in the
    // hostile cases rely on this layout.
    s.WriteInt(static_cast<int32_t>(names.size()));
    for (const char* n : names) {
      // A new table for each name, so nothing carries over from the one before.
      game::SpawnTable table;
      table.SetName(n);
      s.WriteObject(&table);
    }
    ASSERT_TRUE(s.CloseWrite());
  }
  std::string Runs() {
    std::string out;
    for (const auto& r : gRuns) out += (out.empty() ? "" : " ") + r;
    gRuns.clear();
    return out;
  }

  world::SpawnZoneNode node_;
};

TEST_F(SpawnNodeTest, TablesRunAllByNameAndByIndex) {
  char name[256];
  ASSERT_TRUE(node_.MakeSpawnTableFileName(name, sizeof name));
  EXPECT_STREQ(name, "WORLD\\SPAWN1\\SPAWNTAB.zx");
  // Indices 0 to 3: a duplicate name, a '^' name and a table without a name, so that each lookup
  // rule has something to act on.
  WriteTables({"alpha", "^boss", "alpha", nullptr});
  node_.LoadSpawnTables();
  ASSERT_EQ(node_.SpawnTableCount(), 4);

  // Tables run in file order. Index 1 is left out for its '^', while the unnamed one still runs.
  node_.RunAllSpawnTables(nullptr, 7);
  EXPECT_EQ(Runs(), "alpha/7 alpha/7 (none)/7");
  // Asking by name does reach a '^' table. A name held by two tables runs both, and letter case
  // must match.
  node_.RunSpawnTableByName(nullptr, 1, "^boss");
  EXPECT_EQ(Runs(), "^boss/1");
  node_.RunSpawnTableByName(nullptr, 2, "alpha");
  EXPECT_EQ(Runs(), "alpha/2 alpha/2");
  node_.RunSpawnTableByName(nullptr, 2, "ALPHA");
  EXPECT_EQ(Runs(), "");
  // A lookup gives the first match, so "alpha" is 0 and not 2. A null name finds nothing, even
  // though table 3 has no name.
  EXPECT_EQ(node_.FindSpawnTable("alpha"), 0);
  EXPECT_EQ(node_.FindSpawnTable("^boss"), 1);
  EXPECT_EQ(node_.FindSpawnTable("Alpha"), -1);
  EXPECT_EQ(node_.FindSpawnTable(nullptr), -1);

  struct Case {
    int32_t index;
    const char* runs;
  };
  // With four tables, 4 is the first index past the end; it and the negative indices must run
  // nothing.
  const Case cases[] = {{1, "^boss/3"}, {-1, ""}, {4, ""}, {-2, ""}, {1000000, ""}};
  for (const Case& c : cases) {
    node_.RunSpawnTable(nullptr, 3, c.index);
    EXPECT_EQ(Runs(), c.runs) << c.index;
  }
  EXPECT_TRUE(Logged("spawn table 4 of 4 asked for"));

  // The switch stops all three ways of running a table, including ones that worked above.
  gSwitch = 0;
  node_.RunAllSpawnTables(nullptr, 1);
  node_.RunSpawnTableByName(nullptr, 1, "^boss");
  node_.RunSpawnTable(nullptr, 1, 0);
  EXPECT_EQ(Runs(), "");

  // A second load replaces the tables (the sanitizer build sees a leak).
  gSwitch = 1;
  WriteTables({"gamma"});
  node_.LoadSpawnTables();
  ASSERT_EQ(node_.SpawnTableCount(), 1);
  node_.RunAllSpawnTables(nullptr, 0);
  EXPECT_EQ(Runs(), "gamma/0");
}

TEST_F(SpawnNodeTest, MissingOrHostileCompanionsLeaveNoTables) {
  // No companion has been written yet, so a missing file has to end as an empty node that can
  // still be run.
  node_.LoadSpawnTables();
  EXPECT_EQ(node_.SpawnTableCount(), 0);
  node_.RunAllSpawnTables(nullptr, 0);
  EXPECT_EQ(Runs(), "");

  auto header = [] {
    Bytes b = testutil::Header(93);
    return b;
  };
  // Builds one table record by hand. The class id is a parameter, so the same body can pose as an
  // object of another class. The text length 2 counts the 't' and its terminating zero.
  auto oneTable = [](Bytes& b, int32_t classId) {
    AppendInt(b, 0);
    AppendInt(b, classId);
    AppendInt(b, 2);
    testutil::Append(b, {'t', 0});
    for (int i = 0; i < 4; ++i) AppendInt(b, 0);  // min, max, no points, no entries
    AppendInt(b, 0);                              // no route name
    testutil::Append(b, {0});                     // no links
    AppendInt(b, 1);
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes b = header();
    AppendInt(b, 5000);
    cases.push_back({"a count beyond the limit", b});
  }
  {
    Bytes b = header();
    // Two are promised and one follows, so reading ends inside the file. The expected count of 0
    // means the readable first table is not kept either.
    AppendInt(b, 2);
    oneTable(b, game::kSpawnTableClassId);
    cases.push_back({"fewer tables than counted", b});
  }
  {
    Bytes b = header();
    AppendInt(b, 1);
    oneTable(b, 4);  // an object list
    cases.push_back({"an object of another class", b});
  }
  {
    Bytes b = header();
    AppendInt(b, -3);
    cases.push_back({"a negative count", b});
  }
  cases.push_back({"a bad header", Bytes{'n', 'o', 'p', 'e'}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good load comes first in each case, so a count of 0 afterwards shows that the failed load
    // also dropped the old table.
    WriteTables({"old"});
    node_.LoadSpawnTables();
    ASSERT_EQ(node_.SpawnTableCount(), 1);
    // Puts raw bytes in place, since the stream writer could not produce a bad header.
    fs.PutFile(kCompanion, c.bytes);
    node_.LoadSpawnTables();
    EXPECT_EQ(node_.SpawnTableCount(), 0);
  }
  // Without a reference there is no folder to build a path from, and loading must still end
  // quietly.
  world::SpawnZoneNode unnamed;
  unnamed.LoadSpawnTables();
  EXPECT_EQ(unnamed.SpawnTableCount(), 0);
}

TEST_F(SpawnNodeTest, TheTableRecordRoundTripsAndRefusesBadValues) {
  game::SpawnTable table;
  table.SetName("guards");
  table.minCount = 1;
  table.maxCount = 3;
  game::SpawnPoint point;
  point.position = core::Vec3(1, 2, 3);
  point.orientation = core::Vec3(0, 0, 1.5f);
  point.zoneName = core::PackedName::FromText("zone2");
  point.location = std::make_unique<world::ObjectHandle>(4);
  // The point owns its location through a unique_ptr, so it can be moved but not copied.
  table.points.push_back(std::move(point));
  table.entries.push_back({7, 0, 1, 0.5f});
  table.entries.push_back({2, 0, 0, 1.0f});
  table.routeName = "patrol";
  table.hasRouteName = true;
  table.creatureOption = 0;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/t.bin"));
    ASSERT_TRUE(s.WriteObject(&table));
    ASSERT_TRUE(s.CloseWrite());
  }
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("/t.bin"));
  game::SpawnTable* back = nullptr;
  ASSERT_TRUE(in.ReadObjectAs<game::SpawnTable>(&back));
  // Takes ownership before the checks below, so one that returns early does not leak the table.
  std::unique_ptr<game::SpawnTable> owned(back);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->Name(), "guards");
  EXPECT_EQ(back->maxCount, 3);
  ASSERT_EQ(back->points.size(), 1u);
  EXPECT_EQ(back->points[0].position.y, 2.0f);
  EXPECT_STREQ(back->points[0].zoneName.ToString(), "zone2");
  EXPECT_EQ(back->points[0].location->Index(), 4);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[0].kind, 7);
  EXPECT_EQ(back->entries[1].threshold, 1.0f);
  EXPECT_EQ(back->routeName, "patrol");
  EXPECT_EQ(back->creatureOption, 0);

  // A kind outside the table of spawn kinds is refused.
  table.entries[1].kind = game::kSpawnKindCount;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/t.bin"));
    s.WriteObject(&table);
    ASSERT_TRUE(s.CloseWrite());
  }
  core::Stream bad;
  ASSERT_TRUE(bad.OpenRead("/t.bin"));
  game::SpawnTable* refused = nullptr;
  bad.ReadObjectAs<game::SpawnTable>(&refused);
  // Covers both outcomes of a failed read: a null pointer or an object read in part.
  delete refused;
  EXPECT_TRUE(bad.Failed());
}

}  // namespace
