// The route search (best-first over one graph level, with its level-order
// open list) and the route requests that walk nested graphs.
#include "world/route.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "world/class_ids.h"
#include "world/detail/open_list.h"

namespace world {

// Finds ways through nested graphs and hands them out one step at a time. A request first builds:
// within one graph it searches directly, otherwise it creates an upper request between the parents
// and searches only as far as the first upper link. NextStep then walks that lower route, crosses
// the upper link and builds the next lower route when it is needed. The request owns the routes
// while the Route object holds the position and the pending upper step, so the two must be used
// together.
IMPLEMENT_PERSISTENT_CLASS(Route, core::PersistentObject, kRouteClassId);
IMPLEMENT_PERSISTENT_CLASS(RouteRequest, core::PersistentObject, kRouteRequestClassId);

namespace {

int32_t gSearchStamp = 0;

float Distance(const core::Vec3& a, const core::Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

int32_t CurrentSearchStamp() { return gSearchStamp; }
void SetSearchStampForTests(int32_t stamp) { gSearchStamp = stamp; }

// Queue entries stand for links crossed, not nodes visited, so a node can be reached through
// several links. The goal is tested only on nodes reached by a link; a start node that already is
// the goal has to be handled by the caller, as Build does.
std::unique_ptr<RouteSteps> FindRoute(const core::Vec3& startPoint, ZoneNode* startNode, const core::Vec3& goalPoint,
                                      ZoneNode* goalNode, PlacedObject* mover) {
  if (!startNode || !goalNode) return nullptr;
  // The stamp only records on each link which search closed it last; the
  // closed test uses this search's own list, so a stamp that wraps (or a
  // link stamped the same number a wrap ago) never hides a link.
  gSearchStamp = gSearchStamp == std::numeric_limits<int32_t>::max() ? 0 : gSearchStamp + 1;
  const int32_t stamp = gSearchStamp;
  using detail::OpenList;
  using detail::SearchEntry;
  // The open list and the parent pointers refer to these entries without owning them. Holding each
  // by unique_ptr keeps its address fixed while the vector grows.
  std::vector<std::unique_ptr<SearchEntry>> entries;  // every entry of the search, freed together
  std::vector<const ZoneLink*> closed;
  OpenList open;

  // Queues an entry for each link of a node that is neither closed nor impassable for the mover on
  // this side. The parent is null for links leaving the start node.
  auto expand = [&](ZoneNode* from, const core::Vec3& fromPoint, SearchEntry* parent) {
    for (int32_t i = 0; i < from->LinkCount(); ++i) {
      ZoneLink* link = from->GetLink(i);
      if (!link) continue;
      bool isClosed = false;
      for (const ZoneLink* c : closed) isClosed = isClosed || c == link;
      if (isClosed) continue;
      const int32_t side = link->SideOf(from);
      if (!link->IsPassable(mover, side)) continue;
      ZoneNode* other = link->GetOtherNode(from);
      if (!other) continue;
      auto entry = std::make_unique<SearchEntry>();
      entry->step.link = link;
      entry->step.side = side;
      entry->step.node = other;
      entry->parent = parent;
      float extra = 0.0f;
      link->GetLeg(from, fromPoint, goalPoint, &entry->step.crossing, &entry->exit, &extra);
      // With a parent cost of 10, a crossing 3 away and an extra of 2, g is 15; an exit 5 from the
      // goal then makes f 20.
      entry->g = Distance(entry->step.crossing, fromPoint) + (parent ? parent->g : 0.0f) + extra;
      entry->f = entry->g + Distance(goalPoint, entry->exit);
      // The raw pointer must be taken before the move below empties the unique_ptr.
      open.Insert(entry.get());
      entries.push_back(std::move(entry));
    }
  };

  expand(startNode, startPoint, nullptr);
  SearchEntry* found = nullptr;
  for (int32_t pops = 0;;) {
    SearchEntry* entry = open.Pop();
    if (!entry) break;
    if (pops >= kMaxRouteExpansions) break;
    ++pops;
    // Testing on the pop rather than on the insert lets a better entry that was queued later come
    // out first.
    if (entry->step.node == goalNode) {
      found = entry;
      break;
    }
    entry->step.link->SetStamp(stamp);
    closed.push_back(entry->step.link);
    expand(entry->step.node, entry->exit, entry);
  }
  if (!found) return nullptr;
  auto route = std::make_unique<RouteSteps>();
  // Parents lead from the goal back to the start, so the steps are collected in reverse and turned
  // round afterwards.
  for (SearchEntry* e = found; e; e = e->parent) route->steps.push_back(e->step);
  std::reverse(route->steps.begin(), route->steps.end());
  return route;
}

// ---------------------------------------------------------------- route

Route::~Route() = default;

// A step index of -1 lets the first NextStep advance to step 0.
void Route::RestartWalk() {
  stepIndex = -1;
  routeIndex = -1;
  valid = 0;
  state = kWalkingLower;
  hasPending = false;
  pendingStep = RouteStep{};
  failed = 0;
}

// ---------------------------------------------------------------- request

RouteRequest::RouteRequest(const core::Vec3* startPoint, const NamedRef* startRef, const core::Vec3* goalPoint,
                           const NamedRef* goalRef, PlacedObject* mover, core::PersistentObject* route) {
  // This also ends the nesting: an upper request asked for between missing parents stops here
  // before it builds anything.
  if (!startPoint || !startRef || !goalPoint || !goalRef || !route ||
      !core::ClassRegistry::IsKindOf(route, kRouteClassId)) {
    return;
  }
  auto* walker = static_cast<Route*>(route);
  startPoint_ = *startPoint;
  goalPoint_ = *goalPoint;
  startRef_.reset(startRef->Clone());
  goalRef_.reset(goalRef->Clone());
  // A route given again restarts its walk in this request: its indices
  // belong to the lists of the request it walked before.
  walker->RestartWalk();
  if (Build(startPoint_, startRef_.get(), goalPoint_, goalRef_.get(), mover, walker)) walker->valid = 1;
}

RouteRequest::~RouteRequest() = default;

RouteRequest* CreateRouteRequest(const core::Vec3* startPoint, const NamedRef* startRef, const core::Vec3* goalPoint,
                                 const NamedRef* goalRef, PlacedObject* mover, core::PersistentObject* route) {
  return new RouteRequest(startPoint, startRef, goalPoint, goalRef, mover, route);
}

const RouteSteps* RouteRequest::GetRoute(int32_t i) const {
  return i >= 0 && i < RouteCount() ? routes_[static_cast<size_t>(i)].get() : nullptr;
}

// Success leaves the route in one of two states: walking a lower route just appended, or
// kUpperNext when the start is already where the next upper link begins or is the goal itself. The
// step index is left alone, so it is up to the constructor or FirstStepOfNewRoute to set it.
int32_t RouteRequest::Build(const core::Vec3& startPoint, NamedRef* startRef, const core::Vec3& goalPoint,
                            NamedRef* goalRef, PlacedObject* mover, Route* route) {
  if (!startRef || !goalRef || !route) return 0;
  ZoneNode* startNode = startRef->ResolveNode(nullptr);
  ZoneNode* goalNode = goalRef->ResolveNode(nullptr);
  // Two places that resolve to nothing are not one place: nothing is known
  // of either, so no way is claimed.
  if (!startNode && !goalNode) return 0;
  // No route is appended here. If no upper step is pending either, the next NextStep ends the
  // walk.
  if (startNode == goalNode) {
    route->state = Route::kUpperNext;
    return 1;
  }
  // Equal parents put both places in the same graph, where one search is enough. One of the nodes
  // may still be null, which FindRoute answers with null.
  if (NamedRef::Equals(startRef->Parent(), goalRef->Parent())) {
    std::unique_ptr<RouteSteps> found = FindRoute(startPoint, startNode, goalPoint, goalNode, mover);
    if (!found || found->steps.empty()) return 0;
    routes_.push_back(std::move(found));
    route->routeIndex = RouteCount() - 1;
    route->state = Route::kWalkingLower;
    return 1;
  }
  if (!route->upperRoute) route->upperRoute = std::make_unique<Route>();
  upper_.reset();
  const core::Vec3 from = startPoint;
  const core::Vec3 to = goalPoint;
  // The constructor runs this same Build one level up, and may go further up in turn, before it
  // returns.
  upper_ = std::make_unique<RouteRequest>(&from, startRef->Parent(), &to, goalRef->Parent(), mover,
                                          route->upperRoute.get());
  if (!route->upperRoute->valid) {
    upper_.reset();
    route->upperRoute.reset();
    return 0;
  }
  // Only the first upper step is fetched now. It stays pending while the lower route leading to it
  // is walked.
  FetchPending(route, mover);
  if (!route->hasPending || !core::ClassRegistry::IsKindOf(route->pendingStep.link, kZoneLinkRefsClassId)) return 0;
  ZoneNode* near = nullptr;
  auto* upperLink = static_cast<ZoneLinkRefs*>(route->pendingStep.link);
  // The upper link is translated into the node of the start's graph from which it is crossed; the
  // last argument is 0 for this side and 1 for the side beyond.
  if (!upperLink->FindRefNode(startRef, route->pendingStep.node, &near, 0) || !near) return 0;
  if (near == startNode) {
    route->state = Route::kUpperNext;
    return 1;
  }
  // The search aims at the crossing of the upper link, not at the final goal, which later builds
  // approach.
  std::unique_ptr<RouteSteps> found = FindRoute(startPoint, startNode, route->pendingStep.crossing, near, mover);
  if (!found || found->steps.empty()) return 0;
  routes_.push_back(std::move(found));
  route->routeIndex = RouteCount() - 1;
  route->state = Route::kWalkingLower;
  return 1;
}

void RouteRequest::FetchPending(Route* route, PlacedObject* mover) {
  route->hasPending = false;
  if (!upper_ || !route->upperRoute) return;
  RouteStep* next = upper_->NextStep(route->upperRoute.get(), mover);
  if (!next) return;
  route->pendingStep = *next;
  // The copy lives inside the route, so it must never be marked for deletion by a receiver, even
  // when the original was.
  route->pendingStep.owned = 0;
  route->hasPending = true;
  if (next->owned) delete next;
}

// Mode 1 is for upper steps: their node belongs to the upper graph, so the current node becomes
// the lower node beyond the link. Other steps already name a node of this graph.
void RouteRequest::SetCurrent(const RouteStep* step, int32_t mode) {
  if (!step) return;
  if (mode == 1 && core::ClassRegistry::IsKindOf(step->link, kZoneLinkRefsClassId)) {
    ZoneNode* beyond = nullptr;
    if (static_cast<ZoneLinkRefs*>(step->link)->FindRefNode(startRef_.get(), step->node, &beyond, 1)) {
      currentNode_ = beyond;
    }
  } else {
    currentNode_ = step->node;
  }
  currentLink_ = step->link;
  currentSide_ = step->side;
  currentCrossing_ = step->crossing;
}

RouteStep* RouteRequest::NewCurrentStep() const {
  auto* step = new RouteStep();
  step->link = currentLink_;
  step->side = currentSide_;
  step->node = currentNode_;
  step->crossing = currentCrossing_;
  step->owned = 1;
  return step;
}

// The index checks go through the const GetRoute; the second lookup only serves to return a step
// that can be changed.
RouteStep* RouteRequest::StepAt(const Route& route) {
  const RouteSteps* steps = GetRoute(route.routeIndex);
  if (!steps || route.stepIndex < 0 || route.stepIndex >= steps->StepCount()) return nullptr;
  return &routes_[static_cast<size_t>(route.routeIndex)]->steps[static_cast<size_t>(route.stepIndex)];
}

// Compares the node where the previous upper link comes out with the node where the next one is
// entered. Different nodes need a lower route from one crossing to the other, which Build appends.
int32_t RouteRequest::JoinUpperSteps(const RouteStep* previous, const RouteStep* next, Route* route,
                                     PlacedObject* mover) {
  if (!previous || !next || !route || !mover || !previous->link) return 0;
  if (!core::ClassRegistry::IsKindOf(previous->link, kZoneLinkRefsClassId) ||
      !core::ClassRegistry::IsKindOf(next->link, kZoneLinkRefsClassId)) {
    return 0;
  }
  ZoneNode* far = nullptr;
  if (!static_cast<ZoneLinkRefs*>(previous->link)->FindRefNode(startRef_.get(), previous->node, &far, 1) || !far) {
    return 0;
  }
  ZoneNode* near = nullptr;
  if (!static_cast<ZoneLinkRefs*>(next->link)->FindRefNode(startRef_.get(), next->node, &near, 0) || !near) {
    return 0;
  }
  if (far == near) return 1;
  return Build(previous->crossing, far->Reference(), next->crossing, near->Reference(), mover, route) ? 2 : 0;
}

// The count tells the cases apart: with 2 routes before, a count of 3 means a new route at index
// 2, while 2 means nothing had to be walked.
RouteStep* RouteRequest::FirstStepOfNewRoute(Route* route, PlacedObject* mover, int32_t countBefore) {
  if (RouteCount() == countBefore) {
    // The build found the place already reached and left the walk in state
    // 2: go on from there rather than hand out a step of an older route.
    return NextStep(route, mover);
  }
  route->stepIndex = 0;
  RouteStep* step = StepAt(*route);
  if (!step) {
    route->valid = 0;
    return nullptr;
  }
  // The first step of a one-step route is also its last. Moving on to kUpperNext now keeps the
  // next call from stepping past the end and ending the walk as invalid.
  if (GetRoute(route->routeIndex)->StepCount() == 1) {
    SetCurrent(step, 0);
    route->state = Route::kUpperNext;
  } else {
    route->state = Route::kWalkingLower;
  }
  return step;
}

// Works as a state machine: kWalkingLower hands out lower steps, kUpperNext crosses the pending
// upper link, and kBetweenUpper fetches the following upper step and joins the two, or builds the
// last stretch to the goal.
RouteStep* RouteRequest::NextStep(core::PersistentObject* object, PlacedObject* mover) {
  if (!object || !core::ClassRegistry::IsKindOf(object, kRouteClassId)) return nullptr;
  auto* route = static_cast<Route*>(object);
  if (route->stepIndex < -1) return nullptr;
  switch (route->state) {
    case Route::kWalkingLower: {
      if (!route->valid) return nullptr;
      ++route->stepIndex;
      RouteStep* step = StepAt(*route);
      if (!step) {
        route->valid = 0;
        return nullptr;
      }
      // In a three-step route the index runs 0, 1, 2; at 2 the step is recorded as current,
      // because later builds start from there.
      if (route->stepIndex == GetRoute(route->routeIndex)->StepCount() - 1) {
        SetCurrent(step, 0);
        route->state = Route::kUpperNext;
      }
      return step;
    }
    case Route::kUpperNext:
      // Nothing left to cross ends the walk normally: valid is cleared while failed stays 0.
      if (!route->hasPending) {
        route->valid = 0;
        return nullptr;
      }
      route->state = Route::kBetweenUpper;
      SetCurrent(&route->pendingStep, 1);
      return NewCurrentStep();
    case Route::kBetweenUpper: {
      // This must be a copy, since FetchPending overwrites the pending step.
      const RouteStep previous = route->pendingStep;
      FetchPending(route, mover);
      // The same link and node again means that the upper walk has not advanced, so it counts as
      // finished instead of being crossed twice.
      if (route->hasPending && route->pendingStep.link == previous.link && route->pendingStep.node == previous.node) {
        route->hasPending = false;
      }
      if (!route->hasPending) {
        if (goalRef_ && goalRef_->ResolveNode(nullptr) == currentNode_) {
          route->valid = 0;
          return nullptr;
        }
        if (!currentNode_) return nullptr;
        const int32_t before = RouteCount();
        // The upper steps have run out short of the goal, so the rest of the way is built from the
        // last crossing.
        if (!Build(currentCrossing_, currentNode_->Reference(), goalPoint_, goalRef_.get(), mover, route)) {
          return nullptr;
        }
        return FirstStepOfNewRoute(route, mover, before);
      }
      const int32_t before = RouteCount();
      switch (JoinUpperSteps(&previous, &route->pendingStep, route, mover)) {
        case 1:
          // The state stays kBetweenUpper, so the following call fetches the upper step after this
          // one.
          SetCurrent(&route->pendingStep, 1);
          return NewCurrentStep();
        case 2:
          return FirstStepOfNewRoute(route, mover, before);
        default:
          route->valid = 0;
          // Both a finished and a broken walk return null; this flag marks the broken one.
          route->failed = 1;
          return nullptr;
      }
    }
    default:
      return nullptr;
  }
}

}  // namespace world
