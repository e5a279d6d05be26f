// Props: the damage table with the three explosion kinds, chained barrels,
// impulses, pick-ups taken and refused, pushes, falling and its records, a
// prop outside the world box, the stored form, and templates loaded once
// per name from their files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "game/prop.h"
#include "core/class_registry.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "net/message_bytes.h"
#include "world/bsp_pools.h"
#include "world/collision_test_util.h"
#include "world/damage_info.h"
#include "world/deferred_call.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using collisiontest::Probe;
using core::Vec3;
using game::Prop;

// Counts the messages links have sent to a Counter. SetUp zeroes it, and the damage table does so
// again for each row.
int gLinkFires = 0;
// Records the spawner hooks in call order, so a test can check both that they ran and which came
// first.
std::vector<std::string> gSpawner;

// Stands at the far end of a link. It counts whatever message arrives and ignores its kind, sender
// and data, so one count means one entry of one link fired.
class Counter : public core::PersistentObject {
 public:
  int32_t HandleMessage(int32_t, core::PersistentObject*, void*) override {
    ++gLinkFires;
    return 0;
  }
};

// A link with a single entry and a target fixed at construction, so no lookup by name or place is
// needed for it to fire.
class FixedLink : public game::EventLink {
 public:
  explicit FixedLink(core::PersistentObject* t) : t_(t) { Entries() = {{2, 0.0f, 13}}; }
  void ResolveTarget(const core::Vec3*, core::PersistentObject*) override { SetTarget(t_); }
  // Props fire copies of their template's links.
  std::unique_ptr<game::EventLink> Clone() const override { return std::make_unique<FixedLink>(t_); }

 private:
  // Not owned. It points at the fixture's counter, which outlives the templates because TearDown
  // deletes those before the fixture's members go.
  core::PersistentObject* t_;
};

class PropTest : public collisiontest::CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    // The pools and the deferred calls must be ready before the zone is made and marked loaded.
    // The calls queued by that are run at the end of SetUp, so tests start with none waiting.
    world::InitBspPools();
    world::InitDeferredCalls();
    game::LinkServices s;
    s.playSoundAt = [](int32_t, const core::Vec3&) {};
    game::SetLinkServices(s);
    game::PropSpawnerHooks hooks;
    hooks.onPropGone = [](game::Spawner*, Prop*) { gSpawner.push_back("gone"); };
    hooks.forgetProp = [](game::Spawner*, Prop*) { gSpawner.push_back("forget"); };
    game::SetPropSpawnerHooks(hooks);
    gLinkFires = 0;
    gSpawner.clear();
    zone_ = new world::Zone(true);
    zone_->SetName("yard");
    zone_->MarkLoaded();
    world::RunDeferredCalls();
  }
  // Templates go first because their links point into the fixture, then the zone. Deferred calls
  // left by those deletions run before the pools are freed, and the hooks are put back last.
  void TearDown() override {
    game::DeleteAllPropTemplates();
    delete zone_;
    core::ResetObjectListsForTests();
    world::RunDeferredCalls();
    world::FreeBspPools();
    game::SetPropSpawnerHooks({});
    game::ResetLinkServices();
    CollisionTest::TearDown();
  }
  // A template of a 2-unit box without a model.
  game::PropNameEntry* Template(const char* name, int32_t breakable, float health, int32_t kind) {
    auto t = std::make_unique<game::PropTemplate>();
    t->size = Vec3(2, 2, 2);
    t->mass = 10.0f;
    t->breakable = breakable;
    t->health = health;
    t->explosionKind = kind;
    t->touchFlag = 1;
    t->damageLinks = std::make_unique<game::EventLinkSet>();
    // One damage link with one entry, so each prop that breaks adds exactly one to gLinkFires.
    t->damageLinks->Links().push_back(std::make_unique<FixedLink>(&counter_));
    return game::AddPropTemplate(name, std::move(t));
  }
  // The prop joins the fixture's zone, so a test takes it out with RemoveMember before deleting
  // it, unless the prop has already left by itself. Create can return null, which is passed on for
  // the caller to check.
  Prop* Make(game::PropNameEntry* entry, const Vec3& at, bool rest = true) {
    Prop* p = Prop::Create(entry, at, 0, 0, 0, Vec3(0, 0, 1), 0.0f, zone_);
    if (p) p->SetAtRest(rest);
    return p;
  }
  // Returns what the prop reports as absorbed. The message is handled before the call returns, so
  // explosions and link fires can be checked right after it.
  static float Hit(Prop* p, float amount) {
    world::DamageInfo info;
    info.damage = amount;
    EXPECT_EQ(p->HandleMessage(world::kMessageDamage, nullptr, &info), 0);
    return info.damageDone;
  }

  world::Zone* zone_ = nullptr;
  Counter counter_;
};

TEST_F(PropTest, TheDamageTable) {
  struct Case {
    const char* name;
    int32_t breakable;
    float health;
    int32_t kind;
    float hit;
    float absorbed;
    bool destroyed;
    float reach;  // a probe this far away is damaged (0: none expected)
    float beyond;  // and one this far is not
  } cases[] = {
      {"unbreakable", 0, 10.0f, 3, 25.0f, game::kPropAbsorbsAll, false, 0.0f, 5.0f},
      {"kind 2", 1, 10.0f, 2, 25.0f, 10.0f, true, 40.0f, 60.0f},
      {"kind 3", 1, 10.0f, 3, 25.0f, 10.0f, true, 90.0f, 120.0f},
      {"kind 4", 1, 10.0f, 4, 25.0f, 10.0f, true, 140.0f, 170.0f},
      {"not enough", 1, 30.0f, 3, 25.0f, 25.0f, false, 0.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLinkFires = 0;
    Prop* p = Make(Template(c.name, c.breakable, c.health, c.kind), Vec3(0, 0, 0));
    ASSERT_NE(p, nullptr);
    // Rows that expect no blast have a reach of 0, which would put the probe inside the prop, so
    // it is parked at 300 instead.
    Probe near(Vec3(c.reach > 0.0f ? c.reach : 300.0f, 0, 0), Vec3(1, 1, 1));
    Probe far(Vec3(c.beyond, 0, 300.0f), Vec3(1, 1, 1));
    far.SetPosition(Vec3(c.beyond, 0, 0));
    EXPECT_EQ(Hit(p, c.hit), c.absorbed);
    EXPECT_EQ(p->PropState() == Prop::kDestroyed, c.destroyed);
    EXPECT_EQ(gLinkFires, c.destroyed ? 1 : 0);
    EXPECT_EQ(near.damage.empty(), c.reach == 0.0f);
    EXPECT_TRUE(far.damage.empty());
    if (c.destroyed) {
      // Destroyed, it absorbs everything and breaks no more.
      EXPECT_EQ(Hit(p, 5.0f), game::kPropAbsorbsAll);
      EXPECT_EQ(gLinkFires, 1);
    }
    // Without a damage record: nothing.
    EXPECT_EQ(p->HandleMessage(world::kMessageDamage, nullptr, nullptr), 0);
    // Taken out before the next row, so that no prop of an earlier row stands within reach of the
    // next explosion.
    world::RemoveMember(zone_, p);
    delete p;
  }
}

// The barrels stand at x = 0, 3, 6 and 9, all well within the reach of kind 3, and one health each
// is less than any blast here takes. Each explosion also meets barrels already broken; those
// absorb it without firing again, so the count is 4 and the chain ends.
TEST_F(PropTest, ChainedBarrelsExplodeOnceEach) {
  game::PropNameEntry* barrel = Template("barrel", 1, 1.0f, 3);
  std::vector<Prop*> row;
  for (int i = 0; i < 4; ++i) row.push_back(Make(barrel, Vec3(3.0f * static_cast<float>(i), 0, 0)));
  Hit(row[0], 5.0f);
  EXPECT_EQ(gLinkFires, 4);
  for (Prop* p : row) EXPECT_EQ(p->PropState(), Prop::kDestroyed);
}

// With a positive time the push has the speed impulse / time, which replaces the velocity only
// when it is larger: from 8, 10 / 0.5 gives 20, 2 / 0.5 = 4 leaves 8, and -30 / 0.5 gives -60.
// With a time of zero or less nothing is divided and the impulse is added: 8 + 2 = 10.
TEST_F(PropTest, Impulses) {
  struct Case {
    Vec3 impulse;
    float time;
    float x;
  } cases[] = {{{10, 0, 0}, 0.5f, 20.0f}, {{2, 0, 0}, 0.5f, 8.0f}, {{-30, 0, 0}, 0.5f, -60.0f},
               {{2, 0, 0}, 0.0f, 10.0f},  {{2, 0, 0}, -1.0f, 10.0f}};
  game::PropNameEntry* crate = Template("crate", 0, 0.0f, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Prop* p = Make(crate, Vec3(0, 0, 0));
    p->SetVelocity(Vec3(8, 0, 0));
    p->AddImpulse(c.impulse, c.time);
    // Make leaves the prop at rest, so this shows that an impulse wakes it, even in the row where
    // its velocity stays the same.
    EXPECT_FALSE(p->AtRest());
    EXPECT_NEAR(p->Velocity().x, c.x, 1e-4f);
    world::RemoveMember(zone_, p);
    delete p;
  }
}

TEST_F(PropTest, APickUpTakenOrRefused) {
  game::PropNameEntry* crate = Template("pickup", 0, 0.0f, 0);
  Probe player(Vec3(10, 0, 5), Vec3(2, 2, 2));
  // Taken: its spawner hears of it and it leaves the world.
  Prop* taken = Make(crate, Vec3(0, 0, 0));
  // The pointer serves as a non-null mark and is not a real spawner. That works because the hooks
  // of this fixture ignore their arguments; a hook that followed it would read the wrong type.
  taken->SetSpawner(reinterpret_cast<game::Spawner*>(&player));
  taken->Touch(&player);
  EXPECT_EQ(taken->PropState(), Prop::kDestroyed);
  EXPECT_EQ(gSpawner, (std::vector<std::string>{"gone", "forget"}));
  // The taken prop has left the zone and the collision world on its own, so it is deleted without
  // RemoveMember.
  EXPECT_EQ(taken->GetCollisionEntry(), nullptr);
  delete taken;
  // Refused by its touch links' condition: thrown up out of the player.
  game::LinkServices s;
  // Answers no to whatever condition is asked, so the touch links below refuse the player.
  // TearDown puts the services back.
  s.testCondition = [](core::PersistentObject*, const char*) { return 0; };
  game::SetLinkServices(s);
  auto t = std::make_unique<game::PropTemplate>();
  t->size = Vec3(2, 2, 2);
  t->touchFlag = 1;
  t->touchLinks = std::make_unique<game::EventLinkSet>();
  t->touchLinks->condition = "has_room";
  t->touchLinks->Links().push_back(std::make_unique<FixedLink>(&counter_));
  Prop* refused = Make(game::AddPropTemplate("full", std::move(t)), Vec3(0, 0, 0));
  refused->Touch(&player);
  EXPECT_EQ(refused->PropState(), Prop::kActive);
  // The prop is moved to the player's x of 10 and sent straight up, awake, so it comes out above
  // the player instead of staying where it was touched.
  EXPECT_EQ(refused->Position().x, 10.0f);
  EXPECT_EQ(refused->MotionSpeed(), game::kPropRefusedTouchSpeed);
  EXPECT_EQ(refused->MotionDirection().z, 1.0f);
  EXPECT_FALSE(refused->AtRest());
  world::RemoveMember(zone_, refused);
  delete refused;
}

TEST_F(PropTest, APushMovesThePropAndItPushesOn) {
  game::PropNameEntry* crate = Template("crate", 0, 0.0f, 0);
  Prop* first = Make(crate, Vec3(0, 0, 0));
  Probe wall(Vec3(6, 0, 0), Vec3(2, 2, 2));  // its near face at x = 5
  // The result is the share of the push that was made: 1 means the full 2 units.
  EXPECT_NEAR(first->PushAlong(Vec3(2, 0, 0), 0.5f, nullptr), 1.0f, 1e-4f);
  EXPECT_NEAR(first->Position().x, 2.0f, 1e-4f);
  // Into the wall: the prop stops at it and passes the rest on.
  const float made = first->PushAlong(Vec3(4, 0, 0), 0.5f, nullptr);
  EXPECT_LT(made, 1.0f);
  EXPECT_NEAR(first->Position().x, 4.0f, 1e-3f);
  EXPECT_FALSE(wall.pushes.empty());
  // A push of no length counts as fully made, so a caller does not take it for a blocked one.
  EXPECT_EQ(first->PushAlong(Vec3(0, 0, 0), 0.5f, nullptr), 1.0f);
  world::RemoveMember(zone_, first);
  delete first;
}

TEST_F(PropTest, FallingSendsViewRecordsAndLeavingTheWorldRemovesIt) {
  game::PropNameEntry* crate = Template("crate", 0, 0.0f, 0);
  // Created awake, since a prop at rest would not fall.
  Prop* p = Make(crate, Vec3(0, 0, 50), false);
  p->SetNetId(77);
  p->Update(0, 0.1f);
  EXPECT_LT(p->Position().z, 50.0f);
  EXPECT_TRUE(p->Moved());
  EXPECT_EQ(net::GetI32(p->ViewRecord() + 4), 77);
  // A keep-alive when nothing moved and the timer ran out.
  p->SetAtRest(true);
  // The timer is shorter than the 0.1 step, so it runs out within this one update while the
  // resting prop stays put.
  p->SetNetTimer(0.01f);
  p->Update(0, 0.1f);
  EXPECT_FALSE(p->Moved());
  EXPECT_EQ(net::GetI32(p->KeepAliveRecord() + 4), 77);
  // Out of the world box, or at a position that is not a number: removed.
  for (float z : {1e6f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(z);
    Prop* q = Make(crate, Vec3(0, 0, 0));
    // The qualified call goes straight to the base class, past any override in Prop, so the bad
    // position is in place when Update examines it.
    q->world::PlacedObject::SetPosition(Vec3(0, 0, z));
    q->Update(0, 0.1f);
    EXPECT_EQ(q->PropState(), Prop::kDestroyed);
    // Update has already taken the prop out of the zone's list, so a plain delete is enough here.
    EXPECT_NE(q->List(), zone_->GetMemberList());
    delete q;
  }
  world::RemoveMember(zone_, p);
  delete p;
}

TEST_F(PropTest, TheDescriptionIsKind26) {
  Prop* p = Make(Template("crate", 0, 0.0f, 0), Vec3(1, 2, 3));
  p->SetNetId(9);
  uint16_t address = 0x1234;
  ASSERT_EQ(p->BuildNetState(&address), p);
  const uint8_t* d = p->Description();
  EXPECT_EQ(net::GetU16(d), 0xFFFF);
  // The second word packs two values: the kind in six bits from bit 9 and another value in the low
  // nine bits. Here 26 * 512 + 43 = 13355; the top bit is left out of the check.
  EXPECT_EQ((net::GetU16(d + 2) >> 9) & 0x3F, 26);
  EXPECT_EQ(net::GetU16(d + 2) & 0x1FF, 43);
  EXPECT_EQ(net::GetI32(d + 4), 9);
  EXPECT_EQ(net::GetU16(d + 8), 0x1234);
  world::RemoveMember(zone_, p);
  delete p;
}

// Runs on the in-memory file system with a data directory of its own, so templates are found by
// name through the data sources as stored files rather than added by hand.
class PropTemplateFileTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/props");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
  }
  // Templates are deleted while the data sources still exist, and the data directory is emptied so
  // that later tests do not inherit it.
  void TearDown() override {
    game::DeleteAllPropTemplates();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }
  // Takes any persistent object, not just a template, so a test can store the wrong class under a
  // template's file name. A failed ASSERT leaves only this function, not the test that called it.
  void Put(const char* file, core::PersistentObject* object) {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite((std::string("/d/props/") + file).c_str()));
    s.WriteObject(object);
    ASSERT_TRUE(s.CloseWrite());
  }
};

TEST_F(PropTemplateFileTest, LoadedOncePerNameWhateverTheCase) {
  game::PropTemplate t;
  t.mass = 30.0f;
  t.size = Vec3(4, 4, 3);
  t.health = 12.0f;
  t.breakable = 1;
  t.explosionKind = 4;
  t.hasModel = 1;
  t.modelName = "crate";
  t.damageLinks = std::make_unique<game::EventLinkSet>();
  Put("crate.prp", &t);
  // The file is stored as crate.prp but asked for as Crate, so the very first load has to ignore
  // case as well.
  game::PropNameEntry* a = game::FindPropTemplate("Crate");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(game::FindPropTemplate("crate"), a);
  EXPECT_EQ(game::FindPropTemplate("CRATE"), a);
  // Equal pointers show that the lookups agree; the count shows that no second entry was left in
  // the list on the way.
  int entries = 0;
  core::ObjectList* list = core::DefaultObjectList(core::kListPropNames);
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(a->Template()->mass, 30.0f);
  EXPECT_EQ(a->Template()->explosionKind, 4);
  EXPECT_EQ(a->Template()->modelName, "crate");
  // An empty link set still comes back as a set, while one that was never there stays null, so the
  // stored form tells the two apart.
  EXPECT_NE(a->Template()->damageLinks, nullptr);
  EXPECT_EQ(a->Template()->touchLinks, nullptr);
}

TEST_F(PropTemplateFileTest, NamesAndFilesThatAreRefused) {
  // A well-formed file holding another class: it can be read, but it must not be taken for a
  // template.
  game::EventLinkSet notATemplate;
  Put("links.prp", &notATemplate);
  game::PropTemplate bad;
  bad.size = Vec3(-1, 2, 2);
  Put("negative.prp", &bad);
  // The first three names have no file of that name in the props directory; the last two do and
  // are refused for what is inside, a wrong class and a negative size.
  for (const char* name : {"", "../crate", "missing", "links", "negative"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(game::FindPropTemplate(name), nullptr);
  }
  EXPECT_EQ(game::FindPropTemplate(nullptr), nullptr);
}

}  // namespace

namespace {

// Counts by walking the list, so a test can compare before and after to see whether a prop joined
// the zone.
int Members(world::Zone* zone) {
  int n = 0;
  core::ObjectList* list = zone->GetMemberList();
  for (core::NamedNode* m = list->FirstMember(); m; m = list->MemberAfter(m)) ++n;
  return n;
}

// A prop of a sized template builds its sprite on the set, and the outline
// follows the set's views, not the height of its pictures.
TEST_F(PropTest, TheSpritesShapeFollowsTheViewsOfItsSet) {
  struct Case {
    const char* name;
    int log2Height, views;
    int32_t shape;
  } cases[] = {{"one16", 4, 1, 1}, {"views16", 3, 16, 4}, {"views22", 4, 22, 0}, {"views26", 5, 26, 3}};
  for (const Case& c : cases) {
    auto* set = new render::SpriteSequenceTable();
    set->SetName(c.name);
    std::vector<render::Texture*> pictures;
    for (int v = 0; v < c.views; ++v) {
      // One picture per view, each with its size set before its row spans are allocated.
      auto* t = new render::SparseTexture();
      t->SetSize(3, c.log2Height);
      t->SetFrameDuration(100);
      t->AllocateRowSpans();
      pictures.push_back(t);
    }
    set->AddSequence(1, c.views, pictures, {-1});
    // Listed under its name and marked loaded, so the template's modelName finds this set in
    // memory and no file is needed.
    set->AttachToList(set->DefaultList());
    set->MarkLoaded();
    auto t = std::make_unique<game::PropTemplate>();
    t->size = Vec3(2, 2, 2);
    t->mass = 10.0f;
    t->hasModel = 1;
    t->modelName = c.name;
    game::PropNameEntry* entry = game::AddPropTemplate(c.name, std::move(t));
    ASSERT_NE(entry, nullptr) << c.name;
    Prop* p = Make(entry, Vec3(0, 0, 0));
    ASSERT_NE(p, nullptr) << c.name;
    world::Mesh* look = p->GetMesh(0);
    // The exact class is checked first because the static_cast on the next line has no check of
    // its own.
    ASSERT_TRUE(look && core::ClassRegistry::IsExactly(look, render::kSpriteObjectClassId)) << c.name;
    EXPECT_EQ(static_cast<render::SpriteObject*>(look)->ShapeType(), c.shape) << c.name;
    world::RemoveMember(zone_, p);
    delete p;
  }
}

TEST_F(PropTest, NoPropWithoutItsSpriteSetOrAZone) {
  auto t = std::make_unique<game::PropTemplate>();
  t->hasModel = 1;
  t->modelName = "nosuch";
  game::PropNameEntry* ghost = game::AddPropTemplate("ghost", std::move(t));
  ASSERT_NE(ghost, nullptr);
  // Taken before the failed creation, so a prop that joined the zone and was then dropped would
  // show up as a changed count.
  const int before = Members(zone_);
  EXPECT_EQ(Make(ghost, Vec3(0, 0, 0)), nullptr);
  EXPECT_EQ(Members(zone_), before) << "it never joined the zone";
  game::PropNameEntry* crate = Template("crate", 0, 0.0f, 0);
  EXPECT_EQ(game::CreateProp("crate", Vec3(0, 0, 0), 0, 0, 0, Vec3(0, 0, 1), 0.0f, nullptr), nullptr);
  EXPECT_EQ(game::CreatePropAtRest("crate", Vec3(0, 0, 0), 0, 0, 0, Vec3(0, 0, 1), 0.0f, nullptr), nullptr);
  EXPECT_EQ(game::CreateProp("no such template", Vec3(0, 0, 0), 0, 0, 0, Vec3(0, 0, 1), 0.0f, zone_), nullptr);
  // At rest by name: the point is the bottom.
  game::Prop* p = game::CreatePropAtRest("crate", Vec3(0, 0, 0), 0, 0, 0, Vec3(0, 0, 1), 0.0f, zone_);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->AtRest());
  // The box is 2 high, so with its bottom at z = 0 the centre lies at 1.
  EXPECT_NEAR(p->Position().z, crate->Template()->size.z * 0.5f, 1e-5f);
  EXPECT_EQ(Members(zone_), before + 1);
  world::RemoveMember(zone_, p);
  delete p;
}

}  // namespace
