// Route search and requests: the cheapest route, sides a passage refuses,
// the expansion limit, heap ties, the stamp's wrap; requests over nested
// graphs walked to the end, a join that fails, places that are one node,
// unresolved references, and a route object given again.
#include <algorithm>
#include "world/route.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/data_sources.h"
#include "nav_test_util.h"
#include "world/detail/open_list.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

using core::Vec3;

// A passage with a fixed crossing point, extra cost and passable sides.
class FixedPassage : public world::NullPassage {
 public:
  FixedPassage(const Vec3& at, float extra, bool fromEnd0, bool fromEnd1)
      : at_(at), extra_(extra), fromEnd0_(fromEnd0), fromEnd1_(fromEnd1) {}
  void GetLeg(int32_t, const Vec3&, const Vec3&, Vec3* crossing, Vec3* exit, float* extra) override {
    *crossing = at_;
    *exit = at_;
    *extra = extra_;
  }
  int32_t IsPassable(world::PlacedObject*, int32_t code) override {
    return (code == world::kStepFromEnd0 ? fromEnd0_ : fromEnd1_) ? 1 : 0;
  }

 private:
  Vec3 at_;
  float extra_;
  bool fromEnd0_, fromEnd1_;
};

struct LinkShape {
  int e0, e1;
  Vec3 at;
  float extra = 0.0f;
  bool fromEnd0 = true, fromEnd1 = true;
};

// An in-memory graph of `nodes` plain nodes and the links, bound to an owner.
class TestGraph {
 public:
  TestGraph(int nodes, const std::vector<LinkShape>& links) {
    owner_.SetReference(world::MakeNamedRef("owner"));
    std::vector<std::vector<int32_t>> perNode(static_cast<size_t>(nodes));
    for (size_t i = 0; i < links.size(); ++i) {
      perNode[static_cast<size_t>(links[i].e0)].push_back(static_cast<int32_t>(i));
      perNode[static_cast<size_t>(links[i].e1)].push_back(static_cast<int32_t>(i));
    }
    for (int n = 0; n < nodes; ++n) {
      auto node = std::make_unique<world::ZoneNode>();
      node->SetReference(new world::PathNamedRef(("n" + std::to_string(n)).c_str()));
      node->SetLinkIndices(perNode[static_cast<size_t>(n)]);
      graph_.AddNode(std::move(node));
    }
    for (const LinkShape& l : links) {
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(l.e0, l.e1);
      link->SetPassage(new FixedPassage(l.at, l.extra, l.fromEnd0, l.fromEnd1));
      graph_.AddLink(std::move(link));
    }
    graph_.SetOwnRef(new world::PathNamedRef("owner"));
    bound_ = graph_.Bind(&owner_) == 1;
  }
  world::ZoneNode* Node(int i) { return graph_.GetEntry(i); }
  world::ZoneLink* Link(int i) { return graph_.GetLinkAt(i); }
  bool Bound() const { return bound_; }
  // The nodes a route reaches, as their indices.
  std::vector<int> Nodes(const world::RouteSteps* route) {
    std::vector<int> out;
    for (const world::RouteStep& s : route->steps) out.push_back(graph_.IndexOfNode(s.node));
    return out;
  }

 private:
  world::ZoneNode owner_;
  world::ZoneGraph graph_;
  bool bound_ = false;
};

class RouteSearchTest : public WorldTest {};

TEST_F(RouteSearchTest, TheCheapestRouteIsFound) {
  // 0 -> 1 -> 3 is shorter on the ground but its second link costs extra;
  // 0 -> 2 -> 3 wins.
  TestGraph g(4, {{0, 1, {1, 0, 0}}, {1, 3, {2, 0, 0}, 10.0f}, {0, 2, {1, 1, 0}}, {2, 3, {2, 1, 0}}});
  ASSERT_TRUE(g.Bound());
  auto route = world::FindRoute(Vec3(0, 0, 0), g.Node(0), Vec3(3, 0, 0), g.Node(3), nullptr);
  ASSERT_TRUE(route);
  EXPECT_EQ(g.Nodes(route.get()), (std::vector<int>{2, 3}));
  EXPECT_EQ(route->steps[0].link, g.Link(2));
  EXPECT_EQ(route->steps[0].side, world::kStepFromEnd0);
  EXPECT_EQ(route->steps[1].crossing.y, 1.0f);
  EXPECT_EQ(route->steps[0].owned, 0);
  // Only expanded links are closed: the start node's are not.
  EXPECT_EQ(g.Link(2)->Stamp(), world::CurrentSearchStamp());
  EXPECT_NE(g.Link(3)->Stamp(), world::CurrentSearchStamp());
}

TEST_F(RouteSearchTest, ASideThePassageRefusesIsNotUsed) {
  // Link 0 (0-1) may only be crossed from end0; the way back from 1 to 0
  // must go round by node 2.
  TestGraph g(3, {{0, 1, {1, 0, 0}, 0.0f, true, false}, {1, 2, {1, 1, 0}}, {2, 0, {0, 1, 0}}});
  auto there = world::FindRoute(Vec3(0, 0, 0), g.Node(0), Vec3(1, 0, 0), g.Node(1), nullptr);
  ASSERT_TRUE(there);
  EXPECT_EQ(g.Nodes(there.get()), (std::vector<int>{1}));
  auto back = world::FindRoute(Vec3(1, 0, 0), g.Node(1), Vec3(0, 0, 0), g.Node(0), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(g.Nodes(back.get()), (std::vector<int>{2, 0}));
  EXPECT_EQ(back->steps[0].side, world::kStepFromEnd0);  // node 1 is end0 of link 1
  EXPECT_EQ(back->steps[1].side, world::kStepFromEnd0);  // node 2 is end0 of link 2
  TestGraph oneWay(2, {{0, 1, {1, 0, 0}, 0.0f, true, false}});
  EXPECT_FALSE(world::FindRoute(Vec3(1, 0, 0), oneWay.Node(1), Vec3(0, 0, 0), oneWay.Node(0), nullptr));
}

TEST_F(RouteSearchTest, TwentySixExpansionsAreFoundAndTwentySevenAreNot) {
  std::vector<LinkShape> chain;
  for (int i = 0; i < 30; ++i) chain.push_back({i, i + 1, Vec3(static_cast<float>(i) + 0.5f, 0, 0)});
  TestGraph g(31, chain);
  auto at26 = world::FindRoute(Vec3(0, 0, 0), g.Node(0), Vec3(26, 0, 0), g.Node(26), nullptr);
  ASSERT_TRUE(at26);
  EXPECT_EQ(at26->StepCount(), 26);
  EXPECT_EQ(g.Nodes(at26.get()).back(), 26);
  EXPECT_FALSE(world::FindRoute(Vec3(0, 0, 0), g.Node(0), Vec3(27, 0, 0), g.Node(27), nullptr));
}

TEST_F(RouteSearchTest, MissingNodesAndTheStampsWrap) {
  TestGraph g(2, {{0, 1, {1, 0, 0}}});
  EXPECT_FALSE(world::FindRoute(Vec3(0, 0, 0), nullptr, Vec3(1, 0, 0), g.Node(1), nullptr));
  EXPECT_FALSE(world::FindRoute(Vec3(0, 0, 0), g.Node(0), Vec3(1, 0, 0), nullptr, nullptr));
  // A link stamped long ago with the number the counter wraps to is still
  // open to the new search.
  TestGraph h(3, {{0, 1, {1, 0, 0}}, {1, 2, {2, 0, 0}}});
  h.Link(1)->SetStamp(0);
  world::SetSearchStampForTests(std::numeric_limits<int32_t>::max());
  auto route = world::FindRoute(Vec3(0, 0, 0), h.Node(0), Vec3(2, 0, 0), h.Node(2), nullptr);
  EXPECT_EQ(world::CurrentSearchStamp(), 0);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->StepCount(), 2);
}

TEST(OpenListTest, TiesKeepTheHigherEntryAndPreferTheLeftChild) {
  using world::detail::SearchEntry;
  auto entries = [](std::vector<float> fs) {
    std::vector<SearchEntry> out(fs.size());
    for (size_t i = 0; i < fs.size(); ++i) out[i].f = fs[i];
    return out;
  };
  {
    std::vector<SearchEntry> e = entries({1, 1, 1});
    world::detail::OpenList open;
    for (auto& x : e) open.Insert(&x);
    EXPECT_EQ(open.Pop(), &e[0]);  // the first of equals stays at the root
    EXPECT_EQ(open.Pop(), &e[2]);  // the last cell moved up and stays
    EXPECT_EQ(open.Pop(), &e[1]);
    EXPECT_EQ(open.Pop(), nullptr);
  }
  {
    std::vector<SearchEntry> e = entries({0, 5, 5, 9});
    world::detail::OpenList open;
    for (auto& x : e) open.Insert(&x);
    EXPECT_EQ(open.Pop(), &e[0]);
    EXPECT_EQ(open.Pop(), &e[1]);  // of two equal children the left one
    EXPECT_EQ(open.Pop(), &e[2]);
    EXPECT_EQ(open.Pop(), &e[3]);
  }
  {
    std::vector<SearchEntry> e = entries({7, 3, 5, 1, 4, 2, 6});
    world::detail::OpenList open;
    for (auto& x : e) open.Insert(&x);
    std::vector<float> popped;
    while (SearchEntry* x = open.Pop()) popped.push_back(x->f);
    EXPECT_EQ(popped, (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
  }
}

// ---------------------------------------------------------------- requests

// The root graph holds zone1, zone2 and zone3 in a row, joined by links that
// name the rooms on either side; each zone's nested graph holds two rooms
// joined by a doorway (one zone's can be left without a passage).
class RouteRequestTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    navtest::InstallRecordingServices();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    fs.MakeDirectory("/d/misc/WORLD");
    core::SetDataDirectory("/d");
  }
  void TearDown() override {
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    world::ResetNavigationServices();
    WorldTest::TearDown();
  }

  static world::NamedRef* Place(const char* zone, const char* room) {
    auto* ref = new world::PathNamedRef(room);
    ref->SetParent(world::MakeNamedRef(zone), true);
    return ref;
  }
  static world::NamedRef* Handle(const char* zone, const char* room) {
    auto* handle = new world::ObjectHandle(0);
    handle->SetParent(Place(zone, room), true);
    return handle;
  }
  static std::unique_ptr<world::ZoneNode> Node(const char* name, std::vector<int32_t> links) {
    auto node = std::make_unique<world::ZoneNode>();
    node->SetReference(new world::PathNamedRef(name));
    node->SetLinkIndices(std::move(links));
    return node;
  }
  void Write(const std::string& member, world::ZoneGraph* graph) {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(("/d/misc/" + member).c_str()));
    ASSERT_TRUE(s.WriteObject(graph));
    ASSERT_TRUE(s.CloseWrite());
  }
  void WriteGraphs(int blockedZone = 0) {
    world::ZoneGraph root;
    root.AddNode(Node("zone1", {0}));
    root.AddNode(Node("zone2", {0, 1}));
    root.AddNode(Node("zone3", {1}));
    const char* rooms[3][2] = {{"rooma", "roomb"}, {"roomc", "roomd"}, {"roome", "roomf"}};
    for (int i = 0; i < 2; ++i) {
      auto link = std::make_unique<world::ZoneLinkRefs>();
      link->SetEndIndices(i, i + 1);
      link->SetPassage(navtest::Door(Vec3(10.0f * (i + 1), 0, 0), Vec3(10.0f * (i + 1), 4, 0), 3).release());
      const std::string from = "zone" + std::to_string(i + 1);
      const std::string to = "zone" + std::to_string(i + 2);
      link->SetRefs(Handle(from.c_str(), rooms[i][1]), Handle(to.c_str(), rooms[i + 1][0]));
      root.AddLink(std::move(link));
    }
    root.SetOwnRef(new world::NamedRefC());
    Write("WORLD.zx", &root);
    for (int z = 0; z < 3; ++z) {
      world::ZoneGraph nested;
      nested.AddNode(Node(rooms[z][0], {0}));
      nested.AddNode(Node(rooms[z][1], {0}));
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(0, 1);
      const float x = 10.0f * static_cast<float>(z) + 5.0f;
      if (z + 1 == blockedZone) {
        link->SetPassage(new world::NullPassage());
      } else {
        link->SetPassage(navtest::Door(Vec3(x, 0, 0), Vec3(x, 4, 0), 3).release());
      }
      nested.AddLink(std::move(link));
      const std::string zone = "zone" + std::to_string(z + 1);
      nested.SetOwnRef(new world::PathNamedRef(zone.c_str()));
      Write("WORLD/ZONE" + std::to_string(z + 1) + ".zx", &nested);
    }
    core::CreateDataSources();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
  }

  // Walks the request to its end: the reached nodes' names, a '*' after
  // steps the caller owns.
  std::string Walk(world::RouteRequest* request, world::Route* route, world::PlacedObject* mover) {
    std::string out;
    for (int i = 0; i < 20; ++i) {
      world::RouteStep* step = request->NextStep(route, mover);
      if (!step) break;
      char name[16] = "?";
      if (step->node && step->node->Reference()) {
        std::snprintf(name, sizeof name, "%s",
                      static_cast<world::PathNamedRef*>(step->node->Reference())->GetName());
      }
      if (!out.empty()) out += " ";
      out += name;
      if (step->owned) {
        out += "*";
        delete step;
      }
    }
    return out;
  }

  world::RouteRequest* Request(const char* fromZone, const char* fromRoom, const char* toZone, const char* toRoom,
                               world::PlacedObject* mover, world::Route* route) {
    world::OwnedRef from(Place(fromZone, fromRoom));
    world::OwnedRef to(Place(toZone, toRoom));
    const Vec3 a(1, 1, 0), b(29, 1, 0);
    return world::CreateRouteRequest(&a, from.get(), &b, to.get(), mover, route);
  }

  world::PlacedObject mover_;
};

TEST_F(RouteRequestTest, AWalkThroughThreeZonesFillsInTheLowerRoutes) {
  WriteGraphs();
  world::Route route;
  std::unique_ptr<world::RouteRequest> request(Request("zone1", "rooma", "zone3", "roomf", &mover_, &route));
  EXPECT_EQ(route.valid, 1);
  ASSERT_NE(request->UpperRequest(), nullptr);
  EXPECT_EQ(Walk(request.get(), &route, &mover_), "roomb roomc* roomd roome* roomf");
  EXPECT_EQ(route.valid, 0);
  EXPECT_EQ(route.failed, 0);
  EXPECT_EQ(request->RouteCount(), 3);
  // Walked out: further calls give nothing.
  EXPECT_EQ(request->NextStep(&route, &mover_), nullptr);
}

TEST_F(RouteRequestTest, AJoinThatFindsNoWayFailsTheWalk) {
  WriteGraphs(2);
  world::Route route;
  std::unique_ptr<world::RouteRequest> request(Request("zone1", "rooma", "zone3", "roomf", &mover_, &route));
  EXPECT_EQ(route.valid, 1);
  EXPECT_EQ(Walk(request.get(), &route, &mover_), "roomb roomc*");
  EXPECT_EQ(route.valid, 0);
  EXPECT_EQ(route.failed, 1);

  // Without a mover the first join already fails.
  WriteGraphs();
  world::Route second;
  std::unique_ptr<world::RouteRequest> noMover(Request("zone1", "rooma", "zone3", "roomf", nullptr, &second));
  EXPECT_EQ(Walk(noMover.get(), &second, nullptr), "roomb roomc*");
  EXPECT_EQ(second.failed, 1);
}

TEST_F(RouteRequestTest, AFinalLowerRouteThatCannotBeBuiltEndsTheWalkUnfailed) {
  WriteGraphs(3);
  world::Route route;
  std::unique_ptr<world::RouteRequest> request(Request("zone1", "rooma", "zone3", "roomf", &mover_, &route));
  EXPECT_EQ(Walk(request.get(), &route, &mover_), "roomb roomc* roomd roome*");
  // The rebuild toward the goal failed: valid and failed stay as they were.
  EXPECT_EQ(route.valid, 1);
  EXPECT_EQ(route.failed, 0);
}

TEST_F(RouteRequestTest, PlacesThatAreOneNodeOrNoneAndBadRoutes) {
  WriteGraphs();
  {
    world::Route route;
    std::unique_ptr<world::RouteRequest> same(Request("zone1", "rooma", "zone1", "rooma", &mover_, &route));
    EXPECT_EQ(route.valid, 1);
    EXPECT_EQ(same->RouteCount(), 0);
    EXPECT_EQ(same->NextStep(&route, &mover_), nullptr);
    EXPECT_EQ(route.valid, 0);
    EXPECT_EQ(route.failed, 0);
  }
  struct Case {
    const char* name;
    const char *fromZone, *fromRoom, *toZone, *toRoom;
  };
  const Case unresolved[] = {{"both unresolved", "zone1", "nowhere", "zone1", "nothere"},
                             {"the goal unresolved", "zone1", "rooma", "zone1", "nothere"},
                             {"the start unresolved", "zone9", "rooma", "zone1", "roomb"}};
  for (const Case& c : unresolved) {
    SCOPED_TRACE(c.name);
    world::Route route;
    std::unique_ptr<world::RouteRequest> r(Request(c.fromZone, c.fromRoom, c.toZone, c.toRoom, &mover_, &route));
    EXPECT_EQ(route.valid, 0);
    EXPECT_EQ(r->NextStep(&route, &mover_), nullptr);
  }
  // A walker of another class, and one whose index was spoiled.
  world::Route route;
  std::unique_ptr<world::RouteRequest> r(Request("zone1", "rooma", "zone1", "roomb", &mover_, &route));
  world::Route* notARoute = nullptr;
  world::ZoneNode stranger;
  EXPECT_EQ(r->NextStep(&stranger, &mover_), nullptr);
  EXPECT_EQ(r->NextStep(notARoute, &mover_), nullptr);
  route.stepIndex = -2;
  EXPECT_EQ(r->NextStep(&route, &mover_), nullptr);
  EXPECT_EQ(route.valid, 1);
  // An empty request (as the class registry makes it) hands out nothing.
  world::RouteRequest empty;
  world::Route fresh;
  EXPECT_EQ(empty.NextStep(&fresh, &mover_), nullptr);
}

TEST_F(RouteRequestTest, ARouteGivenAgainWalksTheNewRequest) {
  WriteGraphs();
  world::Route route;
  std::unique_ptr<world::RouteRequest> first(Request("zone1", "rooma", "zone3", "roomf", &mover_, &route));
  world::RouteStep* step = first->NextStep(&route, &mover_);
  ASSERT_NE(step, nullptr);
  std::unique_ptr<world::RouteRequest> second(Request("zone1", "rooma", "zone1", "roomb", &mover_, &route));
  first.reset();  // the old request's steps and upper request are gone
  EXPECT_EQ(route.valid, 1);
  EXPECT_EQ(Walk(second.get(), &route, &mover_), "roomb");
  EXPECT_EQ(route.valid, 0);
  // And once more across zones with the same walker.
  std::unique_ptr<world::RouteRequest> third(Request("zone1", "rooma", "zone2", "roomd", &mover_, &route));
  EXPECT_EQ(Walk(third.get(), &route, &mover_), "roomb roomc* roomd");
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

// The sample world's graphs, read from the built sample: a creature that
// can jump walks from the yard's west half to the works' east half through
// the yard's doorway, the portal and the works' jump; the arena's halves
// have no passage between them.
TEST(SampleRouteTest, FromTheYardIntoTheWorks) {
  core::ResetObjectListsForTests();
  world::ResetWorldServices();
  navtest::InstallRecordingServices();
  navtest::Body().jump = 2.0f;
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  ASSERT_EQ(world::InitZoneGraphs(), 1);
  auto place = [](const char* zone, const char* room) {
    auto* ref = new world::PathNamedRef(room);
    ref->SetParent(world::MakeNamedRef(zone), true);
    return world::OwnedRef(ref);
  };
  world::PlacedObject mover;
  const Vec3 from = sample::WorldAt(Vec3(2, 5, 0)), to = sample::WorldAt(Vec3(38, 5, 0));
  world::OwnedRef yard = place("yard", "west");
  world::OwnedRef works = place("works", "east");
  world::Route route;
  std::unique_ptr<world::RouteRequest> request(
      world::CreateRouteRequest(&from, yard.get(), &to, works.get(), &mover, &route));
  EXPECT_EQ(route.valid, 1);
  std::vector<std::string> kinds;
  for (world::RouteStep* step; (step = request->NextStep(&route, &mover)) != nullptr;) {
    kinds.push_back(step->link->GetPassage()->ClassName());
    if (step->owned) delete step;
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"BoxPassage", "BoxPassage", "SegmentPassage"}));
  EXPECT_EQ(route.failed, 0);

  // Between the posts creatures stand on, a level further down: from post 1
  // of the yard's west half to post 2 of the works' west half, through the
  // yard's posts, its halves' doorway, the portal and the works' posts. Each
  // upper link hands the walk on to the finer places at its ends.
  auto post = [](const char* zone, const char* half, int32_t index) {
    auto* halfRef = new world::PathNamedRef(half);
    halfRef->SetParent(world::MakeNamedRef(zone), true);
    auto* handle = new world::ObjectHandle(index);
    handle->SetParent(halfRef, true);
    // As a reference read from a file: its ids are known.
    halfRef->ComputeId();
    handle->ComputeId();
    return world::OwnedRef(handle);
  };
  world::OwnedRef fromPost = post("yard", "west", 1);
  world::OwnedRef toPost = post("works", "west", 2);
  const Vec3 start = sample::WorldAt(Vec3(12, 12, 1)), end = sample::WorldAt(Vec3(100, 20, 1));
  world::Route fine;
  std::unique_ptr<world::RouteRequest> posts(
      world::CreateRouteRequest(&start, fromPost.get(), &end, toPost.get(), &mover, &fine));
  ASSERT_EQ(fine.valid, 1);
  std::vector<float> crossings;
  for (world::RouteStep* step; (step = posts->NextStep(&fine, &mover)) != nullptr;) {
    crossings.push_back(step->crossing.x);
    if (step->owned) delete step;
    ASSERT_LT(crossings.size(), 40u);
  }
  EXPECT_EQ(fine.failed, 0) << "every upper step joins the next";
  // Eastward all the way: the posts' doorways every 10, the portal at 80.
  ASSERT_GE(crossings.size(), 5u);
  EXPECT_TRUE(std::is_sorted(crossings.begin(), crossings.end()));
  EXPECT_LT(crossings.front(), sample::WorldX(40.0f));
  EXPECT_GT(crossings.back(), sample::WorldX(80.0f));

  world::OwnedRef arenaWest = place("arena", "west");
  world::OwnedRef arenaEast = place("arena", "east");
  world::Route blocked;
  std::unique_ptr<world::RouteRequest> none(
      world::CreateRouteRequest(&from, arenaWest.get(), &to, arenaEast.get(), &mover, &blocked));
  EXPECT_EQ(blocked.valid, 0);
  world::FreeZoneGraphTable();
  core::DeleteDataSources();
  core::SetDataDirectory("");
  world::ResetNavigationServices();
}

}  // namespace
}  // namespace worldtest
