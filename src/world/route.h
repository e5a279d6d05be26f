// Route search and route requests: a best-first search over the links of
// one graph level for one mover, and requests between two places named by
// path references, which ask an upper request for the way between their
// parents when they lie in different nested graphs and fill in the lower
// routes between the upper links one at a time as the walk goes on. Main
// thread, inside the creatures' updates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/zone_graph.h"

namespace world {

class PlacedObject;

// At most this many entries are expanded by one search; the next pop ends
// the search even when its entry reaches the goal.
inline constexpr int32_t kMaxRouteExpansions = 26;

// One step: the link to cross, the step code of the node it leaves
// (ZoneLink::SideOf), the node it reaches, where the mover crosses, and
// whether the receiver of the step owns (deletes) it.
class RouteStep {
 public:
  ZoneLink* link = nullptr;
  int32_t side = 0;
  ZoneNode* node = nullptr;
  core::Vec3 crossing{0.0f, 0.0f, 0.0f};
  int32_t owned = 0;
};

// A lower route: steps[0] leaves the start node, the last step reaches the
// goal node.
struct RouteSteps {
  std::vector<RouteStep> steps;
  int32_t StepCount() const { return static_cast<int32_t>(steps.size()); }
};

// The cheapest way found from the start point in the start node to the goal
// point in the goal node, or null (also for a missing node). Every search
// keeps its state to itself and frees all of it before it returns.
std::unique_ptr<RouteSteps> FindRoute(const core::Vec3& startPoint, ZoneNode* startNode, const core::Vec3& goalPoint,
                                      ZoneNode* goalNode, PlacedObject* mover);
// The stamp of the last search (links closed by it carry it).
int32_t CurrentSearchStamp();
// Sets the next search's stamp base (tests of the wrap).
void SetSearchStampForTests(int32_t stamp);

class RouteRequest;

// The walker's position in a request. Deleting it deletes its upper route.
class Route : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  Route() = default;
  ~Route() override;

  enum State : int32_t { kWalkingLower = 0, kUpperNext = 2, kBetweenUpper = 4 };

  // Back to the state of a new route; the upper route object is kept for the
  // next upper request.
  void RestartWalk();

  int32_t stepIndex = -1;
  int32_t unused = -1;
  int32_t routeIndex = -1;
  int32_t valid = 0;
  int32_t state = kWalkingLower;
  // The upper request's step that comes next. Kept as a copy: the upper
  // request may hand out steps it deletes or replaces later.
  bool hasPending = false;
  RouteStep pendingStep;
  int32_t failed = 0;
  std::unique_ptr<Route> upperRoute;
};

// A request between two places. Created empty by the class registry.
class RouteRequest : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  RouteRequest() = default;
  // With every argument given (the mover may be null) and the route a kind
  // of Route: copies the points and references, restarts the route's walk,
  // builds, and marks the route valid when the build succeeded.
  RouteRequest(const core::Vec3* startPoint, const NamedRef* startRef, const core::Vec3* goalPoint,
               const NamedRef* goalRef, PlacedObject* mover, core::PersistentObject* route);
  // Deletes the lower routes, the upper request and the reference copies.
  ~RouteRequest() override;
  RouteRequest(const RouteRequest&) = delete;
  RouteRequest& operator=(const RouteRequest&) = delete;

  // 1 when a way from the start to the goal is known (a lower route was
  // appended, or none is needed), else 0.
  int32_t Build(const core::Vec3& startPoint, NamedRef* startRef, const core::Vec3& goalPoint, NamedRef* goalRef,
                PlacedObject* mover, Route* route);
  // The next step of the walk, or null (the walk is over, or failed: see the
  // route's failed flag). A step with owned 1 is the caller's to delete;
  // one with owned 0 lives as long as this request.
  RouteStep* NextStep(core::PersistentObject* route, PlacedObject* mover);
  void SetCurrent(const RouteStep* step, int32_t mode);
  // 0: the two upper steps cannot be joined; 1: the next is crossed from
  // where the previous led; 2: a lower route between them was appended.
  int32_t JoinUpperSteps(const RouteStep* previous, const RouteStep* next, Route* route, PlacedObject* mover);

  int32_t RouteCount() const { return static_cast<int32_t>(routes_.size()); }
  const RouteSteps* GetRoute(int32_t i) const;
  RouteRequest* UpperRequest() const { return upper_.get(); }
  ZoneNode* CurrentNode() const { return currentNode_; }
  ZoneLink* CurrentLink() const { return currentLink_; }

 private:
  // The step at (routeIndex, stepIndex) of the route, null when either
  // index lies outside this request's lists.
  RouteStep* StepAt(const Route& route);
  // A new owned step from the current fields.
  RouteStep* NewCurrentStep() const;
  // After a build that may have appended a lower route: its first step
  // (state 2 for a one-step route, else 0), or, when nothing was appended,
  // what the walk gives next from the state the build left.
  RouteStep* FirstStepOfNewRoute(Route* route, PlacedObject* mover, int32_t countBefore);
  // The upper request's next step copied into the route (owned ones freed).
  void FetchPending(Route* route, PlacedObject* mover);

  std::vector<std::unique_ptr<RouteSteps>> routes_;
  std::unique_ptr<RouteRequest> upper_;
  core::Vec3 startPoint_{0.0f, 0.0f, 0.0f};
  OwnedRef startRef_;
  core::Vec3 goalPoint_{0.0f, 0.0f, 0.0f};
  OwnedRef goalRef_;
  ZoneLink* currentLink_ = nullptr;
  int32_t currentSide_ = 0;
  ZoneNode* currentNode_ = nullptr;
  core::Vec3 currentCrossing_{0.0f, 0.0f, 0.0f};
};

// A new request (see the constructor); the caller reads the route's valid
// flag to learn whether a way exists.
RouteRequest* CreateRouteRequest(const core::Vec3* startPoint, const NamedRef* startRef, const core::Vec3* goalPoint,
                                 const NamedRef* goalRef, PlacedObject* mover, core::PersistentObject* route);

}  // namespace world
