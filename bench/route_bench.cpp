// Route search on a graph of 200 nodes (a 20 x 10 grid of places joined to
// their neighbours by doorways): a route a dozen links long, one across the
// grid's width, and a search that cannot reach its goal and stops at the
// expansion limit.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "world/named_ref.h"
#include "world/passage.h"
#include "world/route.h"
#include "world/zone_graph.h"

namespace {

// Times single route searches between fixed cells of one shared grid. TheGrid builds the graph on
// first use and keeps it for the rest of the process, and Search fetches it before its loop, so
// building is not timed. Centre gives the positions for both the doorways and the search's end
// points. Each benchmark also states whether a route must be found, and a differing result stops
// it with an error.
constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr float kSpacing = 10.0f;

struct Grid {
  world::ZoneNode owner;
  world::ZoneGraph graph;
  // Cells are numbered row by row, so column 2 of row 1 is entry 22. The arguments are not checked
  // against the grid.
  world::ZoneNode* At(int column, int row) { return graph.GetEntry(row * kColumns + column); }
};

core::Vec3 Centre(int column, int row) {
  return core::Vec3(static_cast<float>(column) * kSpacing, static_cast<float>(row) * kSpacing, 0.0f);
}

Grid& TheGrid() {
  static Grid* grid = [] {
    auto* g = new Grid();
    g->owner.SetReference(world::MakeNamedRef("grid"));
    std::vector<std::vector<int32_t>> perNode(kColumns * kRows);
    std::vector<std::unique_ptr<world::ZoneLink>> links;
    auto join = [&](int a, int b, const core::Vec3& doorA, const core::Vec3& doorB) {
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(a, b);
      auto door = std::make_unique<world::BoxPassage>();
      door->SetDoor(doorA, doorB, 4.0f);
      link->SetPassage(door.release());
      // The size before the push is the index the new link will get, so both ends must be recorded
      // before it is appended.
      perNode[static_cast<size_t>(a)].push_back(static_cast<int32_t>(links.size()));
      perNode[static_cast<size_t>(b)].push_back(static_cast<int32_t>(links.size()));
      links.push_back(std::move(link));
    };
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const int i = r * kColumns + c;
        const core::Vec3 p = Centre(c, r);
        const float h = kSpacing * 0.5f;
        // Joining only to the right and upwards makes each link once: 190 along the rows and 180
        // along the columns. The doorway from cell 0 to cell 1 runs from (5, -2) to (5, 2),
        // halfway between their centres.
        if (c + 1 < kColumns) join(i, i + 1, core::Vec3(p.x + h, p.y - 2, 0), core::Vec3(p.x + h, p.y + 2, 0));
        if (r + 1 < kRows) join(i, i + kColumns, core::Vec3(p.x - 2, p.y + h, 0), core::Vec3(p.x + 2, p.y + h, 0));
      }
    }
    // The nodes wait until the joins are done, since each takes its finished list of link indices.
    // They and the links below are added in index order, which the stored indices rely on.
    for (int i = 0; i < kColumns * kRows; ++i) {
      auto node = std::make_unique<world::ZoneNode>();
      node->SetReference(new world::PathNamedRef("cell"));
      node->SetLinkIndices(perNode[static_cast<size_t>(i)]);
      g->graph.AddNode(std::move(node));
    }
    for (auto& link : links) g->graph.AddLink(std::move(link));
    g->graph.SetOwnRef(new world::PathNamedRef("grid"));
    g->graph.Bind(&g->owner);
    return g;
  }();
  return *grid;
}

void Search(benchmark::State& state, int fromColumn, int fromRow, int toColumn, int toRow, bool expectFound) {
  Grid& g = TheGrid();
  world::ZoneNode* start = g.At(fromColumn, fromRow);
  world::ZoneNode* goal = g.At(toColumn, toRow);
  const core::Vec3 a = Centre(fromColumn, fromRow);
  const core::Vec3 b = Centre(toColumn, toRow);
  for (auto _ : state) {
    std::unique_ptr<world::RouteSteps> route = world::FindRoute(a, start, b, goal, nullptr);
    // A null route means that none was found. The test runs in each iteration, inside the measured
    // time.
    if ((route != nullptr) != expectFound) {
      state.SkipWithError("unexpected search result");
      break;
    }
    benchmark::DoNotOptimize(route);
  }
}

// 8 columns and 4 rows apart, so the shortest way takes 12 links.
void BM_FindRouteDozenLinks(benchmark::State& state) { Search(state, 2, 2, 10, 6, true); }
BENCHMARK(BM_FindRouteDozenLinks);

// Column 0 from row 0 to row 9, 9 links in a straight line.
void BM_FindRouteAcrossTheWidth(benchmark::State& state) { Search(state, 0, 0, 0, 9, true); }
BENCHMARK(BM_FindRouteAcrossTheWidth);

// Opposite corners, 28 links apart. The grid is connected, so the failure expected here does not
// come from a missing link.
void BM_FindRouteBeyondTheLimit(benchmark::State& state) { Search(state, 0, 0, 19, 9, false); }
BENCHMARK(BM_FindRouteBeyondTheLimit);

}  // namespace
