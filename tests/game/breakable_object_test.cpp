// Breakable objects: damage to breaking, hits while broken, the condition
// variable, the replicated byte, showing again, saved state, and hostile
// stored forms (long texts, other materials, non-finite strengths).
// Point lists: saved and loaded again, old data without a name, counts.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/breakable_object.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/point_list.h"
#include "world/damage_info.h"
#include "world/mesh.h"

namespace {

using game::BreakableObject;

// Counts calls to the shatter function installed in SetUp. The window's mesh has two polygons and
// each call is handed one, so a single break adds 2.
int gShattered = 0;
// One entry for each message that reaches a Recorder, noting only whether a sender came with it.
// An empty list means that no link fired.
std::vector<std::string> gFired;

class Recorder : public core::PersistentObject {
 public:
  int32_t HandleMessage(int32_t, core::PersistentObject* sender, void*) override {
    gFired.push_back(sender ? "with sender" : "no sender");
    return 0;
  }
};

// Overrides target resolution so that the link ends at the object given to the constructor,
// whatever position or sender is passed. The pointer is not owned, so the target must outlive the
// link.
class FixedLink : public game::EventLink {
 public:
  explicit FixedLink(core::PersistentObject* t) : t_(t) { Entries() = {{2, 0.0f, 13}}; }
  void ResolveTarget(const core::Vec3*, core::PersistentObject*) override { SetTarget(t_); }

 private:
  core::PersistentObject* t_;
};

class BreakableTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    // The shatter function is shared by the whole program, so it is installed for each test and
    // taken out again in TearDown.
    game::SetShatterFunction([](int32_t, const world::Polygon*, const char*) { ++gShattered; });
    gShattered = 0;
    gFired.clear();
    mesh_ = std::make_unique<world::Mesh>();
    mesh_->AllocVertices(4);
    mesh_->AllocPolygons(2);
    // Two triangles over four vertices, sharing the edge between vertices 1 and 2. The expected
    // counts of 2 and 4 depend on there being exactly two.
    mesh_->SetTriangle(0, 0, 1, 2);
    mesh_->SetTriangle(1, 1, 2, 3);
  }
  void TearDown() override {
    game::SetShatterFunction(nullptr);
    // Variables such as "power" are reached by name and not held by the fixture, so a value left
    // behind could change the next test.
    game::DeleteAllGameVariables();
    MemoryFsTest::TearDown();
  }
  // Builds a whole window of strength 17 with one link to recorder_. A null condition stands for
  // no condition variable. The fixture keeps ownership of the mesh and the recorder, so a window
  // must be gone before the fixture is.
  std::unique_ptr<BreakableObject> MakeWindow(const char* condition) {
    auto b = std::make_unique<BreakableObject>();
    b->SetName("window");
    b->Configure(17.0f, condition, "glass", 3);
    b->SetMesh(mesh_.get());
    auto set = std::make_unique<game::EventLinkSet>();
    set->Links().push_back(std::make_unique<FixedLink>(&recorder_));
    b->SetLinks(std::move(set));
    return b;
  }
  // Sends one damage message and returns what the handler wrote as damage done. The field starts
  // at -1, so a result of -1 means the handler left it alone, which differs from a written 0.
  static float Hit(BreakableObject& b, float amount, core::PersistentObject* sender = nullptr) {
    world::DamageInfo info;
    info.damage = amount;
    info.damageDone = -1.0f;
    EXPECT_EQ(b.HandleMessage(world::kMessageDamage, sender, &info), 0);
    return info.damageDone;
  }

  std::unique_ptr<world::Mesh> mesh_;
  Recorder recorder_;
  Recorder sender_;
};

// Damage done is capped by the strength left: 17 - 10 leaves 7, so the second hit of 10 reports 7.
TEST_F(BreakableTest, TwoHitsBreakIt) {
  auto w = MakeWindow(nullptr);
  EXPECT_EQ(Hit(*w, 10.0f), 10.0f);
  EXPECT_EQ(w->Strength(), 7.0f);
  EXPECT_FALSE(w->Broken());
  EXPECT_EQ(Hit(*w, 10.0f, &sender_), 7.0f);
  EXPECT_TRUE(w->Broken());
  EXPECT_FALSE(w->IsVisible());
  // One entry after two hits: the links fire on the break and not on the first hit, and the sender
  // of the breaking hit is passed on to them.
  EXPECT_EQ(gFired, std::vector<std::string>{"with sender"});
  EXPECT_EQ(gShattered, 2);
  // A hit while broken reports nothing done and throws nothing more.
  EXPECT_EQ(Hit(*w, 5.0f), -1.0f);
  EXPECT_EQ(gShattered, 2);
  // A damage message without damage data must be accepted while the window is broken.
  EXPECT_EQ(w->HandleMessage(world::kMessageDamage, nullptr, nullptr), 0);
  // Shown again: whole, at full strength.
  EXPECT_EQ(w->HandleMessage(20, nullptr, nullptr), 0);
  EXPECT_FALSE(w->Broken());
  EXPECT_TRUE(w->IsVisible());
  EXPECT_EQ(w->Strength(), 17.0f);
}

// While the variable is 0 a hit of 30 is dropped, not stored up: strength stays 17 and nothing is
// reported as done.
TEST_F(BreakableTest, TheConditionVariableHoldsDamageBack) {
  auto w = MakeWindow("power");
  game::GetGameVariable("power")->SetValue(0);
  EXPECT_EQ(Hit(*w, 30.0f), -1.0f);
  EXPECT_FALSE(w->Broken());
  EXPECT_EQ(w->Strength(), 17.0f);
  // The window already exists when the value changes, so this passes only if the variable is
  // looked at on each hit.
  game::GetGameVariable("power")->SetValue(1);
  Hit(*w, 30.0f);
  EXPECT_TRUE(w->Broken());
}

// Any byte other than 0 means broken, and pieces are thrown only on the change from whole to
// broken. The steps share one window, so their order matters: 1 throws 2 pieces, the next 1, 7 and
// 255 add none, 0 makes it whole in silence, and the last 1 brings the count to 4.
TEST_F(BreakableTest, TheReplicatedByte) {
  auto w = MakeWindow(nullptr);
  struct Step {
    uint8_t byte;
    bool broken;
    int shattered;
  } steps[] = {{1, true, 2}, {1, true, 2}, {7, true, 2}, {255, true, 2}, {0, false, 2}, {1, true, 4}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.byte));
    EXPECT_EQ(w->UnpackUpdate(&s.byte), 1);
    EXPECT_EQ(w->Broken(), s.broken);
    EXPECT_EQ(gShattered, s.shattered);
    // Starts at a value that is never expected, so a byte left unwritten shows up. Packing gives
    // plain 0 or 1, so a received 7 goes out as 1.
    uint8_t out = 9;
    EXPECT_EQ(w->PackUpdate(&out), 1);
    EXPECT_EQ(out, s.broken ? 1 : 0);
  }
}

TEST_F(BreakableTest, SavedState) {
  auto w = MakeWindow(nullptr);
  Hit(*w, 5.0f);
  auto broken = MakeWindow(nullptr);
  Hit(*broken, 50.0f);
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("parts.sav"));
    w->WriteState(out);
    broken->WriteState(out);
    ASSERT_TRUE(out.CloseWrite());
  }
  // Fresh windows start visible at strength 17, so the 12 (17 - 5) and the hidden, broken state
  // can only come from the stream.
  auto a = MakeWindow(nullptr);
  auto b = MakeWindow(nullptr);
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("parts.sav"));
  // The two states follow each other in the file, so they must be read in the order they were
  // written.
  a->ReadState(in);
  b->ReadState(in);
  EXPECT_EQ(a->Strength(), 12.0f);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_TRUE(b->Broken());
  EXPECT_FALSE(b->IsVisible());
}

// Each refused row is built around one bad field. For the material, 17 loads while 18 and -1 are
// refused, which pins the upper and lower ends of the range.
TEST_F(BreakableTest, StoredFormsAndRefusals) {
  struct Case {
    const char* name;
    const char* condition;
    const char* texture;
    int32_t material;
    float strength;
    bool loads;
  } cases[] = {
      {"plain", "power", "glass", 17, 25.0f, true},
      {"condition of 9 characters", "123456789", "glass", 0, 25.0f, false},
      {"texture of 9 characters", "", "abcdefghi", 0, 25.0f, false},
      {"material 18", "", "", 18, 25.0f, false},
      {"material -1", "", "", -1, 25.0f, false},
      {"strength not finite", "", "", 0, std::numeric_limits<float>::infinity(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BreakableObject w;
    w.SetName("pane");
    {
      core::Stream out;
      ASSERT_TRUE(out.OpenWrite("pane.brk"));
      // The frame and the placed-object part, then fields of our own.
      out.WriteObjectNumber();
      // The record is put together by hand so that values a loader should refuse can reach the
      // file.
      out.WriteInt(game::kBreakableObjectClassId);
      // The qualified call runs the base class part alone. A virtual call would go to the most
      // derived Save, and the fields below must be written here instead.
      w.world::PlacedObject::Save(out);
      out.WriteInt(0);  // no links
      out.WriteFloat(c.strength);
      // Both strength fields get the same value, so this test cannot tell whether a reader swaps
      // them.
      out.WriteFloat(c.strength);
      out.WriteString(c.condition);
      out.WriteString(c.texture);
      out.WriteInt(c.material);
      ASSERT_TRUE(out.CloseWrite());
    }
    core::Stream in;
    ASSERT_TRUE(in.OpenRead("pane.brk"));
    BreakableObject* read = nullptr;
    // All three conditions count: a refused load may still hand back an object, with only the
    // stream's failure flag telling.
    const bool ok = in.ReadObjectAs(&read) && read && !in.Failed();
    // Takes the object over before any check, so it is deleted even when the load was refused.
    std::unique_ptr<BreakableObject> owned(read);
    EXPECT_EQ(ok, c.loads);
    if (ok) {
      EXPECT_EQ(read->Condition(), c.condition);
      EXPECT_EQ(read->DebrisTexture(), c.texture);
      EXPECT_EQ(read->DebrisMaterial(), c.material);
      EXPECT_EQ(read->Strength(), c.strength);
    }
  }
}

class PointListTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
  }
};

TEST_F(PointListTest, SavedAndLoadedAgain) {
  game::PointList list;
  list.SetListName("patrol");
  // The x values 0 to 2 and the handle indexes 10 to 12 differ per entry, so a changed order or a
  // mixed-up pair is noticed.
  for (int i = 0; i < 3; ++i) list.Add(core::Vec3(i * 1.0f, 2.0f, 3.0f), new world::ObjectHandle(10 + i));
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("points.pls"));
    ASSERT_TRUE(out.WriteObject(&list));
    ASSERT_TRUE(out.CloseWrite());
  }
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("points.pls"));
  game::PointList* read = nullptr;
  ASSERT_TRUE(in.ReadObjectAs(&read));
  std::unique_ptr<game::PointList> owned(read);
  EXPECT_EQ(read->ListName(), "patrol");
  ASSERT_EQ(read->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read->Point(i).x, i * 1.0f);
    // The cast checks that the reference came back as its own class and not merely as some object.
    auto* handle = dynamic_cast<world::ObjectHandle*>(read->Reference(i));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Index(), 10 + i);
  }
  // Written again, the list gives the same bytes: the ids are recomputed
  // the same way on each writing.
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("again.pls"));
    ASSERT_TRUE(out.WriteObject(read));
    ASSERT_TRUE(out.CloseWrite());
  }
  EXPECT_EQ(FileBytes("again.pls"), FileBytes("points.pls"));
}

// A negative count loads as an empty list, while a count larger than the data can fill is refused.
// No entries are ever written here, so even a count of 2 runs past the end.
TEST_F(PointListTest, OldDataHasNoNameAndCountsAreChecked) {
  struct Case {
    const char* name;
    int version;
    int32_t count;
    bool loads;
    int32_t entries;
  } cases[] = {
      {"version 53", 53, 0, true, 0},       {"count 0", 93, 0, true, 0},
      {"negative count", 93, -5, true, 0},  {"huge count", 93, 1 << 30, false, 0},
      {"count past the data", 93, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::Bytes b = testutil::Header(c.version);
    testutil::AppendInt(b, 0);  // object number
    if (c.version < 60) {
      // Before version 60 the class is given as text with its length in front: nine letters and
      // the closing zero byte make 10. Later versions carry a number instead.
      testutil::AppendInt(b, 10);
      testutil::AppendText(b, "PointList\0", 10);
    } else {
      testutil::AppendInt(b, game::kPointListClassId);
    }
    // The name field begins with version 54. Version 53 therefore goes through both old forms, and
    // its count follows the class directly.
    if (c.version >= 54) testutil::AppendInt(b, 0);  // no name
    testutil::AppendInt(b, c.count);
    fs.PutFile("old.pls", b);
    core::Stream in;
    ASSERT_TRUE(in.OpenRead("old.pls"));
    game::PointList* read = nullptr;
    const bool ok = in.ReadObjectAs(&read) && read && !in.Failed();
    std::unique_ptr<game::PointList> owned(read);
    EXPECT_EQ(ok, c.loads);
    if (ok) {
      EXPECT_FALSE(read->HasName());
      EXPECT_EQ(read->Count(), c.entries);
    }
  }
}

}  // namespace
