// The deferred-call queue (last in, first out; an object may delete itself
// in its call; a deleted object's calls are taken out), the current world,
// and the zone's search for another avatar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/named_node.h"
#include "core/object_list.h"
#include "world/bsp_tree.h"
#include "world/deferred_call.h"
#include "world/model_group.h"
#include "world/zone.h"

namespace {

// Records the names of called nodes, in the order of their calls, so that the queue tests can
// compare whole sequences. CalledNode appends its name here when the deferred queue calls
// OnLoaded, and the fixture empties the record and the queue before a test. The last two tests
// stand apart from the queue: one checks which world tree counts as current, the other how a zone
// finds another avatar through a replaceable service.
std::vector<std::string> gCalls;

class CalledNode : public core::NamedNode {
 public:
  explicit CalledNode(const char* name, bool deleteSelf = false) : deleteSelf_(deleteSelf) { SetName(name); }
  void OnLoaded() override {
    // The name is copied into the record before the delete, because it goes away with the node.
    gCalls.emplace_back(Name());
    // Nodes made with this flag must come from new, and nothing may follow the delete that touches
    // a member.
    if (deleteSelf_) delete this;
  }

 private:
  bool deleteSelf_;
};

class DeferredCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    world::InitDeferredCalls();
    world::RunDeferredCalls();
  }
};

TEST_F(DeferredCallTest, CallsRunNewestFirstOncePerQueueing) {
  CalledNode a("a"), b("b"), c("c");
  world::QueueDeferredCall(&a);
  world::QueueDeferredCall(&b);
  world::QueueDeferredCall(&c);
  // A null object is accepted and leaves no entry, so the count below stays at 3.
  world::QueueDeferredCall(nullptr);
  EXPECT_EQ(world::CountDeferredCalls(), 3);
  world::RunDeferredCalls();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"c", "b", "a"}));
  world::RunDeferredCalls();
  EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(DeferredCallTest, AnObjectMayDeleteItselfInItsCall) {
  auto* self = new CalledNode("self", true);
  CalledNode after("after");
  // Queued first and so called second: this shows that the queue can go on after the object ahead
  // of it has deleted itself.
  world::QueueDeferredCall(&after);
  world::QueueDeferredCall(self);
  world::RunDeferredCalls();  // the sanitizer build catches any touch after the delete
  EXPECT_EQ(gCalls, (std::vector<std::string>{"self", "after"}));
}

TEST_F(DeferredCallTest, RemovedObjectsAreNotCalled) {
  CalledNode a("a"), b("b");
  world::QueueDeferredCall(&a);
  world::QueueDeferredCall(&b);
  // The object is queued a second time around b, so the removal has to take out both of its calls
  // and leave b's.
  world::QueueDeferredCall(&a);
  world::RemoveDeferredCalls(&a);
  EXPECT_EQ(world::CountDeferredCalls(), 1);
  world::RunDeferredCalls();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"b"}));
}

TEST(CurrentWorldTest, ClientTreeFirstThenTheCurrentZonesThenNone) {
  world::SetClientWorldBsp(nullptr);
  world::SetCurrentZone(nullptr);
  EXPECT_EQ(world::GetCurrentWorld(), nullptr);
  world::Zone zone(false);
  world::SetCurrentZone(&zone);
  EXPECT_EQ(world::GetCurrentWorld(), nullptr);  // a zone without a world tree
  world::BspOwner client;
  world::SetClientWorldBsp(&client);
  EXPECT_EQ(world::GetCurrentWorld(), &client);
  // Both pointers are cleared before the local tree and zone go out of scope, or later tests would
  // find them dangling.
  world::SetClientWorldBsp(nullptr);
  world::SetCurrentZone(nullptr);
}

TEST(ZoneAvatarTest, AnotherAvatarIsFoundInPlayThenAmongArrivals) {
  core::ResetObjectListsForTests();
  world::ZoneServices services;
  // Members named "c<n>" carry controller n (its address stands for it).
  static int controllers[4];
  services.movementControllerOf = [](core::NamedNode* m) -> core::PersistentObject* {
    const char* n = m->Name();
    // The digit is used as an index without a check, so names starting with c need a digit from 0
    // to 3. Other names give a null controller.
    return n && n[0] == 'c' ? reinterpret_cast<core::PersistentObject*>(&controllers[n[1] - '0']) : nullptr;
  };
  world::SetZoneServices(services);
  auto* mine = reinterpret_cast<core::PersistentObject*>(&controllers[1]);
  auto* other = reinterpret_cast<core::PersistentObject*>(&controllers[2]);
  auto* arriving = reinterpret_cast<core::PersistentObject*>(&controllers[3]);
  {
    // The inner scope destroys the zone while the test's services are still set.
    world::Zone zone(false);
    EXPECT_EQ(zone.FindOtherAvatar(mine), nullptr);
    auto add = [](core::ObjectList* list, const char* name) {
      auto* node = new core::NamedNode();
      node->SetName(name);
      node->MoveToList(list);
    };
    add(zone.GetArrivalList(), "c3");
    add(zone.GetAvatarsInPlay(), "none");
    add(zone.GetAvatarsInPlay(), "c1");
    // In play there are only a member without a controller and the caller's own, so the search
    // falls back to the arrivals and finds c3.
    EXPECT_EQ(zone.FindOtherAvatar(mine), arriving);
    add(zone.GetAvatarsInPlay(), "c2");
    EXPECT_EQ(zone.FindOtherAvatar(mine), other);
    // With no controller to leave out, c1 is found ahead of c2, which was added later, and the
    // member without a controller is passed over.
    EXPECT_EQ(zone.FindOtherAvatar(nullptr), mine);
  }
  world::ResetZoneServices();
}

}  // namespace
