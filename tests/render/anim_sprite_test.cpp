// Animation players over a small fixed sprite set (timelines of ticks), the
// ring tables of directional sprites, and the sprite's quad and orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/view.h"
#include "world/placed_object.h"

namespace {

using render::AnimPlayer;
using render::SpriteObject;

// Sequences of frames with given durations; every view of a frame is one
// picture 16 x 16 with its centre extents 4 up, 4 down, 2 left, 6 right.
class FakeSet : public render::SpriteSet {
 public:
  // Pictures are stored by sequence and frame only. The view count just feeds GetViewCount and the
  // range check in GetFrameImage, so a test can ask for many views without building a picture for
  // each.
  explicit FakeSet(std::vector<std::vector<int>> durations, int views = 1) : views_(views) {
    for (size_t s = 0; s < durations.size(); ++s) {
      pictures_.emplace_back();
      for (size_t f = 0; f < durations[s].size(); ++f) {
        auto t = std::make_unique<render::SparseTexture>();
        // The sizes are exponents of two: 4 and 4 give the 16 x 16 picture.
        t->SetSize(4, 4);
        t->SetFrameDuration(durations[s][f]);
        t->SetExtents(4, 6, 4, 2);
        pictures_.back().push_back(std::move(t));
      }
    }
  }
  int32_t GetSequenceCount() override { return static_cast<int32_t>(pictures_.size()); }
  int32_t GetFrameCount(int32_t s) override {
    return s >= 0 && s < GetSequenceCount() ? static_cast<int32_t>(pictures_[s].size()) : 0;
  }
  int32_t GetViewCount(int32_t) override { return views_; }
  // An index out of range gives null instead of reaching into the vectors. The view is checked but
  // does not choose the picture, so tests that care about the view must read it from the sprite,
  // not from the image.
  render::Texture* GetFrameImage(int32_t s, int32_t view, int32_t f) override {
    if (s < 0 || s >= GetSequenceCount() || f < 0 || f >= GetFrameCount(s) || view < 0 || view >= views_) return nullptr;
    return pictures_[s][f].get();
  }
  // The cue encodes where it came from: frame 2 of sequence 0 gives 2, frame 1 of sequence 1 gives
  // 101. A recorded list of cues therefore shows which frames were entered, and in what order.
  int32_t GetFrameSound(int32_t s, int32_t f) override { return s * 100 + f; }
  int32_t GetFrameHeight() override { return 16; }

 private:
  int views_;
  std::vector<std::vector<std::unique_ptr<render::SparseTexture>>> pictures_;
};

// Counts the end-of-pass messages and may answer 1 or switch the sequence.
class Owner : public world::PlacedObject {
 public:
  // Messages other than the end of a pass get 3 and are not counted. For the end of a pass the
  // count goes up first, then the optional switch runs, then the chosen answer is returned.
  int HandleMessage(int message, core::PersistentObject*, void*) override {
    if (message != render::kMsgAnimationPassEnded) return 3;
    ++passes;
    // This calls back into the player while its Update is still waiting for the answer, so Update
    // must cope with its sequence changing under it.
    if (switchTo >= 0 && player) player->Play(switchTo, 0, 0);
    return answer;
  }
  int passes = 0;
  int answer = 3;
  int switchTo = -1;
  AnimPlayer* player = nullptr;
};

// The sound hook is a plain function that carries no context, so the recorder writes to a global.
// The fixture empties it before a test and unhooks the recorder afterwards.
std::vector<int32_t> gSounds;
void RecordSound(int32_t cue, const core::Vec3&) { gSounds.push_back(cue); }

class AnimPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSounds.clear();
    render::SetFrameSoundPlayer(&RecordSound);
  }
  void TearDown() override { render::SetFrameSoundPlayer(nullptr); }
  // Sequence 0 lasts 100 ms over three frames, sequence 1 has one frame of 40 ms, and sequence 2
  // has two frames of no duration. Valid sequence numbers are thus 0 to 2.
  FakeSet set_{{{50, 30, 20}, {40}, {0, 0}}};
};

TEST_F(AnimPlayerTest, TicksStepLoopAndEndPassesOnATimeline) {
  Owner owner;
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.SetOwner(&owner);
  struct Row {
    int tick;
    int frame;
    int left;
    int passes;
  };
  // Frames last 50, 30, 20: a tick past several frames steps over them.
  const Row rows[] = {
      {10, 0, 40, 0}, {40, 1, 30, 0}, {29, 1, 1, 0}, {1, 2, 20, 0},
      {20, 0, 50, 1}, {100, 0, 50, 2}, {150, 1, 30, 3},
  };
  // The rows run on one player, so each starts where the last one ended. A frame whose time is
  // used up exactly is left at once: 40 ms left and a tick of 40 give frame 1 with its full 30.
  // The last tick of 150 takes one pass of 100, then the 50 of frame 0, and ends on frame 1 with
  // one more pass counted.
  for (const Row& r : rows) {
    p.Update(r.tick, 0.0f);
    EXPECT_EQ(p.GetFrame(), r.frame) << "after a tick of " << r.tick;
    EXPECT_EQ(p.FrameTimeLeft(), r.left) << "after a tick of " << r.tick;
    EXPECT_EQ(owner.passes, r.passes) << "after a tick of " << r.tick;
  }
}

TEST_F(AnimPlayerTest, DelaysSpeedsAndReversePlay) {
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  // The delay is given in seconds and the tick in milliseconds. The delay takes 30 of the 50, and
  // the 20 left over bring frame 0 from 50 down to 30.
  p.SetStartDelay(0.03f);
  p.Update(50, 0.0f);
  EXPECT_EQ(p.StartDelay(), 0);
  EXPECT_EQ(p.FrameTimeLeft(), 30) << "20 of the 50 ms go to the animation";

  AnimPlayer slow;
  slow.SetSpriteSet(&set_);
  slow.SetPlayDuration(5.0f);  // 100 ms of frames in 5 s: factor 0.02
  EXPECT_FLOAT_EQ(slow.SpeedFactor(), 0.02f);
  // The quotient used for 5 s would give 2 here, but the expected factor is about 0.999, so very
  // short durations do not follow it.
  slow.SetPlayDuration(0.05f);
  EXPECT_FLOAT_EQ(slow.SpeedFactor(), 100 * 0.00999001f);
  AnimPlayer tiny;
  tiny.SetSpriteSet(&set_);
  tiny.SetPlayDuration(100.0f);  // factor 0.001: 50 ms is still 1 ms
  // 50 ms times 0.001 is 0.05 ms, which would round to nothing and freeze the animation. The step
  // is held at 1 ms at least, so 50 becomes 49.
  tiny.Update(50, 0.0f);
  EXPECT_EQ(tiny.FrameTimeLeft(), 49);

  Owner owner;
  AnimPlayer back;
  back.SetSpriteSet(&set_);
  back.SetOwner(&owner);
  // The second argument asks for reverse play, which starts on the last frame. The ticks of 20, 30
  // and 50 then use up frames 2, 1 and 0 exactly, and the wrap back to frame 2 counts as one pass.
  back.Play(0, 1, 1);
  EXPECT_EQ(back.GetFrame(), 2);
  back.Update(20, 0.0f);
  EXPECT_EQ(back.GetFrame(), 1);
  back.Update(30, 0.0f);
  back.Update(50, 0.0f);
  EXPECT_EQ(back.GetFrame(), 2) << "below frame 0 wraps to the last";
  EXPECT_EQ(owner.passes, 1);
}

TEST_F(AnimPlayerTest, PlayStartAndSelectKeepWhatTheyShould) {
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.Update(10, 0.0f);
  p.SetPlayDuration(2.0f);
  // Playing what already plays is no restart: the 40 ms left after the tick of 10 stay. The speed
  // set through the play duration is dropped, though, and must be set again after Play.
  p.Play(0, 0, 1);
  EXPECT_EQ(p.FrameTimeLeft(), 40) << "the same sequence and direction keep the timer";
  EXPECT_EQ(p.SpeedFactor(), 0.0f);
  // The set has three sequences, so 3 is the first number past the end. All three calls must leave
  // the current sequence alone when given a bad one.
  for (int bad : {-1, 3, 99}) {
    p.Play(bad, 0, 1);
    p.StartSequence(bad);
    p.Select(bad, 0);
    EXPECT_EQ(p.GetSequence(), 0);
  }
  p.Select(0, 7);
  EXPECT_EQ(p.GetFrame(), 0) << "a frame past the sequence selects frame 0";
  // Frame 2 lasts only 20 ms, so a timer still at 40 shows that Select did not load the new
  // frame's duration.
  p.Select(0, 2);
  EXPECT_EQ(p.GetFrame(), 2);
  EXPECT_EQ(p.FrameTimeLeft(), 40) << "Select leaves the timer";
  // A second SetSpriteSet finds sequence 0 forward playing: only set, view,
  // frame and speed change.
  p.SetSpriteSet(&set_);
  EXPECT_EQ(p.GetFrame(), 0);
  EXPECT_EQ(p.FrameTimeLeft(), 40);
}

TEST_F(AnimPlayerTest, FrameSoundsPlayForEveryFrameStepped) {
  Owner owner;
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.SetOwner(&owner);
  // Anything recorded while the set was being attached is dropped, so the list holds only what the
  // tick plays.
  gSounds.clear();
  // One full pass enters frames 1 and 2 and then 0 again. The cue belongs to the frame entered,
  // not the one left, so the starting frame 0 is heard last. Muted, the same tick adds nothing.
  p.Update(100, 0.0f);
  EXPECT_EQ(gSounds, (std::vector<int32_t>{1, 2, 0}));
  p.SetMuted(1);
  p.Update(100, 0.0f);
  EXPECT_EQ(gSounds.size(), 3u);
}

TEST_F(AnimPlayerTest, AnOwnerThatAnswersOneOrSwitchesStopsTheTick) {
  Owner owner;
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.SetOwner(&owner);
  owner.answer = 1;
  // A tick of 1000 ms is worth ten passes of 100. Counting a single one shows that the rest of the
  // tick is thrown away.
  p.Update(1000, 0.0f);
  EXPECT_EQ(owner.passes, 1) << "an answer of 1 stops the tick at once";
  Owner switching;
  AnimPlayer q;
  q.SetSpriteSet(&set_);
  q.SetOwner(&switching);
  switching.player = &q;
  switching.switchTo = 1;
  q.Update(100, 0.0f);
  EXPECT_EQ(q.GetSequence(), 1);
}

TEST_F(AnimPlayerTest, FramesOfNoDurationStillLetATickEnd) {
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.Play(2, 0, 1);
  // Frames of 0 ms use up none of the tick, so a loop that only subtracted durations would never
  // finish. The test needs Update to return and to leave a positive time.
  p.Update(1000000, 0.0f);
  EXPECT_GT(p.FrameTimeLeft(), 0);
}

TEST_F(AnimPlayerTest, StateRecordsRoundTripAndBadOnesAreRefused) {
  AnimPlayer p;
  p.SetSpriteSet(&set_);
  p.Play(0, 1, 1);
  // Reverse play starts on frame 2 with 20 ms. A tick of 25 uses those and 5 of frame 1's 30, so
  // the record holds frame 1 with 25 left, values that a fresh player does not have.
  p.Update(25, 0.0f);
  uint8_t record[render::kAnimStateRecordSize];
  // WriteState keeps some bits of the buffer, so the buffer needs known contents first. With 0xF0
  // everywhere, the mask 0xFC hides the two flag bits that are written and shows the others
  // unchanged.
  for (uint8_t& b : record) b = 0xF0;
  p.WriteState(record);
  EXPECT_EQ(record[16] & 0xFC, 0xF0) << "bits 2-31 of the flags stay as the buffer held them";
  AnimPlayer q;
  q.SetSpriteSet(&set_);
  ASSERT_TRUE(q.ReadState(record));
  EXPECT_EQ(q.GetFrame(), p.GetFrame());
  EXPECT_EQ(q.FrameTimeLeft(), p.FrameTimeLeft());
  EXPECT_EQ(q.Reverse(), 1);
  struct Bad {
    int offset;
    uint8_t value;
  };
  // Every case spoils one byte of a record that was just accepted, so a refusal can only come from
  // that byte. A new player is used for each, and the value is cast to int because a uint8_t would
  // print as a character.
  for (Bad bad : {Bad{15, 9}, Bad{15, 0x80}, Bad{14, 3}, Bad{14, 0xFF}, Bad{13, 1}, Bad{12, 5}}) {
    uint8_t broken[render::kAnimStateRecordSize];
    std::copy(record, record + sizeof record, broken);
    broken[bad.offset] = bad.value;
    AnimPlayer r;
    r.SetSpriteSet(&set_);
    EXPECT_FALSE(r.ReadState(broken)) << "byte " << bad.offset << " = " << int(bad.value);
    EXPECT_EQ(r.GetSequence(), 0);
  }
}

// ---------------------------------------------------------------- rings

float Cos(float degrees) { return std::cos(degrees * 3.14159265358979f / 180.0f); }

TEST(RingTableTest, LookUpsByAzimuthWithBoundariesGoingFarther) {
  render::BuildSpriteShapeTables();
  struct Case {
    render::Ring ring;
    float azimuth;
    int view;
  };
  // The look-up takes a cosine, so it knows angles from 0 to 180 but not the side. Azimuths are
  // picked close to the switch points: the ring of 8 changes at 22.5, so 22 gives view 0 and 23
  // gives view 1. In the rings of 5 and 9, view 0 reaches past 100 degrees.
  const Case cases[] = {
      {render::Ring::kR4, 0, 0},       {render::Ring::kR4, 44, 0},      {render::Ring::kR4, 46, 1},
      {render::Ring::kR4, 180, 2},     {render::Ring::kR5, 112, 0},     {render::Ring::kR5, 113, 1},
      {render::Ring::kR5, 170, 2},     {render::Ring::kR6, 29, 0},      {render::Ring::kR6, 91, 2},
      {render::Ring::kR8, 22, 0},      {render::Ring::kR8, 23, 1},      {render::Ring::kR8, 179, 4},
      {render::Ring::kR9, 101, 0},     {render::Ring::kR9, 102, 1},     {render::Ring::kR9, 175, 4},
      {render::Ring::kR10, 104, 2},    {render::Ring::kR10, 106, 3},    {render::Ring::kR10, 170, 5},
      {render::Ring::kR12, 14, 0},     {render::Ring::kR12, 166, 6},    {render::Ring::kR16, 7, 0},
      {render::Ring::kR16, 8, 1},      {render::Ring::kR16, 160, 7},    {render::Ring::kR16, 173, 8},
      {render::Ring::kR32, 5, 0},      {render::Ring::kR32, 6, 1},      {render::Ring::kR32, 179, 16},
  };
  for (const Case& c : cases) {
    const render::RingTable* t = render::GetRingTable(c.ring);
    EXPECT_EQ(render::LookUpRing(*t, Cos(c.azimuth)), c.view)
        << "ring of " << t->Count() << " at " << c.azimuth << " degrees";
  }
  // Exactly on a boundary: the view farther from the facing.
  const render::RingTable* r8 = render::GetRingTable(render::Ring::kR8);
  EXPECT_EQ(render::LookUpRing(*r8, Cos(22.5f)), 1);
  EXPECT_EQ(render::LookUpRing(*r8, Cos(157.5f)), 4);
}

// An even ring has a front and a back view that are their own mirrors, and the rest map to count -
// q: 1 becomes 7 of 8. An odd ring maps to count - 1 - q, so view 0 has the partner 8 of 9 and
// only the last one, 4, mirrors to itself.
TEST(RingTableTest, MirroringOnTheFarSide) {
  const int even[] = {0, 7, 6, 5, 4};
  for (int q = 0; q <= 4; ++q) EXPECT_EQ(render::MirrorRingView(8, q), even[q]) << q;
  const int odd[] = {8, 7, 6, 5, 4};
  for (int q = 0; q <= 4; ++q) EXPECT_EQ(render::MirrorRingView(9, q), odd[q]) << q;
  EXPECT_EQ(render::MirrorRingView(5, 2), 2);
  EXPECT_EQ(render::MirrorRingView(5, 0), 4);
}

TEST(RingTableTest, NominalAnglesSitInTheLowWords) {
  // The ring of 16 is not spaced evenly: view 3 sits at 60 degrees, where even steps of 22.5 would
  // put it at 67.5. Angles must be read from the records, not computed from the count.
  const render::RingTable* r16 = render::GetRingTable(render::Ring::kR16);
  EXPECT_NEAR(r16->records[7].cosAngle, Cos(165), 1e-6);
  EXPECT_NEAR(r16->records[3].sinAngle, std::sin(60 * 3.14159265f / 180), 1e-6);
  EXPECT_EQ(r16->Count(), 16);
}

// ---------------------------------------------------------------- sprites

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render::BuildSpriteShapeTables();
    player_.SetSpriteSet(&set_);
    sprite_.SetSize(core::Vec3(1, 1, 2));
    sprite_.SetPlayer(&player_);
    sprite_.SetTexelScale(0.5f);
    sprite_.ResetQuad();
    render::SetViewCamera(core::Vec3(0, 10, 1), core::Vec3(0, -1, 0), core::Vec3(0, 0, 1));
    render::UpdateViewPlanes();
  }
  void TearDown() override {
    render::SetViewCamera(core::Vec3(0, 0, 0), core::Vec3(0, 1, 0), core::Vec3(0, 0, 1));
  }
  // Only the position moves round the sprite; the camera's direction stays at -y.
  void CameraAt(float azimuthDegrees, float elevationDegrees) {
    const float a = azimuthDegrees * 3.14159265f / 180, e = elevationDegrees * 3.14159265f / 180;
    // Facing +y, azimuth toward +x; the centre is 1 up.
    render::SetViewCamera(core::Vec3(20 * std::sin(a) * std::cos(e), 20 * std::cos(a) * std::cos(e),
                                     1 + 20 * std::sin(e)),
                          core::Vec3(0, -1, 0), core::Vec3(0, 0, 1));
  }
  // One frame is enough, but the 34 views make room for the highest view numbers the cases expect.
  // The set is declared before the player and the player before the sprite, so each outlives the
  // one that points to it.
  FakeSet set_{{{50}}, 34};
  AnimPlayer player_;
  SpriteObject sprite_;
};

TEST_F(SpriteTest, DirectionalViewsByAzimuthAndElevation) {
  struct Case {
    int type;
    float azimuth, elevation;
    int view;
  };
  // For type 0 the level row starts at view 0, the upper row at 8 and the lower at 14, with 20
  // seen from above and 21 from below. A negative azimuth takes the mirrored view: 50 gives 1, so
  // -50 gives 7. Type 9 stays at view 0 from below.
  const Case cases[] = {
      {0, 0, 0, 0},    {0, 50, 0, 1},   {0, -50, 0, 7},   {0, 180, 0, 4},  {0, 40, 45, 8 + 1},
      {0, 40, -45, 14 + 1}, {0, 0, 85, 20}, {0, 0, -85, 21}, {9, 0, -45, 0}, {9, 0, -85, 0},
      {5, 100, 0, 4},   {5, 110, 0, 5},  {4, -100, 30, 6 + 3},
  };
  for (const Case& c : cases) {
    sprite_.SetShape(c.type);
    CameraAt(c.azimuth, c.elevation);
    sprite_.UpdateForView();
    EXPECT_EQ(sprite_.LastView(), c.view) << "type " << c.type << " at " << c.azimuth << ", " << c.elevation;
  }
}

TEST_F(SpriteTest, TheQuadCoversThePictureAndFacesTheView) {
  sprite_.SetShape(0);
  CameraAt(0, 0);
  core::Vertex* v = sprite_.UpdateForView();
  // Picture 4 up and down, 2 left and 6 right at 0.5 units per texel: the
  // picture plane faces +y, its side points to -x.
  const float xs[] = {1, -3, -3, 1};
  const float zs[] = {2, 2, -2, -2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(v[i].position.x, xs[i], 1e-4) << i;
    EXPECT_NEAR(v[i].position.y, 0, 1e-4) << i;
    EXPECT_NEAR(v[i].position.z, zs[i], 1e-4) << i;
  }
  EXPECT_NEAR(sprite_.GetPolygon(0)->Normal().y, 1, 1e-5);
  // Texture coordinates are in texels from the picture's middle at 8: the left edge is 8 - 2 = 6.
  // The bottom edge stops one texel short, at 11 instead of 12.
  EXPECT_FLOAT_EQ(sprite_.GetPolygon(0)->UV(0).u, 8 - 2);
  EXPECT_FLOAT_EQ(sprite_.GetPolygon(0)->UV(2).v, 8 + 4 - 1);
}

TEST_F(SpriteTest, InViewBySphereAroundThePositionWithItsDepth) {
  render::SetupProjection();
  render::SetViewCamera(core::Vec3(0, -10, 0), core::Vec3(0, 1, 0), core::Vec3(0, 0, 1));
  render::UpdateViewPlanes();
  float depth = 0;
  EXPECT_EQ(sprite_.IsInView(&depth), 1);
  EXPECT_NEAR(depth, 10, 1e-4);
  // The qualified name calls the base version directly, without virtual dispatch.
  sprite_.world::MovableMesh::SetPosition(core::Vec3(0, -20, 0));
  EXPECT_EQ(sprite_.IsInView(&depth), 0) << "behind the camera";
  sprite_.world::MovableMesh::SetPosition(core::Vec3(200, 0, 0));
  EXPECT_EQ(sprite_.IsInView(&depth), 0) << "far to the side";
  // The position is 0.5 behind the camera, so a test of the centre alone would refuse the sprite.
  sprite_.world::MovableMesh::SetPosition(core::Vec3(0, -10.5f, 0));
  EXPECT_EQ(sprite_.IsInView(&depth), 1) << "the sphere of its height reaches in front";
}

TEST_F(SpriteTest, WithoutAPlayerTheQuadStays) {
  CameraAt(0, 0);
  core::Vertex* v = sprite_.UpdateForView();
  // The position is copied because v points at the sprite's own vertices, which a later update
  // would overwrite in place.
  const core::Vec3 before = v[0].position;
  sprite_.SetPlayer(nullptr);
  CameraAt(90, 0);
  sprite_.UpdateForView();
  EXPECT_EQ(v[0].position.x, before.x);
  EXPECT_EQ(sprite_.FitToSpriteSet(3.0f), 0);
  // SetUp had set 0.5, so a fit without a player does not leave the scale alone: it returns 0 and
  // puts 0.05 in its place.
  EXPECT_FLOAT_EQ(sprite_.TexelScale(), 0.05f);
}

TEST_F(SpriteTest, AnglesTurnFacingAndUpButNotOnScreenAlignedSprites) {
  sprite_.SetShape(0);
  // The first angle turns the facing from +y to -x and leaves the up axis alone; the third leans
  // the up axis from +z to -x.
  sprite_.SetAngles(3.14159265f / 2, 0, 0);
  EXPECT_NEAR(sprite_.Facing().x, -1, 1e-5);
  EXPECT_NEAR(sprite_.UpAxis().z, 1, 1e-5);
  sprite_.SetAngles(0, 0, 3.14159265f / 2);
  EXPECT_NEAR(sprite_.UpAxis().x, -1, 1e-5) << "roll leans the up axis";
  sprite_.SetShape(1);
  // Shape 1 ignores new angles, so the axis and roll from the call before remain. The roll is
  // compared exactly because it must not have been touched.
  sprite_.SetAngles(1, 1, 1);
  EXPECT_NEAR(sprite_.UpAxis().x, -1, 1e-5);
  EXPECT_EQ(sprite_.RollAngle(), 3.14159265f / 2);
}

TEST_F(SpriteTest, ShapeTypesKeepFiveBitsAndFitToTheSet) {
  sprite_.SetElevationRow(2);
  // 41 has bit 5 set above the value 9. Without masking, that bit would spill into the
  // neighbouring elevation row.
  sprite_.SetShape(32 + 9);
  EXPECT_EQ(sprite_.ShapeType(), 9);
  EXPECT_EQ(sprite_.ElevationRowIndex(), 2) << "a sixth shape bit never reaches the row";
  EXPECT_EQ(sprite_.FitToSpriteSet(4.0f), 1);
  EXPECT_FLOAT_EQ(sprite_.TexelScale(), 0.5f);
}

}  // namespace
