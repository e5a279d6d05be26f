// Doors: the request table in every state, locked and not; the auto-close
// timeline with its sounds, links and filing; a locked half-open door; the
// exact last step; the network bytes; the saved state; hostile stored forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_senders.h"
#include "game/door.h"
#include "game/event_link.h"
#include "world/class_ids.h"

namespace {

using game::DoorState;

// Builds linear doors in memory, drives them with messages, timed updates, network bytes and
// stored streams, and checks state, position and side effects. The side effects meet in one shared
// text log: link targets add their name and message number, and the sound and message services add
// their own words. Tests read the log through Calls(), which also empties it, so each expectation
// covers just what happened since the previous read. The later tests assemble a stored door byte
// by byte for a chosen format version, then read it back whole, patched or cut short.
std::vector<std::string> gCalls;

// Stands at the receiving end of a door's links and returns 0 for whatever message arrives. A log
// entry such as "opening:13" is the recorder's name joined to the message number.
class LinkRecorder : public core::PersistentObject {
 public:
  explicit LinkRecorder(std::string name) : name_(std::move(name)) {}
  int32_t HandleMessage(int32_t message, core::PersistentObject*, void*) override {
    gCalls.push_back(name_ + ":" + std::to_string(message));
    return 0;
  }

 private:
  std::string name_;
};

// A link whose target is given in the constructor. The 13 in its single entry is the message the
// recorder receives, which is why the expected logs read "opened:13" or "closing:13".
class FixedLink : public game::EventLink {
 public:
  explicit FixedLink(core::PersistentObject* t) : t_(t) { Entries() = {{2, 0.0f, 13}}; }
  // Ignores both arguments and sets the stored target, so firing a link needs no named object to
  // be found.
  void ResolveTarget(const core::Vec3*, core::PersistentObject*) override { SetTarget(t_); }

 private:
  // Not owned: it points at one of the fixture's recorders, so a door must be destroyed before the
  // fixture that made it.
  core::PersistentObject* t_;
};

class DoorTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::LinkServices s;
    s.playSoundAt = [](int32_t id, const core::Vec3&) { gCalls.push_back("sound" + std::to_string(id)); };
    s.showMessage = [](core::PersistentObject*, const char* t, int32_t) { gCalls.push_back(std::string("show:") + t); };
    game::SetLinkServices(s);
    // The log is a global and outlives each test, so entries left by the previous one have to go
    // before the first expectation.
    gCalls.clear();
  }
  void TearDown() override {
    // The services are set through a free function and not held by the fixture, so the recording
    // ones are taken out here before later tests run.
    game::ResetLinkServices();
    MemoryFsTest::TearDown();
  }
  // A door from 0 to 10 along x at 5 units per second, sounds 1-4, links
  // that record which set fired.
  std::unique_ptr<game::LinearDoor> MakeDoor(DoorState state, bool autoClose, bool locked) {
    auto door = std::make_unique<game::LinearDoor>();
    door->SetName("gate");
    door->SetTravel({0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 5.0f);
    door->Configure(3.0f, autoClose, locked, state);
    // Sound ids and link sets share one order: opened, closed, opening, closing. Set 0 goes with
    // sound 1 and set 3 with sound 4, so an opening door logs "opening:13 sound3".
    door->SetSounds(1, 2, 3, 4);
    const char* names[] = {"opened", "closed", "opening", "closing"};
    for (int i = 0; i < 4; ++i) {
      auto set = std::make_unique<game::EventLinkSet>();
      set->Links().push_back(std::make_unique<FixedLink>(&recorders_[i]));
      door->SetLinks(i, std::move(set));
      (void)names;
    }
    // An open or waiting door has to stand at the open end. In the other states the door keeps its
    // starting place at 0, even when the state is kOpening or kClosing.
    if (state == DoorState::kOpen || state == DoorState::kWaiting) door->SetPosition({10.0f, 0.0f, 0.0f});
    return door;
  }
  // Joins the entries with single spaces and clears the log. A second call straight after returns
  // an empty string, and a bare call throws away entries a test does not care about.
  static std::string Calls() {
    std::string out;
    for (const auto& c : gCalls) out += (out.empty() ? "" : " ") + c;
    gCalls.clear();
    return out;
  }

  // The order must match the link set indexes used in MakeDoor, because a set is tied to its
  // recorder by index alone.
  LinkRecorder recorders_[4] = {LinkRecorder("opened"), LinkRecorder("closed"), LinkRecorder("opening"),
                                LinkRecorder("closing")};
  testgame::FakePlayer player;
};

// Message 2 toggles, 3 opens and 4 closes. A result of 0 means the request was handled, even where
// a waiting door ignores a toggle, 2 means a locked door refused it, and 3 means the message is
// unknown to the door. Links fire before the sound, so swapping the two would break the expected
// strings.
TEST_F(DoorTest, RequestTable) {
  const struct {
    DoorState state;
    int32_t message;
    DoorState after;
    // The log expected from the unlocked door. A request for the state the door already rests in
    // fires that state's links without a sound, as in "opened:13".
    const char* calls;
  } cases[] = {
      {DoorState::kOpen, 2, DoorState::kClosing, "closing:13 sound4"},
      {DoorState::kClosed, 2, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kOpening, 2, DoorState::kClosing, "closing:13 sound4"},
      {DoorState::kClosing, 2, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kWaiting, 2, DoorState::kWaiting, ""},
      {DoorState::kOpen, 3, DoorState::kOpen, "opened:13"},
      {DoorState::kClosed, 3, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kOpening, 3, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kClosing, 3, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kWaiting, 3, DoorState::kOpening, "opening:13 sound3"},
      {DoorState::kOpen, 4, DoorState::kClosing, "closing:13 sound4"},
      {DoorState::kClosed, 4, DoorState::kClosed, "closed:13"},
      {DoorState::kOpening, 4, DoorState::kClosing, "closing:13 sound4"},
      {DoorState::kClosing, 4, DoorState::kClosing, "closing:13 sound4"},
      {DoorState::kWaiting, 4, DoorState::kClosing, "closing:13 sound4"},
  };
  for (const auto& c : cases) {
    auto door = MakeDoor(c.state, false, false);
    EXPECT_EQ(door->HandleMessage(c.message, nullptr, nullptr), 0);
    EXPECT_EQ(door->State(), c.after) << static_cast<int>(c.state) << " message " << c.message;
    EXPECT_EQ(Calls(), c.calls) << static_cast<int>(c.state) << " message " << c.message;
    // The same request sent to a locked door by a player: the state stays as it was and no link or
    // sound fires. Only the open request shows the locked text; a toggle or a close is refused
    // silently.
    auto locked = MakeDoor(c.state, false, true);
    EXPECT_EQ(locked->HandleMessage(c.message, &player, nullptr), 2);
    EXPECT_EQ(locked->State(), c.state);
    EXPECT_EQ(Calls(), c.message == 3 ? std::string("show:") + game::kDoorLockedText : "");
  }
  auto door = MakeDoor(DoorState::kClosed, false, true);
  EXPECT_EQ(door->HandleMessage(6, nullptr, nullptr), 0);
  EXPECT_FALSE(door->Locked());
  // Sent twice to show that message 5 sets the lock rather than flipping it; a flip would leave
  // the door unlocked here.
  EXPECT_EQ(door->HandleMessage(5, nullptr, nullptr), 0);
  EXPECT_EQ(door->HandleMessage(5, nullptr, nullptr), 0);
  EXPECT_TRUE(door->Locked());
  EXPECT_EQ(door->HandleMessage(19, nullptr, nullptr), 0);
  EXPECT_FALSE(door->IsVisible());
  EXPECT_EQ(door->HandleMessage(42, nullptr, nullptr), 3);
}

// The travel is 10 units at 5 per second, so each way takes two updates of one second, with a
// three second wait between them. GetState() gives 2 while the door is filed as moving and 1 while
// it is filed as static.
TEST_F(DoorTest, AutoCloseTimeline) {
  auto door = MakeDoor(DoorState::kClosed, true, false);
  door->Update(0, 0.1f);
  EXPECT_EQ(door->GetState(), 1);  // at rest: filed as static
  door->HandleMessage(2, nullptr, nullptr);
  EXPECT_EQ(Calls(), "opening:13 sound3");
  door->Update(0, 1.0f);
  EXPECT_EQ(door->GetState(), 2);
  EXPECT_FLOAT_EQ(door->Position().x, 5.0f);
  door->Update(0, 1.0f);
  EXPECT_EQ(door->Position().x, 10.0f);
  EXPECT_EQ(door->State(), DoorState::kWaiting);
  EXPECT_EQ(Calls(), "opened:13 sound1");
  // The update that arrives leaves the timer at its full 3 seconds. The three updates that follow
  // use them up, and the third starts the closing move.
  EXPECT_FLOAT_EQ(door->WaitTimer(), 3.0f);
  door->Update(0, 1.0f);
  EXPECT_EQ(door->GetState(), 1);  // waiting: static
  // The toggle must not disturb the countdown either: the door still starts to close on the third
  // second of waiting.
  EXPECT_EQ(door->HandleMessage(2, nullptr, nullptr), 0);  // waiting ignores a toggle
  EXPECT_EQ(door->State(), DoorState::kWaiting);
  door->Update(0, 1.0f);
  EXPECT_EQ(Calls(), "");
  door->Update(0, 1.0f);
  EXPECT_EQ(door->State(), DoorState::kClosing);
  EXPECT_EQ(door->GetState(), 2);
  EXPECT_EQ(Calls(), "closing:13 sound4");
  door->Update(0, 1.0f);
  door->Update(0, 1.0f);
  EXPECT_EQ(door->State(), DoorState::kClosed);
  EXPECT_EQ(door->Position().x, 0.0f);
  EXPECT_EQ(Calls(), "closed:13 sound2");
}

// The door already stands at the open point, so the opening move has no distance left and even a
// 0.01 second update completes it. Arriving again fires the opened links and sound once more and
// refills the timer to 3.
TEST_F(DoorTest, OpenRequestWhileWaitingRestartsTheWait) {
  auto door = MakeDoor(DoorState::kWaiting, true, false);
  EXPECT_EQ(door->HandleMessage(3, nullptr, nullptr), 0);
  EXPECT_EQ(door->State(), DoorState::kOpening);
  // Drops the entries of the opening request, so the last check sees the arrival alone.
  Calls();
  door->Update(0, 0.01f);
  EXPECT_EQ(door->State(), DoorState::kWaiting);
  EXPECT_FLOAT_EQ(door->WaitTimer(), 3.0f);
  EXPECT_EQ(Calls(), "opened:13 sound1");
}

// A lock set in mid-travel freezes the door without changing its state. It stops at 5 after one
// second, stays there through ten locked updates, and once unlocked covers the remaining 5 units
// in one more second.
TEST_F(DoorTest, LockedHalfOpenDoorHolds) {
  auto door = MakeDoor(DoorState::kClosed, true, false);
  door->HandleMessage(3, nullptr, nullptr);
  door->Update(0, 1.0f);
  door->HandleMessage(5, nullptr, nullptr);
  for (int i = 0; i < 10; ++i) door->Update(0, 1.0f);
  EXPECT_FLOAT_EQ(door->Position().x, 5.0f);
  EXPECT_EQ(door->State(), DoorState::kOpening);
  door->HandleMessage(6, nullptr, nullptr);
  door->Update(0, 1.0f);
  EXPECT_EQ(door->State(), DoorState::kWaiting);
}

TEST_F(DoorTest, LastStepEndsExactlyOnTheGoal) {
  auto door = MakeDoor(DoorState::kClosed, false, false);
  // The travel is about 10.005 units long. Three steps of 3 reach 9 and the fourth would
  // overshoot, so it has to end on the goal itself. The comparisons below are exact, and summed
  // steps towards 0.1 and 0.3 could miss by a rounding error.
  door->SetTravel({0.0f, 0.0f, 0.0f}, {10.0f, 0.1f, 0.3f}, 3.0f);
  door->HandleMessage(3, nullptr, nullptr);
  for (int i = 0; i < 4; ++i) door->Update(0, 1.0f);
  EXPECT_EQ(door->State(), DoorState::kOpen);
  EXPECT_EQ(door->Position().x, 10.0f);
  EXPECT_EQ(door->Position().y, 0.1f);
  EXPECT_EQ(door->Position().z, 0.3f);
}

// At the usual speed of 5 an update of 0.01 seconds would move the door just 0.05 units. A zero
// speed would never arrive and a negative one would move away, so both count as arriving at once.
TEST_F(DoorTest, NonPositiveSpeedArrivesInOneStep) {
  for (float speed : {0.0f, -2.0f}) {
    auto door = MakeDoor(DoorState::kClosed, false, false);
    door->SetTravel({0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, speed);
    door->HandleMessage(3, nullptr, nullptr);
    door->Update(0, 0.01f);
    EXPECT_EQ(door->State(), DoorState::kOpen) << speed;
    EXPECT_EQ(door->Position().x, 10.0f);
  }
}

TEST_F(DoorTest, NetworkBytesFromHostToClient) {
  auto host = MakeDoor(DoorState::kClosed, false, false);
  auto client = MakeDoor(DoorState::kClosed, false, false);
  uint8_t bytes[2];
  const struct {
    float x;
    uint8_t travel;
  } cases[] = {{0.0f, 0}, {5.0f, 127}, {10.0f, 255}, {2.5f, 63}};
  for (const auto& c : cases) {
    host->SetPosition({c.x, 0.0f, 0.0f});
    ASSERT_EQ(host->PackUpdate(bytes), 2);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], c.travel) << c.x;
  }
  // Opened on the host, the client's copy follows frame by frame.
  host->SetPosition({0.0f, 0.0f, 0.0f});
  host->HandleMessage(3, nullptr, nullptr);
  // Two updates complete the travel; the third sends the bytes of a door already at rest.
  for (int frame = 0; frame < 3; ++frame) {
    host->Update(0, 1.0f);
    host->PackUpdate(bytes);
    EXPECT_EQ(client->UnpackUpdate(bytes), 2);
    // Cutting off the fraction loses less than one step of the byte, which is 10 / 255 or about
    // 0.039 units.
    EXPECT_NEAR(client->Position().x, host->Position().x, 10.0f / 255.0f);
  }
  EXPECT_EQ(client->Position().x, 10.0f);  // 255 lands exactly on the open point
  host->Hide();
  host->PackUpdate(bytes);
  client->UnpackUpdate(bytes);
  EXPECT_FALSE(client->IsVisible());

  auto still = MakeDoor(DoorState::kClosed, false, false);
  // With both ends on the same point there is no length to divide by, and the travel byte is 0.
  still->SetTravel({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);  // span 0
  still->PackUpdate(bytes);
  EXPECT_EQ(bytes[1], 0);
  // The door is 50 units from the closed point on a travel only 1 long, and the byte stays at its
  // top value of 255 instead of wrapping round.
  still->SetPosition({-50.0f, 0.0f, 0.0f});
  still->SetTravel({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1.0f);  // far beyond the open point
  still->PackUpdate(bytes);
  EXPECT_EQ(bytes[1], 255);
}

TEST_F(DoorTest, SavedStateRoundTripAndRefusal) {
  auto door = MakeDoor(DoorState::kClosed, true, false);
  door->SetPosition({4.0f, 0.0f, 0.0f});
  // Puts the door in a locked, opening state directly, with no request or update. Each value saved
  // here differs from those of the fresh copy below, so a field that was not restored would show.
  door->Configure(3.0f, true, true, DoorState::kOpening);
  door->Hide();
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/state.bin"));
    door->WriteState(s);
    ASSERT_TRUE(s.CloseWrite());
  }
  auto copy = MakeDoor(DoorState::kClosed, true, false);
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/state.bin"));
    copy->ReadState(s);
  }
  EXPECT_EQ(copy->Position().x, 4.0f);
  EXPECT_EQ(copy->State(), DoorState::kOpening);
  EXPECT_TRUE(copy->Locked());
  EXPECT_FALSE(copy->IsVisible());
  // A state byte outside 0..4 is refused whole.
  testutil::Bytes bytes = FileBytes("/state.bin");
  // Offset 20 holds the state byte, and 9 is no door state. The rest of the file stays valid, so
  // the position still being 0 and not 4 shows that nothing was applied before the refusal.
  bytes[8 + 12] = 9;
  fs.PutFile("/bad.bin", bytes);
  auto other = MakeDoor(DoorState::kClosed, true, false);
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/bad.bin"));
  other->ReadState(s);
  EXPECT_EQ(other->State(), DoorState::kClosed);
  EXPECT_EQ(other->Position().x, 0.0f);
  EXPECT_TRUE(Logged("saved state refused"));
}

}  // namespace

namespace {

using testutil::AppendInt;
using testutil::Bytes;

// Copies the bits unchanged into an integer, so a float is stored in the same byte order as the
// integers around it.
void AppendFloat(Bytes& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  AppendInt(b, static_cast<int32_t>(u));
}
void AppendVec(Bytes& b, const core::Vec3& v) {
  AppendFloat(b, v.x);
  AppendFloat(b, v.y);
  AppendFloat(b, v.z);
}
// A stream string: its length padded to an even count, then the bytes.
void AppendString(Bytes& b, const char* text) {
  const size_t n = std::strlen(text);
  // An odd length grows by one: "MovableMesh" has 11 characters and is stored as length 12 with a
  // zero byte after the text, while "lift" stays at 4.
  const size_t padded = n + (n & 1);
  AppendInt(b, static_cast<int32_t>(padded));
  testutil::AppendText(b, text, n);
  if (padded > n) b.push_back(0);
}
// An object frame's number and class: the class name before version 60.
void AppendFrame(Bytes& b, int version, const char* name, int id) {
  AppendInt(b, 0);
  if (version < 60) {
    AppendString(b, name);
  } else {
    AppendInt(b, id);
  }
}

constexpr int32_t kMarker = 0x5eed;
constexpr float kSpeed = 4.0f;
// The centre of the mesh box in DoorOfVersion, whose corners are (4, 4, 0) and (6, 6, 2). The
// three have to change together.
const core::Vec3 kPivot(5.0f, 5.0f, 1.0f);

// A linear door as each version stores it: closed at the origin, open 3 up,
// sounds 5-8, no link sets or boxes, its mesh a movable box around kPivot;
// a marker follows the door.
Bytes DoorOfVersion(int version, int32_t alwaysMoving) {
  // The fields carry no tags, so their order and each version condition here must agree with the
  // door's reader; one word too many or too few shifts everything after it.
  // HostileStoredFormsAreRefused also finds its fields by counting words back from the end, so a
  // change to the tail of version 93 moves those offsets too.
  Bytes b = testutil::Header(version);
  AppendFrame(b, version, "LinearDoor", game::kLinearDoorClassId);
  AppendString(b, "lift");
  const bool old = version < 5;
  AppendInt(b, old ? 0 : 1);  // points (before 5 the position point is not stored)
  AppendInt(b, 3);            // extra points
  AppendInt(b, old ? 0 : 3);  // directions
  AppendInt(b, 1);            // meshes
  if (!old) {
    AppendVec(b, core::Vec3(0, 0, 0));
    AppendVec(b, core::Vec3(0, 0, 0));
  }
  // The last of the three is the open point, 3 units above the closed one.
  const core::Vec3 extra[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 3}};
  for (const auto& e : extra) AppendVec(b, e);
  if (!old) {
    const core::Vec3 axes[3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (const auto& a : axes) {
      AppendVec(b, a);
      AppendVec(b, a);
    }
  }
  AppendInt(b, 0);  // no animation player
  AppendFrame(b, version, "MovableMesh", world::kMovableMeshClassId);
  AppendInt(b, 0);  // no name
  const core::Vec3 corners[2] = {{4, 4, 0}, {6, 6, 2}};
  AppendInt(b, 2);
  for (const auto& c : corners) AppendVec(b, c);
  AppendInt(b, 0);  // polygons
  if (version >= 47) AppendInt(b, 0);
  for (const auto& c : corners) AppendVec(b, c);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) AppendFloat(b, r == c ? 1.0f : 0.0f);
  }
  if (version >= 5) {
    for (int i = 0; i < 3; ++i) AppendFloat(b, 0.0f);
    AppendVec(b, core::Vec3(0, 0, 0));
  }
  if (!old) {
    for (int i = 0; i < 3; ++i) AppendFloat(b, 0.0f);  // pitch, roll, yaw
    AppendVec(b, core::Vec3(0, 0, 0));
  }
  // Stored from version 61 on. An older door has no such word and is filed as static when at rest.
  if (version > 60) AppendInt(b, alwaysMoving);
  AppendFloat(b, 0.0f);
  AppendFloat(b, 0.0f);
  AppendFloat(b, 2.0f);  // wait time
  AppendFloat(b, 0.0f);  // wait timer
  AppendInt(b, 1);       // closed
  AppendInt(b, 0);       // not locked
  AppendInt(b, 0);
  AppendInt(b, 0);  // no auto close
  if (version > 2) {
    // In the order opened, closed, opening, closing, so a request to open plays sound 7. The four
    // zeros after them stand for absent link sets.
    for (int32_t id : {5, 6, 7, 8}) AppendInt(b, id);
    for (int i = 0; i < 4; ++i) AppendInt(b, 0);
  }
  // A word that only versions 20 to 22 carry. A reader that failed to skip it would take its bits
  // for the speed, and the marker would no longer line up.
  if (version >= 20 && version <= 22) AppendInt(b, 777);
  AppendFloat(b, kSpeed);
  if (version > 22) AppendInt(b, 0);  // no boxes
  AppendInt(b, kMarker);
  return b;
}

// The versions stand on both sides of the points where the format changes: 2 and 3, 6 and 7, 19
// and 20, 22 and 23, 59 and 60, 60 and 61. A condition in the reader that is off by one version
// fails at one of these pairs.
TEST_F(DoorTest, StoredFormsOfEachVersion) {
  struct Case {
    int version;
    bool recentred;     // before 7 the travel is moved onto the mesh's pivot
    bool sounds;        // from version 3
    int32_t alwaysMoving;  // read from version 61
  } cases[] = {
      {2, true, false, 0},  {3, true, true, 0},   {6, true, true, 0},   {7, false, true, 0},
      {19, false, true, 0}, {20, false, true, 0}, {22, false, true, 0}, {23, false, true, 0},
      {59, false, true, 0}, {60, false, true, 0}, {61, false, true, 1}, {93, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    fs.PutFile("/door.bin", DoorOfVersion(c.version, c.alwaysMoving));
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/door.bin"));
    game::LinearDoor* read = nullptr;
    ASSERT_TRUE(s.ReadObjectAs(&read));
    std::unique_ptr<game::LinearDoor> door(read);
    ASSERT_NE(door, nullptr);
    int32_t marker = 0;
    ASSERT_TRUE(s.ReadInt(&marker));
    EXPECT_EQ(marker, kMarker) << "every field of the version read, nothing more";
    EXPECT_EQ(door->List(), nullptr) << "a door joins no list of its own";
    // Before version 7 the stored origin becomes (5, 5, 1), and the open point moves with it from
    // height 3 to height 4. The door's own position has to follow as well.
    const core::Vec3 closed = c.recentred ? kPivot : core::Vec3(0, 0, 0);
    EXPECT_EQ(door->ClosedPoint().x, closed.x);
    EXPECT_EQ(door->ClosedPoint().z, closed.z);
    EXPECT_EQ(door->OpenPoint().z, closed.z + 3.0f);
    EXPECT_EQ(door->Position().x, closed.x);
    door->Update(0, 0.1f);
    EXPECT_EQ(door->GetState(), c.alwaysMoving ? 2 : 1) << "filed as static at rest unless always moving";
    gCalls.clear();
    EXPECT_EQ(door->HandleMessage(game::kDoorOpen, nullptr, nullptr), 0);
    EXPECT_EQ(Calls(), c.sounds ? "sound7" : "");
    door->Update(0, 0.5f);
    // Half a second at speed 4 raises the door 2 units, short of the 3 unit travel, so the speed
    // is checked before the open point can stop the door.
    EXPECT_FLOAT_EQ(door->Position().z, closed.z + kSpeed * 0.5f);
  }
}

TEST_F(DoorTest, HostileStoredFormsAreRefused) {
  struct Case {
    const char* name;
    // Fourteen words back is the state: one for the boxes, one for the speed, eight for sounds and
    // link sets, then three ints that follow the state. The wait timer is the fifteenth and the
    // wait time the sixteenth.
    size_t offsetFromEnd;  // of the int32 patched, counted back from the marker
    uint32_t value;
  } cases[] = {
      // Back from the marker: box flag, speed, 8 sound and set words, the
      // four ints from the state on, then the wait timer and wait time.
      {"state 5", 4 * 14, 5},
      {"state -1", 4 * 14, 0xFFFFFFFFu},
      {"a NaN wait time", 4 * 16, 0x7FC00000u},
      {"an infinite wait timer", 4 * 15, 0x7F800000u},
      {"an infinite speed", 4 * 2, 0x7F800000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = DoorOfVersion(93, 0);
    // The extra 4 skips the marker itself, so the offset counts from where the marker begins. The
    // loop below writes the low byte first, as the stream stores its integers.
    const size_t at = b.size() - 4 - c.offsetFromEnd;
    for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(c.value >> (8 * k));
    fs.PutFile("/bad.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/bad.bin"));
    core::PersistentObject* object = nullptr;
    s.ReadObject(&object);
    // Takes whatever the read left behind, null or not, so nothing leaks. The verdict comes from
    // the stream's failure flag and not from the pointer.
    std::unique_ptr<core::PersistentObject> owned(object);
    EXPECT_TRUE(s.Failed());
  }
  {
    // Boxes of another class are dropped; the door loads without them.
    Bytes b = DoorOfVersion(93, 0);
    // Cuts off the last two words, the empty box flag and the marker. A flag of 1, an unnamed
    // NamedNode and a new marker take their place.
    b.resize(b.size() - 8);
    AppendInt(b, 1);
    AppendFrame(b, 93, "NamedNode", core::kClassIdNamedNode);
    AppendInt(b, 0);
    AppendInt(b, kMarker);
    fs.PutFile("/boxes.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/boxes.bin"));
    game::LinearDoor* read = nullptr;
    ASSERT_TRUE(s.ReadObjectAs(&read));
    std::unique_ptr<game::LinearDoor> door(read);
    int32_t marker = 0;
    ASSERT_TRUE(s.ReadInt(&marker));
    // Finding the marker shows that the unwanted object was read to its end before it was dropped,
    // so the stream is still in step.
    EXPECT_EQ(marker, kMarker);
    EXPECT_TRUE(Logged("dropped a NamedNode for boxes"));
  }
  // Without the two travel points, or without a mesh, the door is refused.
  for (int missing : {0, 1}) {
    game::LinearDoor door;
    door.SetName("short");
    door.AddPoints(1, nullptr);
    door.AddDirections(3, nullptr);
    const core::Vec3 origin(0, 0, 0);
    const core::Vec3* extra[1] = {&origin};
    door.AddExtraPoints(missing == 0 ? 1 : 3, missing == 0 ? extra : nullptr);
    if (missing == 0) door.AddMeshes(1, nullptr);
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite("/short.bin"));
      s.WriteObject(&door);
      // Writes the door's own fields in the order DoorOfVersion uses from the always-moving word
      // on, with acceptable values. The refusal then comes from the missing geometry and not from
      // a stream that ends early.
      s.WriteInt(0);
      for (int i = 0; i < 4; ++i) s.WriteFloat(0.0f);
      s.WriteInt(1);
      for (int i = 0; i < 3; ++i) s.WriteInt(0);
      for (int i = 0; i < 8; ++i) s.WriteInt(i < 4 ? -1 : 0);
      s.WriteFloat(1.0f);
      s.WriteInt(0);
      ASSERT_TRUE(s.CloseWrite());
    }
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/short.bin"));
    core::PersistentObject* object = nullptr;
    s.ReadObject(&object);
    std::unique_ptr<core::PersistentObject> owned(object);
    EXPECT_TRUE(s.Failed()) << missing;
    EXPECT_TRUE(Logged(missing == 0 ? "closed and open points" : "extra point or mesh")) << missing;
  }
}

}  // namespace
