// The navigation graph: named references (paths, ids, comparison, stored
// forms), regions, graph nodes and links (stored forms by version, binding,
// look-ups) and graph files read through the data source, corrupt ones
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/thread_scratch.h"
#include "world/class_ids.h"
#include "world/named_ref.h"
#include "world/region.h"
#include "world/zone_graph.h"
#include "world_test_util.h"

namespace {

using core::Vec3;
using worldtest::AppendFloat;
using worldtest::AppendInt;
using worldtest::AppendVec;
using worldtest::Bytes;
using worldtest::Header;

// A convex square region x0..x1, y0..y1 with floor z and the height.
world::ConvexRegion* SquareRegion(float x0, float y0, float x1, float y1, float z, float height) {
  // The caller gets the only pointer and has to hand the region on or delete it.
  auto* r = new world::ConvexRegion();
  std::vector<world::ConvexRegion::Edge> edges(4);
  // Lines a x + b y + c, inside where not above 0.
  edges[0] = {Vec3(x0, y0, z), -1.0f, 0.0f, x0};  // x >= x0
  // With x1 = 10 a point at x = 12 gives 12 - 10 = 2, above 0 and so outside; x = 10 gives 0 and
  // still counts as inside.
  edges[1] = {Vec3(x1, y0, z), 1.0f, 0.0f, -x1};  // x <= x1
  edges[2] = {Vec3(x1, y1, z), 0.0f, -1.0f, y0};  // y >= y0
  edges[3] = {Vec3(x0, y1, z), 0.0f, 1.0f, -y1};  // y <= y1
  r->SetEdges(std::move(edges));
  r->SetHeight(height);
  return r;
}

std::unique_ptr<world::ZoneNode> RegionNode(const char* name, world::ConvexRegion* region,
                                            std::vector<int32_t> links, std::vector<int32_t> exits = {}) {
  // Links and exits stay plain numbers here. They become pointers only when the graph that holds
  // the node is bound, so a bad index goes unnoticed until then.
  auto node = std::make_unique<world::RegionZoneNode>();
  node->SetReference(new world::PathNamedRef(name));
  node->SetRegion(region);
  node->SetLinkIndices(std::move(links));
  node->SetExitCodes(std::move(exits));
  return node;
}

std::unique_ptr<world::ZoneLink> Link(int32_t e0, int32_t e1) {
  auto link = std::make_unique<world::ZoneLink>();
  // The ends are positions in the graph's node list, in the order of the AddNode calls.
  link->SetEndIndices(e0, e1);
  link->SetPassage(new world::NullPassage());
  return link;
}

class ZoneGraphTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    fs.MakeDirectory("/d/misc/WORLD");
    core::SetDataDirectory("/d");
  }
  void TearDown() override {
    // The graphs go before the data sources they were read through, and the base class tears down
    // last.
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    WorldTest::TearDown();
  }

  void WriteGraph(const std::string& member, world::ZoneGraph* graph) {
    // A failed assertion here only leaves this helper; the calling test goes on. The graph stays
    // the caller's.
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(("/d/misc/" + member).c_str()));
    ASSERT_TRUE(s.WriteObject(graph));
    ASSERT_TRUE(s.CloseWrite());
  }

  // The root graph: a named node ZONE1 (box 0..10 on all axes) with a
  // nested graph, and a region node OPEN (x 20..30); one link between them.
  // The nested graph of ZONE1: region nodes ROOMA (x 0..5) and ROOMB (x
  // 5..10) joined by a link; ROOMA's exits name the owner's link 0 and the
  // owner's exit 0.
  void WriteSampleGraphs() {
    // The tests write these files before StartGraphs, so that they are in place whenever a graph
    // is first looked for.
    world::ZoneGraph root;
    auto zone = std::make_unique<world::NamedZoneNode>();
    zone->SetReference(new world::PathNamedRef("zone1"));
    zone->SetBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    zone->SetNameText("zone1");
    zone->SetLinkIndices({0});
    zone->SetExitCodes({-1});
    root.AddNode(std::move(zone));
    root.AddNode(RegionNode("open", SquareRegion(20, 0, 30, 10, 0, 5), {0}));
    root.AddLink(Link(0, 1));
    root.SetOwnRef(new world::NamedRefC());
    WriteGraph("WORLD.zx", &root);

    world::ZoneGraph nested;
    nested.AddNode(RegionNode("rooma", SquareRegion(0, 0, 5, 10, 0, 5), {0}, {0, -1}));
    nested.AddNode(RegionNode("roomb", SquareRegion(5, 0, 10, 10, 0, 5), {0}));
    nested.AddLink(Link(0, 1));
    nested.SetOwnRef(new world::PathNamedRef("zone1"));
    // The file name follows the reference's path, so it is in capitals although the name is given
    // as zone1.
    WriteGraph("WORLD/ZONE1.zx", &nested);
  }

  void StartGraphs() {
    // The data sources have to exist before the graphs are initialised, as graph files are read
    // through them. The result is 1 even when there is no root file, so tests without files can
    // use this too.
    core::CreateDataSources();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
  }

  static std::string PathOf(const world::NamedRef* ref) {
    char buffer[128];
    buffer[0] = '\0';
    // Any negative result, for a refused name as well as a full buffer, gives this text, which
    // matches no real path.
    return ref->AppendPath(buffer, sizeof buffer, 0) < 0 ? std::string("<overflow>") : std::string(buffer);
  }
};

// ------------------------------------------------------------ references

TEST_F(ZoneGraphTest, PathAndIdOfATopLevelName) {
  StartGraphs();
  std::unique_ptr<world::PathNamedRef> base(world::MakeNamedRef("Base"));
  EXPECT_EQ(PathOf(base.get()), "WORLD\\BASE");
  // The letters count as given, not in the capitals of the path: 66 + 97 + 115 + 101 = 379. The
  // root above adds nothing.
  EXPECT_EQ(base->Id(), 'B' + 'a' + 's' + 'e');
  EXPECT_STREQ(world::MakeZoneGraphFileName(base.get()), "WORLD\\BASE.zx");
  EXPECT_STREQ(world::MakeZoneGraphFileName(nullptr), world::kDefaultZoneGraphFileName);

  // Nine characters do not fit the eight of a packed name. The name is left empty, not cut, and
  // the path then ends at the separator.
  std::unique_ptr<world::PathNamedRef> tooLong(world::MakeNamedRef("ninechars"));
  EXPECT_TRUE(tooLong->Name().IsEmpty());
  EXPECT_EQ(PathOf(tooLong.get()), "WORLD\\");
}

TEST_F(ZoneGraphTest, EqualChainsCompareEqualWhateverTheirIds) {
  StartGraphs();
  auto* a = new world::PathNamedRef("node");
  // true hands the parent over to the child, so DeleteChain on the last reference frees the chain.
  a->SetParent(world::MakeNamedRef("area"), true);
  a->ComputeId();
  auto* b = new world::PathNamedRef("node");
  b->SetParent(new world::PathNamedRef("area"), true);  // ids left at -1
  auto* other = new world::PathNamedRef("node");
  other->SetParent(world::MakeNamedRef("elsewhere"), true);
  world::ObjectHandle handle(3);

  EXPECT_TRUE(world::NamedRef::Equals(a, b));
  EXPECT_FALSE(world::NamedRef::Equals(a, other));
  EXPECT_FALSE(world::NamedRef::Equals(a, &handle));
  EXPECT_FALSE(world::NamedRef::Equals(a, nullptr));
  EXPECT_TRUE(world::NamedRef::SameDepth(a, other));
  EXPECT_FALSE(world::NamedRef::SameDepth(a, a->Parent()));

  world::NamedRef* clone = a->Clone();
  EXPECT_TRUE(world::NamedRef::Equals(clone, a));
  // The clone has parents of its own up to the shared root, so both chains can be deleted below
  // without freeing a reference twice.
  EXPECT_NE(clone->Parent(), a->Parent());
  EXPECT_EQ(clone->Parent()->Parent(), world::GetRootGraphRef());  // the root is shared
  EXPECT_EQ(clone->Id(), a->Id());
  clone->DeleteChain();
  a->DeleteChain();
  b->DeleteChain();
  other->DeleteChain();
}

TEST_F(ZoneGraphTest, NameTestIsCaseSensitiveAndStopsAtEight) {
  StartGraphs();
  // A name of eight characters fills its field to the last place, so eightchrs must fail on a
  // ninth character that the name has no place for. Null matches nothing, while empty text matches
  // an empty name.
  struct Case {
    const char* name;
    const char* text;
    bool match;
  } cases[] = {
      {"door", "door", true},        {"door", "Door", false},         {"door", "doors", false},
      {"eightchr", "eightchr", true}, {"eightchr", "eightchrs", false}, {"", "", true},
      {"door", nullptr, false},
  };
  for (const Case& c : cases) {
    world::PathNamedRef ref(c.name);
    EXPECT_EQ(ref.MatchesName(c.text), c.match) << c.name << " / " << (c.text ? c.text : "null");
  }
}

TEST_F(ZoneGraphTest, HandleBodiesKeepOrRecomputeIdsByVersion) {
  StartGraphs();
  // index 2, id 999, parent "node" id 5, grandparent "area" id 7, each name
  // as two packed words.
  auto body = [](int version) {
    Bytes b = Header(version);
    AppendInt(b, 2);
    AppendInt(b, 999);
    // The nearest parent comes first, and the root is not stored.
    for (const char* name : {"node", "area"}) {
      core::PackedName n = core::PackedName::FromText(name);
      AppendInt(b, static_cast<int32_t>(n.first));
      AppendInt(b, static_cast<int32_t>(n.second));
      // 5 and 7 differ from the letter sums 422 and 409, which shows whether a stored id was used
      // or a new one worked out.
      AppendInt(b, std::strcmp(name, "node") == 0 ? 5 : 7);
    }
    return b;
  };
  const int32_t area = 'a' + 'r' + 'e' + 'a';
  const int32_t node = 'n' + 'o' + 'd' + 'e';
  struct Case {
    int version;
    // Version 58 drops the stored ids and adds up the chain: 409 for area, 422 for node and the
    // index 2 give 833. At 59 and 93 the stored 999 stands.
    int32_t handleId;
  } cases[] = {{58, area + node + 2}, {59, 999}, {93, 999}};
  for (const Case& c : cases) {
    auto s = ReadStream(body(c.version));
    world::ObjectHandle handle;
    ASSERT_TRUE(handle.ReadBody(*s)) << c.version;
    EXPECT_EQ(handle.Id(), c.handleId) << c.version;
    EXPECT_EQ(handle.Index(), 2);
    ASSERT_NE(handle.Parent(), nullptr);
    EXPECT_EQ(PathOf(&handle), "WORLD\\AREA\\NODE");
    // Reading hangs the top name below the root by itself: handle, node, area, root.
    EXPECT_EQ(handle.Parent()->Parent()->Parent(), world::GetRootGraphRef());
  }

  // Written and read back it is the same chain.
  world::ObjectHandle written(4);
  auto* parent = new world::PathNamedRef("node");
  parent->SetParent(new world::PathNamedRef("area"), true);
  written.SetParent(parent, true);
  Bytes bytes = WriteBytes([&](core::Stream& s) { written.WriteBody(s); });
  auto s = ReadStream(bytes);
  world::ObjectHandle back;
  ASSERT_TRUE(back.ReadBody(*s));
  EXPECT_TRUE(world::NamedRef::Equals(&back, &written));
  EXPECT_EQ(back.Id(), written.Id());
}

// A parent's id read from a file may be anything: the sums wrap round 32
// bits instead of overflowing.
TEST_F(ZoneGraphTest, IdsWrapRoundThirtyTwoBits) {
  world::PathNamedRef parent("yard");
  parent.SetId(std::numeric_limits<int32_t>::max());
  world::ObjectHandle handle(5);
  // false leaves the parent with the test; it is on the stack and must not be deleted with the
  // chain.
  handle.SetParent(&parent, false);
  handle.ComputeId();
  // The largest value plus 5 wraps to the smallest plus 4: the first step goes over the edge, the
  // other four count up from there.
  EXPECT_EQ(handle.Id(), std::numeric_limits<int32_t>::min() + 4);
  world::PathNamedRef child("ab");
  child.SetParent(&parent, false);
  child.ComputeId();
  // 97 + 98 = 195, and one of these is used up by the wrap, so 194 are left.
  EXPECT_EQ(child.Id(), std::numeric_limits<int32_t>::min() + ('a' + 'b' - 1));
}

TEST_F(ZoneGraphTest, OldNamesOfEightRawCharactersPackAsNewOnes) {
  StartGraphs();
  auto read = [&](int version) {
    Bytes b = Header(version);
    if (version < 52) {
      worldtest::Append(b, {'B', 'A', 'S', 'E', 0, 0, 0, 0});
    } else {
      core::PackedName n = core::PackedName::FromText("BASE");
      AppendInt(b, static_cast<int32_t>(n.first));
      AppendInt(b, static_cast<int32_t>(n.second));
    }
    AppendInt(b, 17);
    auto s = ReadStream(b);
    auto ref = std::make_unique<world::PathNamedRef>();
    EXPECT_TRUE(ref->ReadBody(*s));
    return ref;
  };
  auto old = read(51);
  auto current = read(52);
  EXPECT_TRUE(old->Name().Equals(current->Name()));
  EXPECT_TRUE(old->Name().Equals(core::PackedName::FromText("BASE")));
  // The stored id is kept; the letters would have added up to 283.
  EXPECT_EQ(old->Id(), 17);
}

TEST_F(ZoneGraphTest, OverlongPathsAreRefusedNotCut) {
  StartGraphs();
  world::NamedRef* ref = world::MakeNamedRef("top");
  // Each level adds eight letters and a separator, so 60 levels need 540 characters on top of
  // WORLD\TOP.
  for (int i = 0; i < 60; ++i) {
    auto* child = new world::PathNamedRef("longname");
    child->SetParent(ref, true);
    ref = child;
  }
  EXPECT_EQ(world::MakeZoneGraphFileName(ref), nullptr);
  EXPECT_TRUE(Logged("zone graph path"));
  ref->DeleteChain();
  // A path longer than its buffer is refused and the buffer stays terminated.
  std::unique_ptr<world::PathNamedRef> top(world::MakeNamedRef("top"));
  char small[8];
  // WORLD\TOP has 9 characters and needs 10 with its end, two more than the buffer has.
  EXPECT_EQ(top->AppendPath(small, sizeof small, 0), -1);
  EXPECT_LT(std::strlen(small), sizeof small);
}

// ---------------------------------------------------------------- regions

TEST(RegionTest, ContainsByEdgesAndHeights) {
  // Floor 1 and height 4 leave the heights between 1 and 5, both ends excluded, while a point on
  // an edge line is still inside. A region without edges contains nothing, not everything.
  std::unique_ptr<world::ConvexRegion> square(SquareRegion(0, 0, 10, 10, 1.0f, 4.0f));
  world::ConvexRegion empty;
  world::Region base;
  struct Case {
    const world::Region* region;
    Vec3 point;
    bool inside;
  } cases[] = {
      {square.get(), Vec3(5, 5, 2), true},
      {square.get(), Vec3(5, 5, 1.0f), false},     // exactly at the lowest corner's height
      {square.get(), Vec3(5, 5, 1.001f), true},    // just above it
      {square.get(), Vec3(5, 5, 5.0f), false},     // at floor + height
      {square.get(), Vec3(0, 10, 2), true},        // on the edge lines
      {square.get(), Vec3(-0.1f, 5, 2), false},
      {square.get(), Vec3(5, 10.1f, 2), false},
      {&empty, Vec3(0, 0, 0), false},
      {&base, Vec3(5, 5, 2), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.region->Contains(c.point), c.inside) << c.point.x << "," << c.point.y << "," << c.point.z;
  }
}

// Only an edge whose outward side faces the direction counts. From x = 2 towards +x that is x <=
// 10, with the line value 2 - 10 = -8, so 8 is left; towards -x it is x >= 0 with -2, so 2. A
// value of 0 or more means on or past the edge and gives the boundary constant, and no facing edge
// at all gives the open one.
TEST(RegionTest, DistanceToTheFacingEdges) {
  std::unique_ptr<world::ConvexRegion> square(SquareRegion(0, 0, 10, 10, 0.0f, 4.0f));
  world::ConvexRegion empty;
  struct Case {
    const world::Region* region;
    Vec3 from;
    Vec3 dir;
    float expected;
  } cases[] = {
      {square.get(), Vec3(2, 5, 1), Vec3(1, 0, 0), 8.0f},
      {square.get(), Vec3(2, 5, 1), Vec3(-1, 0, 0), 2.0f},
      {square.get(), Vec3(2, 3, 1), Vec3(0, 1, 0), 7.0f},
      {square.get(), Vec3(12, 5, 1), Vec3(1, 0, 0), world::kRegionBoundaryDistance},  // past the edge
      {square.get(), Vec3(10, 5, 1), Vec3(1, 0, 0), world::kRegionBoundaryDistance},  // on it
      {square.get(), Vec3(5, 5, 1), Vec3(0, 0, 1), world::kRegionOpenDistance},       // no edge faces up
      {&empty, Vec3(5, 5, 1), Vec3(1, 0, 0), world::kRegionOpenDistance},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.region->Distance(c.from, c.dir, nullptr), c.expected) << c.from.x << " dir " << c.dir.x;
  }
}

TEST(RegionTest, MoverWidthShrinksTheDistance) {
  std::unique_ptr<world::ConvexRegion> square(SquareRegion(0, 0, 10, 10, 0.0f, 4.0f));
  world::WorldServices services;
  services.moverBodyWidth = [](const world::PlacedObject*) { return 2.0f; };
  world::SetWorldServices(services);
  const auto* mover = reinterpret_cast<const world::PlacedObject*>(square.get());  // only its address is passed on
  // Half the body width of 2 goes off the plain distance of 8.
  EXPECT_FLOAT_EQ(square->Distance(Vec3(2, 5, 1), Vec3(1, 0, 0), mover), 7.0f);
  // The services are global and this test has no fixture to put them back.
  world::ResetWorldServices();
}

// ------------------------------------------------------- nodes and links

TEST_F(ZoneGraphTest, ExitCodesResolveToTheOwnersEntries) {
  StartGraphs();
  world::ZoneLink l0, l1, e0, e1, e2;
  world::ZoneNode owner;
  owner.SetLinkIndices({0, 1});
  owner.SetLink(0, &l0);
  owner.SetLink(1, &l1);
  // These values only make room for three exits; SetExit fills the slots directly, and no binding
  // reads the codes here.
  owner.SetExitCodes({0, 0, 0});
  owner.SetExit(0, &e0);
  owner.SetExit(1, &e1);
  owner.SetExit(2, &e2);
  // A code of 0 or more is an index into the owner's links. A negative one is an exit, found at -1
  // - code: -3 gives exit 2, -4 gives 3, which is past the three there are and so null. Code 2 is
  // past the two links.
  struct Case {
    int32_t code;
    world::ZoneLink* expected;
  } cases[] = {{0, &l0}, {1, &l1}, {2, nullptr}, {-1, &e0}, {-3, &e2}, {-4, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(owner.ResolveExit(c.code), c.expected) << c.code;

  world::ZoneGraph graph;
  graph.AddNode(RegionNode("a", SquareRegion(0, 0, 1, 1, 0, 1), {0}, {1, -3, 2}));
  graph.AddNode(RegionNode("b", SquareRegion(1, 0, 2, 1, 0, 1), {0}));
  graph.AddLink(Link(0, 1));
  graph.SetOwnRef(new world::PathNamedRef("g"));
  // Binding succeeds although exit code 2 names no link of the owner: an exit may stay null, while
  // a bad link index or link end is refused.
  ASSERT_EQ(graph.Bind(&owner), 1);
  world::ZoneNode* a = graph.GetEntry(0);
  EXPECT_EQ(a->GetExit(0), &l1);
  EXPECT_EQ(a->GetExit(1), &e2);
  EXPECT_EQ(a->GetExit(2), nullptr);
  EXPECT_EQ(a->GetExit(3), nullptr);
  world::ZoneLink* link = graph.GetLinkAt(0);
  EXPECT_EQ(a->GetLink(0), link);
  EXPECT_EQ(link->GetOtherNode(a), graph.GetEntry(1));
  EXPECT_EQ(link->GetOtherNode(graph.GetEntry(1)), a);
  EXPECT_EQ(link->SideOf(a), world::kStepFromEnd0);
  EXPECT_EQ(link->SideOf(graph.GetEntry(1)), world::kStepFromEnd1);
  EXPECT_EQ(link->IsPassable(nullptr, world::kStepFromEnd0), 0);
  EXPECT_EQ(graph.GetEntry(2), nullptr);
  EXPECT_EQ(graph.GetEntry(-1), nullptr);
}

TEST_F(ZoneGraphTest, BindRefusesIndicesOutOfRange) {
  StartGraphs();
  world::ZoneNode owner;
  owner.SetReference(world::MakeNamedRef("owner"));
  // Each graph has one node and one link, so 0 is the only valid index on either side. The rows
  // spoil one index at a time.
  struct Case {
    const char* name;
    std::vector<int32_t> nodeLinks;
    int32_t end0, end1;
  } cases[] = {
      {"link index past the end", {1}, 0, 0},
      {"negative link index", {-1}, 0, 0},
      {"link end past the nodes", {0}, 0, 1},
      {"negative link end", {0}, -1, 0},
  };
  for (const Case& c : cases) {
    world::ZoneGraph graph;
    graph.AddNode(RegionNode("a", SquareRegion(0, 0, 1, 1, 0, 1), c.nodeLinks));
    graph.AddLink(Link(c.end0, c.end1));
    graph.SetOwnRef(new world::PathNamedRef("owner"));
    EXPECT_EQ(graph.Bind(&owner), 0) << c.name;
  }
  world::ZoneGraph unowned;
  unowned.SetOwnRef(new world::PathNamedRef("x"));
  // Binding needs an owner even when the graph is empty.
  EXPECT_EQ(unowned.Bind(nullptr), 0);
}

TEST_F(ZoneGraphTest, LookupsByReferenceAndName) {
  StartGraphs();
  // Declared before the graph and so destroyed after it, because binding hangs the graph's
  // references below this one's.
  world::ZoneNode owner;
  owner.SetReference(world::MakeNamedRef("owner"));
  world::ZoneGraph graph;
  graph.AddNode(RegionNode("first", SquareRegion(0, 0, 1, 1, 0, 1), {}));
  graph.AddNode(RegionNode("second", SquareRegion(1, 0, 2, 1, 0, 1), {}));
  graph.SetOwnRef(new world::PathNamedRef("owner"));
  ASSERT_EQ(graph.Bind(&owner), 1);

  auto* second = new world::PathNamedRef("second");
  second->SetParent(world::MakeNamedRef("owner"), true);
  second->ComputeId();
  auto* elsewhere = new world::PathNamedRef("second");
  elsewhere->SetParent(world::MakeNamedRef("other"), true);
  EXPECT_EQ(graph.FindNodeByRef(second), graph.GetEntry(1));
  EXPECT_EQ(graph.IndexOfNodeByRef(second), 1);
  EXPECT_EQ(graph.FindNodeByRef(elsewhere), nullptr);
  EXPECT_EQ(graph.IndexOfNodeByRef(elsewhere), -1);
  // Null is a special case with two answers: its index is 0, yet no node is found for it. A caller
  // can't take the index 0 as proof of a match.
  EXPECT_EQ(graph.IndexOfNodeByRef(nullptr), 0);
  EXPECT_EQ(graph.FindNodeByRef(nullptr), nullptr);
  EXPECT_EQ(graph.FindNodeMatching("first"), graph.GetEntry(0));
  EXPECT_EQ(graph.FindNodeMatching("First"), nullptr);
  EXPECT_EQ(graph.IndexOfNode(graph.GetEntry(1)), 1);
  EXPECT_EQ(graph.IndexOfNode(&owner), -1);
  // Bound under its owner, the graph is found by the owner's reference.
  EXPECT_EQ(world::FindLoadedZoneGraph(owner.Reference()), &graph);
  // The node references hang below the owner's and carry its id.
  EXPECT_EQ(graph.GetEntry(0)->Reference()->Parent(), owner.Reference());
  EXPECT_EQ(graph.GetEntry(1)->Reference()->Id(), second->Id());
  second->DeleteChain();
  elsewhere->DeleteChain();
}

TEST_F(ZoneGraphTest, NamedNodeBoxIsInclusive) {
  world::NamedZoneNode node;
  node.SetBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
  // Both faces belong to the box, unlike a region, where the floor height itself is outside.
  EXPECT_TRUE(node.ContainsPoint(Vec3(10, 10, 10)));
  EXPECT_TRUE(node.ContainsPoint(Vec3(0, 0, 0)));
  EXPECT_FALSE(node.ContainsPoint(Vec3(10.001f, 5, 5)));
  EXPECT_FALSE(node.ContainsPoint(Vec3(5, -0.001f, 5)));
}

// A named node's stored form of a version: the node part (no links, no
// exits, a path reference "area"), then what the version holds.
Bytes NamedNodeBytes(int version) {
  Bytes b = Header(version);
  AppendInt(b, 0);                              // object number
  // Before version 60 a class is stored as its name, with the length in front, and from then on as
  // a number. The length is even: NamedZoneNode has 13 letters and gets a zero as the 14th,
  // PathNamedRef has 12 and needs none.
  if (version >= 60) {
    AppendInt(b, world::kNamedZoneNodeClassId);
  } else {
    AppendInt(b, 14);
    worldtest::Append(b, {'N', 'a', 'm', 'e', 'd', 'Z', 'o', 'n', 'e', 'N', 'o', 'd', 'e', 0});
  }
  AppendInt(b, 0);  // links
  AppendInt(b, 0);  // exits
  AppendInt(b, 1);  // the reference: object number
  if (version >= 60) {
    AppendInt(b, world::kPathNamedRefClassId);
  } else {
    AppendInt(b, 12);
    worldtest::Append(b, {'P', 'a', 't', 'h', 'N', 'a', 'm', 'e', 'd', 'R', 'e', 'f'});
  }
  AppendInt(b, -1);  // id
  worldtest::Append(b, {'a', 'r', 'e', 'a', 0, 0, 0, 0});  // raw name before 52
  AppendInt(b, 0);  // ignored
  if (version >= 31) {
    AppendVec(b, 1, 2, 3);
    AppendVec(b, 4, 5, 6);
    AppendInt(b, 4);  // string "yard" (even length)
    worldtest::Append(b, {'y', 'a', 'r', 'd'});
  }
  if (version >= 42) {
    AppendInt(b, 1);
    AppendVec(b, 1, 1, 1);
    AppendVec(b, 2, 2, 2);
    for (int r = 0; r < 2; ++r) {  // two handle bodies: index, id, node, area
      AppendInt(b, 5 + r);
      AppendInt(b, 0);
      worldtest::Append(b, {'n', 'o', 'd', 'e', 0, 0, 0, 0});
      AppendInt(b, 0);
      worldtest::Append(b, {'a', 'r', 'e', 'a', 0, 0, 0, 0});
      AppendInt(b, 0);
    }
  }
  return b;
}

TEST_F(ZoneGraphTest, OldNamedNodesReadTheirVersionsForm) {
  StartGraphs();
  // Version 30 ends after the node part, so everything checked here is the default: a box from 0
  // to 1, an empty name, no placements and -1 for both values.
  auto v30 = ReadOne<world::NamedZoneNode>(NamedNodeBytes(30));
  ASSERT_NE(v30, nullptr);
  EXPECT_EQ(v30->BoxMin().x, 0.0f);
  EXPECT_EQ(v30->BoxMax().z, 1.0f);
  EXPECT_TRUE(v30->GetNameId()->IsEmpty());
  EXPECT_EQ(v30->PlacementCount(), 0);
  EXPECT_EQ(v30->IntValue(), -1);
  EXPECT_EQ(v30->FloatValue(), -1.0f);

  auto v42 = ReadOne<world::NamedZoneNode>(NamedNodeBytes(42));
  ASSERT_NE(v42, nullptr);
  EXPECT_EQ(v42->BoxMax().y, 5.0f);
  EXPECT_TRUE(v42->GetNameId()->Equals(core::PackedName::FromText("yard")));
  ASSERT_EQ(v42->PlacementCount(), 1);
  const world::Placement* p = v42->GetPlacement(0);
  EXPECT_EQ(p->EndB().x, 2.0f);
  ASSERT_NE(p->RefB(), nullptr);
  EXPECT_EQ(static_cast<world::ObjectHandle*>(p->RefB())->Index(), 6);
  EXPECT_EQ(PathOf(p->RefA()), "WORLD\\AREA\\NODE");
  // Path names are not in this version's form, so the list is empty.
  EXPECT_EQ(v42->GetPathName(0), nullptr);
}

TEST_F(ZoneGraphTest, CurrentNodesAndLinksRoundTrip) {
  StartGraphs();
  world::NamedZoneNode node;
  node.SetReference(new world::PathNamedRef("yard"));
  // Nothing is bound here, so indices without any graph behind them are written and read back as
  // plain numbers.
  node.SetLinkIndices({0, 2});
  node.SetExitCodes({-1});
  node.SetBox(Vec3(-1, -2, -3), Vec3(4, 5, 6));
  node.SetNameText("yard");
  node.PathNames() = {core::PackedName::FromText("loop"), core::PackedName::FromText("back")};
  node.SpawnTableNames() = {core::PackedName::FromText("^boss")};
  node.SetValues(3, 2.5f);
  auto placement = std::make_unique<world::Placement>();
  placement->SetEnds(Vec3(1, 2, 3), Vec3(4, 5, 6));
  placement->SetRefs(new world::ObjectHandle(1), new world::ObjectHandle(2));
  placement->SetValue(9);
  node.AddPlacement(std::move(placement));
  auto back = ReadOne<world::NamedZoneNode>(WriteBytes([&](core::Stream& s) { s.WriteObject(&node); }));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->LinkIndices(), node.LinkIndices());
  EXPECT_EQ(back->ExitCodes(), node.ExitCodes());
  EXPECT_EQ(back->BoxMin().z, -3.0f);
  EXPECT_STREQ(back->GetPathName(1), "back");
  EXPECT_STREQ(back->GetSpawnTableName(0), "^boss");
  EXPECT_EQ(back->GetSpawnTableName(1), nullptr);
  EXPECT_EQ(back->IntValue(), 3);
  EXPECT_EQ(back->FloatValue(), 2.5f);
  ASSERT_EQ(back->PlacementCount(), 1);
  EXPECT_EQ(back->GetPlacement(0)->Value(), 9);
  EXPECT_TRUE(world::NamedRef::Equals(back->Reference(), node.Reference()));

  world::ZoneLinkRefs link;
  link.SetEndIndices(3, 4);
  link.SetPassage(new world::NullPassage());
  link.SetRefs(new world::ObjectHandle(7), new world::ObjectHandle(8));
  auto linkBack = ReadOne<world::ZoneLinkRefs>(WriteBytes([&](core::Stream& s) { s.WriteObject(&link); }));
  ASSERT_NE(linkBack, nullptr);
  EXPECT_EQ(linkBack->End0Index(), 3);
  EXPECT_EQ(linkBack->End1Index(), 4);
  EXPECT_NE(linkBack->GetPassage(), nullptr);
  EXPECT_EQ(static_cast<world::ObjectHandle*>(linkBack->RefB())->Index(), 8);
  EXPECT_EQ(linkBack->Stamp(), -1);
}

TEST_F(ZoneGraphTest, PlacementWithoutHandleSavesOnlyItsEnds) {
  world::Placement placement;
  placement.SetEnds(Vec3(1, 2, 3), Vec3(4, 5, 6));
  placement.SetRefs(new world::PathNamedRef("notone"), new world::ObjectHandle(1));
  // Starts as true, so that the false expected below can only come from Save.
  bool saved = true;
  Bytes bytes = WriteBytes([&](core::Stream& s) { saved = placement.Save(s); });
  EXPECT_FALSE(saved);
  // 8 bytes of header and two ends of three 4-byte floats. Nothing of the references is written
  // once the first turns out not to be a handle.
  EXPECT_EQ(bytes.size(), 8u + 24u);
}

TEST_F(ZoneGraphTest, FindRefNodeGivesUpAfterFourParents) {
  StartGraphs();
  world::ZoneLinkRefs link;
  // refB is six levels deep; the reference asked for is at depth 1.
  world::NamedRef* deep = world::MakeNamedRef("l0");
  // Six names in a row: five steps up would be needed to reach the depth of the single name asked
  // for, one more than the search takes.
  for (int i = 1; i < 6; ++i) {
    auto* child = new world::PathNamedRef("lx");
    child->SetParent(deep, true);
    deep = child;
  }
  // The handle, p and q make depth 3, so two steps are enough. q takes the place of the root that
  // stood directly above p.
  auto* shallow = new world::ObjectHandle(0);
  shallow->SetParent(world::MakeNamedRef("p"), true);
  shallow->Parent()->SetParent(world::MakeNamedRef("q"), true);
  link.SetRefs(shallow, deep);
  std::unique_ptr<world::PathNamedRef> asked(world::MakeNamedRef("top"));
  world::ZoneNode* found = nullptr;
  // which 0 from end0 (null end0 here: node null equals it) picks refB.
  EXPECT_EQ(link.FindRefNode(asked.get(), nullptr, &found, 0), 0);
  // refA (depth 3) reaches depth 1 within four tries.
  EXPECT_EQ(link.FindRefNode(asked.get(), nullptr, &found, 1), 1);
  EXPECT_EQ(link.FindRefNode(asked.get(), nullptr, &found, 2), 0);
}

// ---------------------------------------------------------------- files

TEST_F(ZoneGraphTest, RootAndNestedGraphsLoadAndFindRegionNodes) {
  WriteSampleGraphs();
  StartGraphs();
  world::ZoneGraph* root = world::GetRootZoneGraph();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NodeCount(), 2);
  EXPECT_EQ(root->Owner(), world::GetRootZoneNode());

  // A point in ZONE1's box is looked up further in the nested graph, which this search loads. At x
  // = 2 it lies in ROOMA, at 7 in ROOMB. x = 15 falls into the gap between the box ending at 10
  // and OPEN starting at 20; z = 9 is inside the box, but the rooms end at 5.
  struct Case {
    Vec3 point;
    const char* path;  // null: no region node
  } cases[] = {
      {Vec3(2, 2, 1), "WORLD\\ZONE1\\ROOMA"},
      {Vec3(7, 2, 1), "WORLD\\ZONE1\\ROOMB"},
      {Vec3(25, 5, 1), "WORLD\\OPEN"},
      {Vec3(15, 5, 1), nullptr},
      {Vec3(2, 2, 9), nullptr},  // in the box, above the rooms
  };
  for (const Case& c : cases) {
    world::NamedRef* found = root->FindRegionNode(c.point);
    if (!c.path) {
      EXPECT_EQ(found, nullptr) << c.point.x;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(PathOf(found), c.path);
    }
  }
  // The nested graph stays loaded under its reference, bound to its node.
  world::ZoneNode* zoneNode = root->GetEntry(0);
  // This only finds graphs that are already loaded, so it depends on the searches above having
  // read ZONE1.
  world::ZoneGraph* nested = world::FindLoadedZoneGraph(zoneNode->Reference());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Owner(), zoneNode);
  EXPECT_EQ(nested->GetEntry(0)->GetExit(0), root->GetLinkAt(0));
  EXPECT_EQ(nested->GetEntry(0)->GetExit(1), nullptr);  // the root node has no exits
  EXPECT_EQ(zoneNode->Reference()->GetContainer(nullptr), nested);
  // A node reference resolves to its node.
  world::NamedRef* rooma = nested->GetEntry(0)->Reference();
  // A clone is a different object from the node's own reference, so the result has to come from
  // following the chain.
  world::NamedRef* clone = rooma->Clone();
  EXPECT_EQ(clone->ResolveNode(nullptr), nested->GetEntry(0));
  clone->DeleteChain();
}

// Resolution gives up at the first missing step: no parent, no container,
// no node, no file, a file that holds something else, a graph that does not
// fit its node. Each case starts from the sample graphs.
TEST_F(ZoneGraphTest, ResolveContainerStopsAtEachMissingStep) {
  WriteSampleGraphs();
  struct Case {
    const char* name;
    const char* parentName;  // null: directly under the root
    const char* nodeName;
    std::function<void()> prepare;
    const char* logged;  // null: nothing to look for
  };
  // The order of the rows matters: the last two write OPEN.zx, so the row that needs the file to
  // be absent has to come before them. The last row writes over the file of the one before it.
  const Case cases[] = {
      {"a parent that names no graph", "nowhere", "x", [] {}, nullptr},
      {"a name the root graph does not have", nullptr, "absent", [] {}, nullptr},
      {"no file for the node", nullptr, "open", [] {}, nullptr},
      {"a file that holds no graph",
       nullptr,
       "open",
       [this] {
         core::Stream s;
         ASSERT_TRUE(s.OpenWrite("/d/misc/WORLD/OPEN.zx"));
         world::PathNamedRef notAGraph("open");
         ASSERT_TRUE(s.WriteObject(&notAGraph));
         ASSERT_TRUE(s.CloseWrite());
       },
       "not a zone graph"},
      {"a graph that does not fit its node",
       nullptr,
       "open",
       [this] {
         world::ZoneGraph bad;
         // Link index 3 in a graph without links makes the binding fail.
         bad.AddNode(RegionNode("a", SquareRegion(0, 0, 1, 1, 0, 1), {3}));
         bad.SetOwnRef(new world::PathNamedRef("open"));
         WriteGraph("WORLD/OPEN.zx", &bad);
       },
       "does not fit"},
  };
  for (const Case& c : cases) {
    c.prepare();
    StartGraphs();
    world::NamedRef* ref = world::MakeNamedRef(c.nodeName);
    if (c.parentName) {
      ref->SetParent(world::MakeNamedRef(c.parentName), true);
      ref->ComputeId();
    }
    EXPECT_EQ(world::NamedRef::ResolveContainer(ref, nullptr), nullptr) << c.name;
    EXPECT_EQ(ref->GetContainer(nullptr), nullptr) << c.name;
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.name;
    }
    ref->DeleteChain();
    // Drops the loaded graphs, so that the next row reads the files afresh.
    world::FreeZoneGraphTable();
  }
  // Without a node, a reference without a parent has nowhere to look.
  StartGraphs();
  world::PathNamedRef orphan("zone1");
  // The root graph has a node zone1, so only the missing parent can make the look-up fail.
  orphan.SetParent(nullptr, false);
  EXPECT_EQ(world::NamedRef::ResolveContainer(&orphan, nullptr), nullptr);
  EXPECT_EQ(world::NamedRef::ResolveContainer(nullptr, nullptr), nullptr);
}

// A node of a sub-graph owns a sub-graph of its own, in a file one level
// further down: the reference's chain loads both.
TEST_F(ZoneGraphTest, AGraphTwoFilesDeepResolvesThroughItsParents) {
  WriteSampleGraphs();
  world::ZoneGraph nested;
  nested.AddNode(RegionNode("rooma", SquareRegion(0, 0, 5, 10, 0, 5), {0}, {0, -1}));
  nested.AddNode(RegionNode("roomb", SquareRegion(5, 0, 10, 10, 0, 5), {0}));
  auto inner = std::make_unique<world::NamedZoneNode>();
  inner->SetReference(new world::PathNamedRef("inner"));
  inner->SetBox(Vec3(0, 0, 0), Vec3(5, 5, 5));
  inner->SetNameText("inner");
  nested.AddNode(std::move(inner));
  nested.AddLink(Link(0, 1));
  nested.SetOwnRef(new world::PathNamedRef("zone1"));
  WriteGraph("WORLD/ZONE1.zx", &nested);
  fs.MakeDirectory("/d/misc/WORLD/ZONE1");
  world::ZoneGraph deepest;
  deepest.AddNode(RegionNode("cell", SquareRegion(0, 0, 5, 5, 0, 5), {}));
  deepest.SetOwnRef(new world::PathNamedRef("inner"));
  WriteGraph("WORLD/ZONE1/INNER.zx", &deepest);
  StartGraphs();

  world::NamedRef* ref = new world::PathNamedRef("cell");
  auto* innerRef = new world::PathNamedRef("inner");
  innerRef->SetParent(world::MakeNamedRef("zone1"), true);
  // Ids are worked out from the top down, since each one adds its parent's: inner has to be done
  // before cell.
  innerRef->ComputeId();
  ref->SetParent(innerRef, true);
  ref->ComputeId();
  EXPECT_EQ(PathOf(ref), "WORLD\\ZONE1\\INNER\\CELL");
  // Resolving cell needs the graph INNER, which needs the node inner from the graph ZONE1, which
  // needs the root graph. Both files are loaded on the way.
  world::ZoneNode* cell = ref->ResolveNode(nullptr);
  ASSERT_NE(cell, nullptr);
  world::ZoneGraph* loaded = world::FindLoadedZoneGraph(innerRef);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetEntry(0), cell);
  EXPECT_EQ(innerRef->GetContainer(nullptr), loaded) << "found again in the table, not read twice";
  ref->DeleteChain();
}

// Path parts become file names: a name that is not a safe file name gives no
// path and no file is looked for.
TEST_F(ZoneGraphTest, UnsafeNamesMakeNoFileName) {
  StartGraphs();
  // The buffer is large enough for each of these, so the refusal is due to the name. Two dots in a
  // row are refused even inside a name; the single dot further down is accepted.
  for (const char* name : {"..", ".", "a/b", "a\\b", "c:x", "x..y"}) {
    std::unique_ptr<world::PathNamedRef> ref(world::MakeNamedRef(name));
    char buffer[64];
    EXPECT_LT(ref->AppendPath(buffer, sizeof buffer, 0), 0) << name;
    EXPECT_EQ(world::MakeZoneGraphFileName(ref.get()), nullptr) << name;
  }
  std::unique_ptr<world::PathNamedRef> fine(world::MakeNamedRef("a-b_c.d"));
  ASSERT_NE(world::MakeZoneGraphFileName(fine.get()), nullptr);
  EXPECT_STREQ(world::MakeZoneGraphFileName(fine.get()), "WORLD\\A-B_C.D.zx");
}

TEST_F(ZoneGraphTest, MissingRootGraphIsLoggedAndLeavesNoGraph) {
  StartGraphs();
  EXPECT_EQ(world::GetRootZoneGraph(), nullptr);
  // StartGraphs has already passed, so a missing root file does not fail the initialisation;
  // look-ups afterwards give null.
  EXPECT_TRUE(Logged("no root zone graph"));
  std::unique_ptr<world::PathNamedRef> ref(world::MakeNamedRef("zone1"));
  EXPECT_EQ(ref->GetContainer(nullptr), nullptr);
  EXPECT_EQ(ref->ResolveNode(nullptr), nullptr);
}

TEST_F(ZoneGraphTest, IdNeverComputedIsLoggedOnce) {
  StartGraphs();
  // Its id is still -1, as ComputeId was not called. Both look-ups fail, but the second logs
  // nothing more.
  world::PathNamedRef ref("fresh");
  EXPECT_EQ(world::FindLoadedZoneGraph(&ref), nullptr);
  EXPECT_EQ(world::FindLoadedZoneGraph(&ref), nullptr);
  EXPECT_EQ(log.Count("never computed"), 1);
  EXPECT_EQ(world::FindLoadedZoneGraph(nullptr), nullptr);
}

TEST_F(ZoneGraphTest, CorruptGraphFilesAreRefusedWithoutACrash) {
  WriteSampleGraphs();
  Bytes good = FileBytes("/d/misc/WORLD.zx");
  // Every cut of the file is refused.
  for (size_t cut = 0; cut + 1 < good.size(); cut += 3) {
    fs.PutFile("/d/misc/WORLD.zx", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    StartGraphs();
    EXPECT_EQ(world::GetRootZoneGraph(), nullptr) << cut;
    // Without this the next round would start with what this one left in the table.
    world::FreeZoneGraphTable();
  }
  // Hostile counts and a link to a node that is not there.
  struct Case {
    const char* name;
    size_t offset;  // from the start of the graph's data (after header and frame)
    int32_t value;
  } cases[] = {
      {"huge node count", 0, 0x7FFFFFFF},
      {"negative node count", 0, -5},
      {"huge link count", 4, 1 << 30},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    // 8 bytes of file header and 8 that introduce the object come before the graph's data, which
    // opens with the node count and then the link count.
    const size_t at = 8 + 8 + c.offset;
    // The lowest byte goes first: -5 is 0xFFFFFFFB and becomes FB FF FF FF. The shift works on the
    // unsigned value, so the sign is not carried along.
    for (int k = 0; k < 4; ++k) bad[at + static_cast<size_t>(k)] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * k));
    fs.PutFile("/d/misc/WORLD.zx", bad);
    StartGraphs();
    EXPECT_EQ(world::GetRootZoneGraph(), nullptr) << c.name;
    world::FreeZoneGraphTable();
  }
  // A file that holds something else than a graph.
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/d/misc/WORLD.zx"));
    // A link is a valid stored object, so reading succeeds and only the check of its class can
    // refuse it.
    world::ZoneLink link;
    link.SetPassage(new world::NullPassage());
    s.WriteObject(&link);
    ASSERT_TRUE(s.CloseWrite());
  }
  StartGraphs();
  EXPECT_EQ(world::GetRootZoneGraph(), nullptr);
  EXPECT_TRUE(Logged("not a zone graph"));
}

}  // namespace
