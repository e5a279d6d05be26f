// The client's replicas built from descriptions through the dispatch, their
// ageing, blinking and flashing; the effect limiter and the effect messages;
// the translucent buckets; screenshots read back by an outside tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/loader.h"
#include "core/object_list.h"
#include "core/random.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/frame_draw.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "net/client.h"
#include "world/polygon.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "world/poly_fragment.h"
#include "world/world_services.h"

namespace {

using net::PutI32;

std::vector<uint8_t> Message(int kind, int length, int32_t id) {
  std::vector<uint8_t> m(static_cast<size_t>(length), 0);
  net::WriteNetMessageHeader(m.data(), {0x0001, length, kind, false});
  if (length >= 8) PutI32(m.data() + 4, id);
  return m;
}
void Dispatch(const std::vector<uint8_t>& m, int length = -1) {
  net::ReceivedMessage r;
  r.data = m.data();
  r.length = length < 0 ? static_cast<int>(m.size()) : length;
  r.header = net::ReadNetMessageHeader(m.data());
  // From the host's connection: the own player's records come only from there.
  r.connectionIndex = 0;
  net::ClientDispatch(r);
}
void Name(std::vector<uint8_t>& m, int at, const char* name) {
  for (int i = 0; name[i] && i < 8; ++i) m[at + i] = static_cast<uint8_t>(name[i]);
}

// Descriptions of each kind, as their senders lay them out.
std::vector<uint8_t> DescribeC(int32_t id, uint8_t shown, uint8_t hidden, uint8_t lifetime) {
  auto m = Message(net::kMsgDescribeNetEffectC, 43, id);
  Name(m, 10, "spark");
  m[18] = 32, m[19] = 16, m[20] = 20;
  m[29] = shown, m[30] = hidden, m[31] = lifetime;
  net::PackPosition(core::Vec3(1, 2, 3), m.data() + 32);
  return m;
}
std::vector<uint8_t> DescribeReplica(int32_t id, uint8_t lifetime, const char* trail, uint8_t spacing) {
  auto m = Message(net::kMsgDescribeNetReplica, 54, id);
  Name(m, 10, "spark");
  m[18] = 16, m[19] = 16, m[20] = 255;
  m[21] = 1;
  Name(m, 25, trail);
  m[33] = 16, m[34] = spacing;
  net::PackPosition(core::Vec3(0, 0, 0), m.data() + 35);
  m[42] = lifetime;
  net::PackPosition(core::Vec3(0, 0, 0), m.data() + 43);
  return m;
}
std::vector<uint8_t> DescribeB(int32_t id) {
  auto m = Message(net::kMsgDescribeNetEffectB, 84, id);
  Name(m, 12, "spark");
  net::PutF32(m.data() + 20, 2), net::PutF32(m.data() + 24, 1), net::PutF32(m.data() + 28, 0.1f);
  net::PutF32(m.data() + 52, 1);  // forward y
  net::PutF32(m.data() + 72, 1);  // up z
  return m;
}
std::vector<uint8_t> DescribeEffect(int32_t id, uint8_t lifetime) {
  auto m = Message(net::kMsgDescribeNetEffect, 52, id);
  Name(m, 10, "spark");
  m[18] = 16, m[19] = 16, m[20] = 20;
  net::PackPosition(core::Vec3(0, 0, 0), m.data() + 37);
  net::PackPosition(core::Vec3(8196, 8196, 512), m.data() + 44);  // (0, 0, 0) after the offsets
  m[51] = lifetime;
  return m;
}
std::vector<uint8_t> DescribeBeam(int32_t id, uint8_t lifetime, uint8_t flags) {
  auto m = Message(net::kMsgDescribeBeam, 26, id);
  m[10] = flags;
  net::PackPosition(core::Vec3(0, 0, 0), m.data() + 11);
  net::PackPosition(core::Vec3(10, 0, 0), m.data() + 18);
  m[25] = lifetime;
  return m;
}

class ReplicaTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    UseDataDirectory(GAME_SAMPLE_DIR);
    ASSERT_EQ(core::InitLoader(), 1);
    render::SpriteSet* spark = render::FindOrLoadSpriteSet("spark", 0);
    ASSERT_NE(spark, nullptr);
    spark->WaitUntilLoaded();
    render::InstallReplicaKinds();
    render::BuildSpriteShapeTables();
    render::ResetEffectSpawnLoad();
    core::SeedRandom(7);
  }
  void TearDown() override {
    net::ShutdownReplicas();
    core::StopLoader();
    render::FlushTextureCache();
    core::ResetObjectListsForTests();
    // The solid colours and the named textures beams found are gone with
    // the lists.
    render::ResetSolidColorTextures();
    render::ResetBeamTextures();
    RenderTest::TearDown();
  }
  // Frames of the client: flip, then update.
  static void Frames(int count, int ms) {
    for (int i = 0; i < count; ++i) {
      net::FlipReplicaStates();
      net::UpdateReplicas(ms);
    }
  }
  static int Effects() { return core::DefaultObjectList(core::kListClientObjects)->CountMembers(); }
};

TEST(PackedPositionTest, ExtremesAndRoundTrips) {
  const uint8_t zeros[7] = {};
  const core::Vec3 low = net::DecodePackedPosition(zeros);
  EXPECT_FLOAT_EQ(low.x, -8196);
  EXPECT_FLOAT_EQ(low.y, -8196);
  EXPECT_FLOAT_EQ(low.z, -512);
  const uint8_t ones[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const core::Vec3 high = net::DecodePackedPosition(ones);
  EXPECT_FLOAT_EQ(high.x, 524287.0f / 32 - 8196);
  EXPECT_FLOAT_EQ(high.y, 524287.0f / 32 - 8196);
  EXPECT_FLOAT_EQ(high.z, 262143.0f / 32 - 512);
  // One bit at the top of each field.
  const uint8_t xTop[7] = {0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_FLOAT_EQ(net::DecodePackedPosition(xTop).x, 262144.0f / 32 - 8196);
  const uint8_t yTop[7] = {0, 0, 0x10, 0, 0, 0, 0};
  EXPECT_FLOAT_EQ(net::DecodePackedPosition(yTop).y, 262144.0f / 32 - 8196);
  const uint8_t zTop[7] = {0, 0, 0, 0, 0x02, 0, 0};
  EXPECT_FLOAT_EQ(net::DecodePackedPosition(zTop).z, 131072.0f / 32 - 512);
  for (core::Vec3 v : {core::Vec3(1.5f, -2.25f, 3), core::Vec3(-8196, 8187.9f, -512), core::Vec3(100, 200, 7679)}) {
    uint8_t b[7];
    net::PackPosition(v, b);
    const core::Vec3 back = net::DecodePackedPosition(b);
    EXPECT_NEAR(back.x, v.x, 1.0f / 32);
    EXPECT_NEAR(back.y, v.y, 1.0f / 32);
    EXPECT_NEAR(back.z, v.z, 1.0f / 32);
  }
}

TEST_F(ReplicaTest, DescriptionsMakeReplicasThatUpdatesMoveAndDeletionsEnd) {
  Dispatch(DescribeC(5, 0, 0, 0));
  ASSERT_NE(net::FindReplica(5), nullptr);
  auto* c = static_cast<render::NetEffectC*>(net::FindReplica(5));
  ASSERT_NE(c->Sprite(), nullptr);
  Frames(1, 10);
  EXPECT_NEAR(c->Position().x, 1, 1.0f / 32);
  // A view state arrives; it shows only after the next flip.
  auto state = Message(net::kMsgObjectView, 21, 5);
  net::PackPosition(core::Vec3(40, 50, 60), state.data() + 10);
  Dispatch(state);
  net::UpdateReplicas(10);
  EXPECT_NEAR(c->Position().x, 1, 1.0f / 32) << "no state takes effect before the flip";
  Frames(1, 10);
  EXPECT_NEAR(c->Position().x, 40, 1.0f / 32);
  // A second description of the same id replaces the replica.
  Dispatch(DescribeC(5, 0, 0, 0));
  EXPECT_EQ(net::ReplicaCount(), 1);
  EXPECT_NE(net::FindReplica(5), nullptr);
  Dispatch(Message(net::kMsgDeleteReplica, 12, 5));
  EXPECT_EQ(net::FindReplica(5), nullptr);
  EXPECT_EQ(net::ReplicaCount(), 0);
}

TEST_F(ReplicaTest, ShortAndMismatchedMessagesAreRefused) {
  struct Case {
    std::vector<uint8_t> m;
    int cut;
  };
  const Case cases[] = {
      {DescribeC(1, 0, 0, 0), 42}, {DescribeReplica(2, 3, "", 0), 53}, {DescribeB(3), 83},
      {DescribeEffect(4, 0), 51},  {DescribeBeam(6, 9, 0), 25},
  };
  for (const Case& c : cases) Dispatch(c.m, c.cut);
  EXPECT_EQ(net::ReplicaCount(), 0);
  Dispatch(DescribeC(7, 0, 0, 0));
  // An effect state for a view-state replica is of another class: nothing.
  auto wrong = Message(net::kMsgEffectState, 15, 7);
  net::PutF32(wrong.data() + 11, 99.0f);
  Dispatch(wrong);
  // A short view state is not read with stale bytes.
  auto shortState = Message(net::kMsgObjectView, 21, 7);
  shortState[10] = 0xFF;
  Dispatch(shortState, 20);
  Frames(1, 10);
  EXPECT_NEAR(net::FindReplica(7)->Position().x, 1, 1.0f / 32);
  // Unknown kinds of effect messages do nothing.
  auto effect = Message(net::kMsgEffect, 52, 7);
  Dispatch(effect);
  EXPECT_EQ(Effects(), 0);
}

TEST_F(ReplicaTest, ReplicasAgeOutOnATimeline) {
  Dispatch(DescribeB(1));                    // 1000 ms without state
  Dispatch(DescribeReplica(2, 10, "", 0));   // 2000 ms of silence
  Dispatch(DescribeC(3, 0, 0, 0));           // 10000 ms of silence
  Dispatch(DescribeEffect(4, 0));            // lives until deleted
  Dispatch(DescribeBeam(6, 25, 0));          // 1000 ms
  struct Row {
    int until;
    bool b, replica, c, effect, beam;
  };
  const Row rows[] = {
      {1000, true, true, true, true, true},   {1010, false, true, true, true, false},
      {2490, false, true, true, true, false}, {2500, false, false, true, true, false},
      {10000, false, false, true, true, false}, {10010, false, false, false, true, false},
  };
  int now = 0;
  for (const Row& r : rows) {
    while (now < r.until) {
      const int step = std::min(10, r.until - now);
      // The flying object hears of itself until 500 ms.
      if (now < 500 && net::FindReplica(2)) {
        auto state = Message(net::kMsgFlyingObjectView, 21, 2);
        Dispatch(state);
      }
      Frames(1, step);
      now += step;
    }
    EXPECT_EQ(net::FindReplica(1) != nullptr, r.b) << now;
    EXPECT_EQ(net::FindReplica(2) != nullptr, r.replica) << now;
    EXPECT_EQ(net::FindReplica(3) != nullptr, r.c) << now;
    EXPECT_EQ(net::FindReplica(4) != nullptr, r.effect) << now;
    EXPECT_EQ(net::FindReplica(6) != nullptr, r.beam) << now;
  }
}

TEST_F(ReplicaTest, AFlyingObjectWithinItsLifetimeEndsAtItsLifetime) {
  Dispatch(DescribeReplica(2, 3, "", 0));
  for (int t = 0; t < 3000; t += 10) {
    Dispatch(Message(net::kMsgFlyingObjectView, 21, 2));
    Frames(1, 10);
  }
  EXPECT_NE(net::FindReplica(2), nullptr);
  Dispatch(Message(net::kMsgFlyingObjectView, 21, 2));
  Frames(1, 10);
  EXPECT_EQ(net::FindReplica(2), nullptr);
}

TEST_F(ReplicaTest, TrailsSpawnAtTheirSpacingAndNeverWithoutOne) {
  Dispatch(DescribeReplica(2, 10, "spark", 64));  // spacing 4
  EXPECT_EQ(Effects(), 1) << "one trail puff at once";
  auto state = Message(net::kMsgFlyingObjectView, 21, 2);
  for (int step = 1; step <= 3; ++step) {
    net::PackPosition(core::Vec3(10.0f * step, 0, 0), state.data() + 10);
    Dispatch(state);
    Frames(1, 10);
  }
  EXPECT_EQ(Effects(), 1 + 7) << "puffs at 4, 8, ..., 28 along 30 units";
  Dispatch(DescribeReplica(3, 10, "spark", 0));
  EXPECT_EQ(Effects(), 8) << "a spacing of 0 makes no trail";
  // A jump far away spawns a bounded number of puffs.
  net::PackPosition(core::Vec3(8000, 0, 0), state.data() + 10);
  Dispatch(state);
  Frames(1, 10);
  EXPECT_LE(Effects(), 8 + render::kMaxTrailSpawnsPerUpdate);
}

TEST_F(ReplicaTest, BlinkingAndFlashing) {
  Dispatch(DescribeC(3, 0, 0, 0));
  auto* steady = net::FindReplica(3);
  for (int i = 0; i < 50; ++i) {
    Frames(1, 100);
    ASSERT_EQ(steady->IsVisible(), 1) << "shown time 0 never blinks";
  }
  Dispatch(DescribeC(4, 4, 4, 0));  // 250 ms shown, 250 ms hidden
  auto* blinking = static_cast<render::NetEffectC*>(net::FindReplica(4));
  int shown = 0, hidden = 0;
  for (int i = 0; i < 400; ++i) {
    Dispatch(Message(net::kMsgKeepAlive, 12, 4));
    Frames(1, 10);
    (blinking->IsVisible() ? shown : hidden) += 1;
    EXPECT_GE(blinking->BlinkPhase(), -1 - 500);
    EXPECT_LE(blinking->BlinkPhase(), 500);
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  // The flash bit shows four updates and hides one, over and over.
  Dispatch(DescribeC(5, 0, 0, 0));
  auto flash = Message(net::kMsgObjectView, 21, 5);
  flash[19] = 0x80;
  Dispatch(flash);
  std::string pattern;
  for (int i = 0; i < 10; ++i) {
    Frames(1, 10);
    pattern += net::FindReplica(5)->IsVisible() ? 'S' : 'h';
  }
  EXPECT_EQ(pattern, "SSSShSSSSh");
}

TEST_F(ReplicaTest, BeamsFollowTheirFlightAndHideOnTheCameraLine) {
  Dispatch(DescribeBeam(6, 250, 1));
  const world::WorldServices saved = world::GetWorldServices();
  // The description's own zero time holds the head at the start for a frame.
  Frames(1, 10);
  EXPECT_NEAR(net::FindReplica(6)->Position().x, 0, 1e-4);
  world::SetWorldServices([] {
    world::WorldServices s = world::GetWorldServices();
    s.cameraPosition = [](core::Vec3* out) { *out = core::Vec3(5, 10, 0); };
    return s;
  }());
  Frames(1, 490);
  auto* beam = net::FindReplica(6);
  ASSERT_NE(beam, nullptr);
  EXPECT_NEAR(beam->Position().x, 5, 0.05) << "no state: it flies for its age";
  EXPECT_EQ(beam->IsVisible(), 1);
  world::SetWorldServices([] {
    world::WorldServices s = world::GetWorldServices();
    s.cameraPosition = [](core::Vec3* out) { *out = core::Vec3(50, 0, 0); };
    return s;
  }());
  Frames(1, 10);
  EXPECT_EQ(beam->IsVisible(), 0) << "a camera on the line of flight";
  // A state whose flight time stays behind the beam's age ends it.
  auto state = Message(net::kMsgBeamState, 15, 6);
  net::PutF32(state.data() + 11, 0.2f);
  Dispatch(state);
  Frames(1, 10);
  EXPECT_EQ(net::FindReplica(6), nullptr);
  world::SetWorldServices(saved);
}

// Beams of colour kinds 0 and 1 draw with the sample's named textures;
// once the texture lists are remade (a later start-up in the process), the
// next beam draws with the texture found anew, not the one freed with the
// old lists.
TEST_F(ReplicaTest, BeamsFindTheirNamedTexturesAgainAfterTheListsAreRemade) {
  auto surfaceTexture = [](int32_t id) -> render::Texture* {
    net::Replica* beam = net::FindReplica(id);
    if (!beam || !beam->GetMesh(0) || beam->GetMesh(0)->PolygonCount() < 1) return nullptr;
    return static_cast<render::Texture*>(beam->GetMesh(0)->GetPolygon(0)->GetSurface().Texture());
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int kind = 0; kind < 2; ++kind) {
      const int32_t id = 20 + kind;
      Dispatch(DescribeBeam(id, 250, static_cast<uint8_t>(kind << 1)));
      render::Texture* named = render::FindOrLoadTexture(render::kBeamTextureNames[kind]);
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(surfaceTexture(id), named);
    }
    net::ShutdownReplicas();
    render::FlushTextureCache();
    core::ResetObjectListsForTests();
    render::ResetSolidColorTextures();
    render::ResetBeamTextures();
    render::InstallReplicaKinds();
  }
}

TEST_F(ReplicaTest, TheSpawnLimiterThinsAndDecays) {
  struct Row {
    int requests;
    int spawned;
    int load;
  };
  // 39 spawn; from 40 every second one; at 80 every fourth; 160 refuses.
  int spawned = 0;
  for (int i = 0; i < 39; ++i) spawned += render::EffectSpawnAllowed();
  EXPECT_EQ(spawned, 39);
  EXPECT_TRUE(render::EffectSpawnAllowed());   // 40
  EXPECT_FALSE(render::EffectSpawnAllowed());  // 41
  EXPECT_TRUE(render::EffectSpawnAllowed());   // 42
  while (render::EffectSpawnLoad() < 159) render::EffectSpawnAllowed();
  EXPECT_FALSE(render::EffectSpawnAllowed());
  EXPECT_EQ(render::EffectSpawnLoad(), 159) << "the refusal at 160 takes its 1 back";
  render::DecayEffectSpawnLoad(120);
  EXPECT_EQ(render::EffectSpawnLoad(), 154);
  render::DecayEffectSpawnLoad(30);
  EXPECT_EQ(render::EffectSpawnLoad(), 149) << "70 ms were kept for later";
  render::ResetEffectSpawnLoad();
  for (int i = 0; i < 100; ++i) render::DecayEffectSpawnLoad(50);
  EXPECT_EQ(render::EffectSpawnLoad(), 0);
}

TEST_F(ReplicaTest, EffectMessagesSpawnChecked) {
  auto m = Message(net::kMsgEffect, 40, 2);  // sub-kind 2
  net::PutF32(m.data() + 8, 1.0f);
  Dispatch(m);
  EXPECT_EQ(Effects(), 1) << "an empty name takes the default piece set";
  Dispatch(m, 39);
  net::PutF32(m.data() + 12, std::nanf(""));
  Dispatch(m);
  EXPECT_EQ(Effects(), 1) << "short or non-finite records are refused";
  auto explosion = Message(net::kMsgEffect, 44, 3);
  net::PutF32(explosion.data() + 8, 1.0f);
  explosion[24] = 0xFF, explosion[25] = 0xFF, explosion[26] = 0xFF, explosion[27] = 0xFF;
  Dispatch(explosion);
  EXPECT_EQ(Effects(), 1 + 12) << "twelve pieces and, without a centre name, no centre";
  auto standard = Message(net::kMsgEffect, 28, 4);
  net::PutF32(standard.data() + 8, 1.0f);
  Dispatch(standard);
  EXPECT_EQ(Effects(), 13 + 1 + 30);
  auto seven = Message(net::kMsgEffect, 52, 7);
  Dispatch(seven);
  EXPECT_EQ(Effects(), 44);
}

TEST_F(ReplicaTest, EffectsEndWithTheirAnimationPass) {
  render::SpriteSet* spark = render::FindOrLoadSpriteSet("spark", 0);
  render::EffectObject* e = render::SpawnEffectObjectUnlimited(0.0f, 1.0f, core::Vec3(0, 0, 0), spark, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Effects(), 1);
  for (int i = 0; i < 100 && Effects() > 0; ++i) render::UpdateClientAnimations(50, 0.05f);
  EXPECT_EQ(Effects(), 0) << "the end of the pass removes it from the world";
}

TEST_F(ReplicaTest, TheOwnAvatarShowsOnlyFlippedRecordsAndCountsDamageDrops) {
  render::InstallReplicaKinds();
  net::CreateOwnAvatar();
  render::NetAvatar* avatar = render::OwnAvatar();
  ASSERT_NE(avatar, nullptr);
  net::ResetClientForTests();
  auto own = [](int damage, uint8_t area, core::Vec3 at) {
    auto m = Message(net::kMsgOwnPlayerState, 56, 0);
    net::PackPosition(at, m.data() + 4);
    m[20] = area;
    net::PutU32(m.data() + 28, static_cast<uint32_t>(damage) << 16);
    net::PackPosition(at, m.data() + 44);
    return m;
  };
  Dispatch(own(80, 3, core::Vec3(1, 2, 3)));
  EXPECT_EQ(world::GetCurrentAreaMask(), 1u << 3);
  EXPECT_NE(avatar->GetPosition().x, 1.0f) << "a record marked new becomes current only at the flip";
  Frames(1, 10);
  EXPECT_NEAR(avatar->GetPosition().x, 1.0f, 1.0f / 32);
  const float before = net::GetTension();
  Dispatch(own(65, 3, core::Vec3(1, 2, 3)));
  Frames(1, 10);
  EXPECT_NEAR(net::GetTension() - before, 15.0f, 0.01f) << "a drop of 15 raises the tension by 15";
  Dispatch(own(70, 3, core::Vec3(1, 2, 3)));
  Frames(1, 10);
  EXPECT_NEAR(net::GetTension() - before, 15.0f, 0.1f) << "a rise gives none";
  Dispatch(own(70, 3, core::Vec3(1, 2, 3)), 55);
  EXPECT_EQ(world::GetCurrentAreaMask(), 1u << 3) << "a short record is refused";
}

// The camera follows the display's own position: in the sample it wears the
// default model, and a display whose look could not be loaded still follows
// the view state of its records.
void FeedOwnRecord(render::NetAvatar& avatar, const core::Vec3& at) {
  uint8_t* r = avatar.GetBackState();
  net::PackPosition(at, r);
  net::PackPosition(at, r + 40);
  avatar.MarkStateReceived();
  avatar.FlipState();
  avatar.UpdateReplica(10);
}

TEST_F(ReplicaTest, TheSamplesOwnAvatarWearsTheDefaultModelAndFollowsItsRecords) {
  render::InstallReplicaKinds();
  net::CreateOwnAvatar();
  render::NetAvatar* own = render::OwnAvatar();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->Model(), nullptr);
  FeedOwnRecord(*own, core::Vec3(40.0f, 20.0f, 3.25f));
  EXPECT_NEAR(own->Position().x, 40.0f, 1.0f / 32);
  EXPECT_NEAR(own->Position().y, 20.0f, 1.0f / 32);
}

class BareAvatarTest : public render::testing::RenderTest {};

TEST_F(BareAvatarTest, AnOwnAvatarWithoutAModelStillFollowsItsRecords) {
  UseDataDirectory(std::string(GAME_TEST_TMP) + "/no_data_here");
  render::NetAvatar avatar;
  ASSERT_EQ(avatar.Model(), nullptr) << "no model can be loaded here";
  FeedOwnRecord(avatar, core::Vec3(40.0f, 20.0f, 3.25f));
  EXPECT_NEAR(avatar.Position().x, 40.0f, 1.0f / 32);
  EXPECT_NEAR(avatar.Position().y, 20.0f, 1.0f / 32);
  EXPECT_NEAR(avatar.Position().z, 3.25f, 1.0f / 32);
}

// ---------------------------------------------------------------- buckets

TEST_F(ReplicaTest, BucketsByDistanceNewestFirst) {
  world::PolyFragment a{}, b{}, c{};
  render::ClearTranslucentBuckets();
  render::AddToTranslucentBucket(nullptr, &a, render::kTranslucentBucketLimits[2]);
  render::AddToTranslucentBucket(nullptr, &b, render::kTranslucentBucketLimits[2] + 1);
  render::AddToTranslucentBucket(nullptr, &c, 1e9f);
  world::PolyFragment* got[4];
  EXPECT_EQ(render::TranslucentBucketFragments(2, got, 4), 0) << "a distance equal to a limit goes later";
  ASSERT_EQ(render::TranslucentBucketFragments(3, got, 4), 2);
  EXPECT_EQ(got[0], &b);
  EXPECT_EQ(got[1], &a);
  EXPECT_EQ(render::TranslucentBucketFragments(10, got, 4), 1);
  render::ClearTranslucentBuckets();
  EXPECT_EQ(render::TranslucentBucketFragments(3, got, 4), 0);
  render::FreeTranslucentBuckets();
}

// ---------------------------------------------------------------- screenshots

class ScreenshotTest : public render::testing::RenderTest {};

TEST_F(ScreenshotTest, PixelsConvertAndTheNumberSkipsTakenNames) {
  std::vector<uint16_t> pixels(640 * 480, 0);
  pixels[0] = 0xFFFF;
  std::vector<uint8_t> bmp(render::kScreenshotFileSize);
  render::EncodeScreenshot(pixels.data(), bmp.data());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Row 0 of the screen is the last row of the file.
  const size_t top = 54 + size_t(479) * 1920;
  EXPECT_EQ(bmp[top], 248);
  EXPECT_EQ(bmp[top + 1], 252);
  EXPECT_EQ(bmp[top + 2], 248);

  const std::string dir = Scratch();
  for (int i = 0; i < 5; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, render::kScreenshotPattern, i);
    WriteText(dir + "/" + name, "taken");
  }
  ASSERT_TRUE(render::WriteScreenshot(dir.c_str()));
  char fifth[64];
  std::snprintf(fifth, sizeof fifth, render::kScreenshotPattern, 5);
  EXPECT_EQ(std::filesystem::file_size(dir + "/" + fifth), 921654u);
}

TEST_F(ScreenshotTest, AnOutsideToolReadsTheFrontBufferPixelForPixel) {
  if (std::system("command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  uint32_t* front = card_->MutableColorBuffer(platform::card::Buffer::kFront);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      front[size_t(y) * 640 + size_t(x)] = 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
                                           uint32_t((x ^ y) & 0xFF);
    }
  }
  std::vector<uint16_t> expected(640 * 480);
  ASSERT_TRUE(card_->LfbReadRegion(platform::card::Buffer::kFront, 0, 0, 640, 480, 1280, expected.data()));
  const std::string dir = Scratch();
  ASSERT_TRUE(render::WriteScreenshot(dir.c_str()));
  char name[64];
  std::snprintf(name, sizeof name, render::kScreenshotPattern, 0);
  const std::string shot = dir + "/" + name;
  const std::string info = dir + "/info.txt";
  ASSERT_EQ(std::system(("identify -format '%m %w %h %z' '" + shot + "' > '" + info + "'").c_str()), 0);
  std::ifstream in(info);
  std::string format;
  int w = 0, h = 0, depth = 0;
  in >> format >> w >> h >> depth;
  EXPECT_EQ(format.rfind("BMP", 0), 0u) << format;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(depth, 8);
  const std::string raw = dir + "/shot.rgb";
  ASSERT_EQ(std::system(("convert '" + shot + "' -depth 8 'rgb:" + raw + "'").c_str()), 0);
  std::ifstream rgb(raw, std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(rgb)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), size_t(640) * 480 * 3);
  int mismatches = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint16_t p = expected[i];
    const uint8_t r = uint8_t((p >> 11) << 3), g = uint8_t(((p >> 5) & 0x3F) << 2), b = uint8_t((p & 0x1F) << 3);
    if (got[i * 3] != r || got[i * 3 + 1] != g || got[i * 3 + 2] != b) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
