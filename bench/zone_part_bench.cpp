// The level's parts under load: a zone of sixty parts (twenty moving lifts,
// twenty trams on a line, twenty windows) packed into the zone-state
// message of each of sixteen subscribers and applied to a client's copy of
// the zone; and two hundred props pushed along a row, each pushing on the
// ones in front of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/breakable_object.h"
#include "game/event_link.h"
#include "game/moving_part.h"
#include "game/path_mover.h"
#include "game/prop.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/collision_tree.h"
#include "world/deferred_call.h"
#include "world/hermite_path.h"
#include "world/mesh.h"
#include "world/object_ref.h"
#include "world/path.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using core::Vec3;

// Times two hot paths, each on a small world of its own. PartZone builds the same parts twice, so
// what the host's parts pack fits the client's; each round steps the host once, then packs and
// applies a fresh message per subscriber. The prop timing lays crates over a one-polygon floor and
// pushes each row from both ends. The library may call a benchmark function several times to
// settle its iteration count, so each sets up its pools and lists and takes them down again.
constexpr int kEachKind = 20;
constexpr int kSubscribers = 16;
// The layout and both push loops write the row length of twenty as plain numbers, so a new length
// has to change in all of them together.
constexpr int kProps = 200;

void Quiet() {
  game::LinkServices s;
  s.playSoundAt = [](int32_t, const Vec3&) {};
  game::SetLinkServices(s);
}

world::Path* Line() {
  auto* path = new world::Path();
  Vec3 at[2] = {Vec3(0, 0, 0), Vec3(100, 0, 0)};
  for (const Vec3& p : at) {
    auto point = std::make_unique<world::PathPoint>();
    point->position = p;
    point->speed = 5.0f;
    path->AppendPoint(std::move(point));
  }
  auto segment = std::make_unique<world::PathSegment>();
  segment->start = world::PathLink(-1, 0);
  segment->end = world::PathLink(-1, 1);
  auto curve = std::make_unique<world::HermitePath>();
  curve->SetStraightLine(at[0], at[1]);
  segment->SetCurve(std::move(curve));
  path->AppendSegment(std::move(segment));
  return path;
}

world::Zone* PartZone(const char* name) {
  auto* zone = new world::Zone(true);
  zone->SetName(name);
  for (int i = 0; i < kEachKind; ++i) {
    const float x = static_cast<float>(i) * 5.0f;
    auto lift = std::make_unique<game::MovingPart>();
    lift->SetStops({Vec3(x, 0, 0), Vec3(x, 0, 4), Vec3(x, 0, 8)});
    lift->SetSpeed(2.0f);
    auto tram = std::make_unique<game::PathMover>();
    tram->Follower().SetPath(Line());
    tram->SetRunning(false, 0.0f);
    auto window = std::make_unique<game::BreakableObject>();
    // Both zones run through this same order of lift, tram and window, so a part's index in one
    // zone is its index in the other.
    std::unique_ptr<world::PlacedObject> objects[3] = {std::move(lift), std::move(tram), std::move(window)};
    for (auto& object : objects) {
      auto part = std::make_unique<world::IndexedObjectRef>();
      part->SetObject(std::move(object));
      zone->AddPart(std::move(part));
    }
  }
  zone->MarkLoaded();
  world::RunDeferredCalls();
  return zone;
}

void BM_SixtyPartsForSixteenSubscribers(benchmark::State& state) {
  core::ResetObjectListsForTests();
  core::CreateObjectRefRegistry();
  world::InitBspPools();
  world::InitDeferredCalls();
  Quiet();
  world::Zone* host = PartZone("works");
  world::Zone* client = PartZone("works");
  // The parts move, so their bytes change from frame to frame.
  float top = 2.0f;
  for (int32_t i = 0; i < host->PartCount(); ++i) {
    // The cast is unchecked; it holds because PartZone puts only placed objects into the parts.
    auto* object = static_cast<world::PlacedObject*>(host->GetPart(i)->GetObject());
    object->HandleMessage(game::kPartGoToStop, nullptr, &top);
    object->HandleMessage(game::kMoverRunOn, nullptr, nullptr);
  }
  uint8_t message[world::kPartStateBufferBytes] = {};
  uint8_t scratch[world::kPartStateBufferBytes] = {};
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < host->PartCount(); ++i) {
      static_cast<world::PlacedObject*>(host->GetPart(i)->GetObject())->Update(16, 0.016f);
    }
    for (int s = 0; s < kSubscribers; ++s) {
      int total = 0;
      // The limit is tested before a part is packed, so the total can end past it by up to one
      // record; the parts after that are left out of this message.
      for (int32_t i = 0; i < host->PartCount() && total <= world::kPartStateSoftLimit; ++i) {
        const int n = host->GetPart(i)->PackState(scratch);
        if (n <= 0) continue;
        // Records lie back to back from byte 12: after records of 10 and 6 bytes the next one
        // starts at 28.
        std::memcpy(message + 12 + total, scratch, static_cast<size_t>(n));
        total += n;
      }
      // The length covers 12 bytes before the records and 3 after them, so 100 bytes of records
      // give 115.
      net::PutU16(message + 2, static_cast<uint16_t>(total + 15));
      world::ApplySubObjectState(client, message, total + 15);
      bytes += total;
    }
  }
  state.SetBytesProcessed(bytes);
  // The zones are deleted first, while the pools and the registry set up before them still stand.
  delete host;
  delete client;
  core::ResetObjectListsForTests();
  world::RunDeferredCalls();
  world::FreeBspPools();
  core::DeleteObjectRefRegistry();
}
BENCHMARK(BM_SixtyPartsForSixteenSubscribers);

void BM_TwoHundredPropsPushing(benchmark::State& state) {
  core::ResetObjectListsForTests();
  world::InitBspPools();
  world::InitDeferredCalls();
  world::CollisionTree::Init(world::kCollisionWorldHalf);
  Quiet();
  // A floor under the rows, as the zone's world tree.
  world::Mesh floor;
  floor.AllocVertices(4);
  floor.AllocPolygons(1);
  floor.AllocPolygonVertices(0, 4);
  const Vec3 corners[4] = {Vec3(-100, -100, -1), Vec3(100, -100, -1), Vec3(100, 100, -1), Vec3(-100, 100, -1)};
  for (int k = 0; k < 4; ++k) {
    floor.SetVertexPosition(k, corners[k]);
    floor.SetPolygonVertex(0, k, k);
  }
  floor.GetPolygon(0)->ComputePlane();
  // The floor has to face up. If the plane comes out facing down, swapping corners 1 and 3 turns
  // the order 0, 1, 2, 3 into 0, 3, 2, 1, which reverses the winding, and the plane is computed
  // again from it.
  if (floor.GetPolygon(0)->Normal().z < 0.0f) {
    floor.SetPolygonVertex(0, 1, 3);
    floor.SetPolygonVertex(0, 3, 1);
    floor.GetPolygon(0)->ComputePlane();
  }
  auto* zone = new world::Zone(true);
  zone->SetName("yard");
  zone->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(&floor, 0));
  zone->MarkLoaded();
  world::RunDeferredCalls();
  auto t = std::make_unique<game::PropTemplate>();
  t->size = Vec3(1, 1, 1);
  t->mass = 10.0f;
  game::PropNameEntry* crate = game::AddPropTemplate("crate", std::move(t));
  // Ten rows of twenty crates, each crate just behind the next.
  std::vector<game::Prop*> props;
  for (int i = 0; i < kProps; ++i) {
    // Prop 45 is the sixth in the third row: x is 5 * 1.1 = 5.5 and y is 2 * 3 = 6.
    const Vec3 at(static_cast<float>(i % 20) * 1.1f, static_cast<float>(i / 20) * 3.0f, 0.0f);
    game::Prop* p = game::Prop::Create(crate, at, 0, 0, 0, Vec3(0, 0, 1), 0.0f, zone);
    if (p) {
      p->SetAtRest(true);
      props.push_back(p);
    }
  }
  for (auto _ : state) {
    // The last crate of each row is pushed back along it, into the rest.
    for (size_t i = 19; i < props.size(); i += 20) {
      benchmark::DoNotOptimize(props[i]->PushAlong(Vec3(-0.05f, 0, 0), 0.016f, nullptr));
    }
    // The first crate of each row gets an equal push the other way, so the rows are not driven in
    // one direction round after round.
    for (size_t i = 0; i < props.size(); i += 20) props[i]->PushAlong(Vec3(0.05f, 0, 0), 0.016f, nullptr);
  }
  // The vector holds plain pointers, so each prop is taken out of the zone and deleted by hand,
  // before the templates and the zone it was created with.
  for (game::Prop* p : props) {
    world::RemoveMember(zone, p);
    delete p;
  }
  game::DeleteAllPropTemplates();
  delete zone;
  core::ResetObjectListsForTests();
  world::RunDeferredCalls();
  world::CollisionTree::Clear();
  world::FreeBspPools();
}
BENCHMARK(BM_TwoHundredPropsPushing);

}  // namespace
