// Debris: shattering a polygon (pieces per corner, the far corner that stops
// it), the burst message and its refusals, thinning by the load counter and
// its decay, a piece that lands and leaves its mark, one that flies out its
// time, and the loop answer to the animation's end of a pass.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/loader.h"
#include "core/memory_arena.h"
#include "effect_fixture.h"
#include "render/debris.h"
#include "render/decal.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"
#include "render/texture_index.h"
#include "render/trail_emitter.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/placed_object.h"
#include "world/zone.h"

namespace {

using core::Vec3;

// Runs on a hand-built world: named sprite sets, a mark texture and one floor polygon in a zone.
// Pieces and decals live in global lists, so the fixture must empty those between tests.
class DebrisTest : public render::testing::EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    render::ResetDebrisState();
    // The pools have to exist before the floor's BSP is built further down.
    world::InitBspPools();
    for (const char* name : {"debris01", "debris02", "puff8"}) AddSet(name);
    mark_ = std::make_unique<render::Texture>();
    mark_->SetName(render::kDecalMarkTexture);
    // Exponents again: 3 and 3 make 8 x 8, which is the 64 bytes handed over on the next line.
    mark_->SetSize(3, 3);
    mark_->AdoptPixels(static_cast<uint8_t*>(core::ArenaAlloc(64)));
    mark_->SetFrameDuration(3000);
    // On the default list the texture can be found by its name, which is how a decal comes to use
    // this very object. The extra reference is the fixture's own.
    mark_->AttachToList(mark_->DefaultList());
    mark_->AddRef();
    // A floor square at z = 0 over -20..20, material 0.
    floor_ = std::make_unique<world::Mesh>();
    floor_->AllocVertices(4);
    floor_->AllocPolygons(1);
    floor_->AllocPolygonVertices(0, 4);
    // The corners run clockwise seen from above. Pieces in the tests fall on the floor from that
    // side.
    const Vec3 p[4] = {Vec3(-20, -20, 0), Vec3(-20, 20, 0), Vec3(20, 20, 0), Vec3(20, -20, 0)};
    for (int i = 0; i < 4; ++i) floor_->SetVertexPosition(i, p[i]);
    floor_->SetQuad(0, 0, 1, 2, 3);
    zone_ = std::make_unique<world::Zone>();
    zone_->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(floor_.get(), 0));
    world::SetCurrentZone(zone_.get());
  }
  void TearDown() override {
    // Decals and pieces go first, while the zone and floor they were made in still exist. The zone
    // is then cleared as the current one before it is destroyed, and it goes before the mesh its
    // BSP was built from.
    render::FreeDecals();
    DeletePieces();
    world::SetCurrentZone(nullptr);
    zone_.reset();
    floor_.reset();
    render::ResetDebrisState();
    world::FreeBspPools();
    mark_.reset();
    EffectTest::TearDown();
  }

  // Lists the pieces still in play. Other kinds of client object are skipped by class, which also
  // makes the cast valid, and a piece that was removed has moved to another list and no longer
  // counts.
  static std::vector<render::Debris*> Pieces() {
    std::vector<render::Debris*> out;
    core::ObjectList* list = core::DefaultObjectList(core::kListClientObjects);
    for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
      if (core::ClassRegistry::IsKindOf(n, render::kDebrisClassId)) out.push_back(static_cast<render::Debris*>(n));
    }
    return out;
  }
  // A piece may be flying or already removed, so both lists are swept. The removed list may be
  // absent.
  static void DeletePieces() {
    for (core::ObjectList* l : {core::DefaultObjectList(core::kListClientObjects), world::RemovedObjectList()}) {
      if (!l) continue;
      for (core::NamedNode* n = l->FirstMember(); n;) {
        // The next member is fetched before the delete, since the node cannot be asked for it
        // afterwards.
        core::NamedNode* next = l->MemberAfter(n);
        if (core::ClassRegistry::IsKindOf(n, render::kDebrisClassId)) delete n;
        n = next;
      }
    }
  }
  // A removed piece is moved to the list, not freed, so a test may still read its state and must
  // leave the deletion to DeletePieces.
  static bool Removed(render::Debris* piece) {
    return piece->List() == world::RemovedObjectList();
  }
  // A triangle whose corners lie at the offsets from the centre (they must
  // sum to zero), facing +z.
  static std::unique_ptr<world::Mesh> Triangle(const Vec3& centre, const Vec3 offsets[3]) {
    auto mesh = std::make_unique<world::Mesh>();
    mesh->AllocVertices(3);
    mesh->AllocPolygons(1);
    mesh->AllocPolygonVertices(0, 3);
    for (int i = 0; i < 3; ++i) {
      mesh->SetVertexPosition(i, Vec3(centre.x + offsets[i].x, centre.y + offsets[i].y, centre.z + offsets[i].z));
      mesh->SetPolygonVertex(0, i, i);
    }
    // The plane holds normal · p + d = 0, so a face looking up at height 50 needs d = -50.
    mesh->GetPolygon(0)->SetPlane(Vec3(0, 0, 1), -centre.z);
    return mesh;
  }
  // A failed build is reported but does not stop the test, as EXPECT is not fatal; the bytes are
  // returned either way.
  static std::vector<uint8_t> Message(int kind, const Vec3& at, int count, const char* trail) {
    std::vector<uint8_t> m(render::kDebrisMessageSize);
    EXPECT_TRUE(render::BuildDebrisMessage(kind, at, count, trail, m.data()));
    return m;
  }

  std::unique_ptr<render::Texture> mark_;
  std::unique_ptr<world::Mesh> floor_;
  std::unique_ptr<world::Zone> zone_;
};

TEST_F(DebrisTest, ShatteringGivesPiecesPerCornerUntilAFarCorner) {
  const Vec3 centre(0, 0, 50);
  // With h about 8.66 the three corners lie 10 from the centre, since 25 + 75 = 100, and none is
  // far enough to stop the shattering.
  const float h = 10.0f * std::sqrt(3.0f) / 2.0f;
  const Vec3 even[3] = {Vec3(10, 0, 0), Vec3(-5, h, 0), Vec3(-5, -h, 0)};
  auto triangle = Triangle(centre, even);
  render::Debris::ShatterPolygon(0, triangle->GetPolygon(0), nullptr);
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 6u) << "two per corner";
  for (render::Debris* piece : pieces) {
    const float speed = piece->Velocity().Length();
    EXPECT_GE(speed, 20.0f - 1e-3f) << "base 4";
    EXPECT_LE(speed, 40.0f + 1e-3f);
    // The centre is at 50 and the normal points up, so pieces start 0.1 above the broken face.
    EXPECT_NEAR(piece->Position().z, 50.1f, 1e-4f) << "lifted off the centre along the normal";
    EXPECT_EQ(piece->PieceState(), render::Debris::kFlying);
    EXPECT_EQ(piece->TimeLeft(), render::kDebrisLifetime);
    EXPECT_EQ(piece->Trail(), nullptr);
    ASSERT_NE(piece->Sprite(), nullptr);
    EXPECT_EQ(piece->GetMesh(5), piece->Sprite());
    // Shape 1 is the type whose angles a sprite ignores, so a piece's picture does not turn with
    // its flight.
    EXPECT_EQ(piece->Sprite()->ShapeType(), 1);
  }
  // The second half counts from zero, so the first six must be gone.
  DeletePieces();
  // The second corner lies 150 from the centre: only the first corner's
  // pieces are made.
  const Vec3 far[3] = {Vec3(10, 0, 0), Vec3(0, 150, 0), Vec3(-10, -150, 0)};
  auto stretched = Triangle(centre, far);
  // The first corner is 10 away and gives its two pieces; the second ends the loop, so the third
  // is never looked at. The trail name is one of the sets added in SetUp, which is why the trails
  // are active.
  render::Debris::ShatterPolygon(0, stretched->GetPolygon(0), "puff8");
  const auto few = Pieces();
  ASSERT_EQ(few.size(), 2u);
  for (render::Debris* piece : few) {
    ASSERT_NE(piece->Trail(), nullptr);
    EXPECT_TRUE(piece->Trail()->IsActive());
  }
}

TEST_F(DebrisTest, ShatteringNothing) {
  const Vec3 even[3] = {Vec3(10, 0, 0), Vec3(-5, 8, 0), Vec3(-5, -8, 0)};
  auto triangle = Triangle(Vec3(0, 0, 5), even);
  // Kinds run from 0 to 17, so 18 and -1 are the nearest bad values on either side.
  render::Debris::ShatterPolygon(18, triangle->GetPolygon(0), nullptr);
  render::Debris::ShatterPolygon(-1, triangle->GetPolygon(0), nullptr);
  render::Debris::ShatterPolygon(0, nullptr, nullptr);
  world::Polygon loose;
  // Two corners do not make a face, so nothing may be thrown from it.
  loose.AllocVertices(2);
  render::Debris::ShatterPolygon(0, &loose, nullptr);
  EXPECT_TRUE(Pieces().empty());
}

TEST_F(DebrisTest, BurstMessagesAreThinnedByTheLoadCounter) {
  const auto& thin = render::DebrisThinningTable();
  int expected = 0;
  // The counter goes up before the table is read, so with a load of 65 the ten pieces carry the
  // numbers 66 to 75. Up to 69 the table decides, and from 70 on none is made. The count is taken
  // from the table itself, so changing its entries does not break the test.
  for (int i = 66; i <= 69; ++i) expected += thin[size_t(i)] != 0;
  render::SetDebrisLoad(65);
  const auto m = Message(0, Vec3(0, 0, 10), 10, nullptr);
  render::ReceiveDebris(m.data(), int(m.size()));
  EXPECT_LE(Pieces().size(), 4u);
  EXPECT_EQ(int(Pieces().size()), expected);
  // Pieces that were thinned out are counted too: 65 + 10 = 75.
  EXPECT_EQ(render::DebrisLoad(), 75);
  // One step per call, at most, per 100 ms.
  render::DecayDebrisLoad(250);
  EXPECT_EQ(render::DebrisLoad(), 74);
  for (int i = 0; i < 5; ++i) render::DecayDebrisLoad(100);
  EXPECT_EQ(render::DebrisLoad(), 69);
  render::SetDebrisLoad(0);
  render::DecayDebrisLoad(100);
  EXPECT_EQ(render::DebrisLoad(), 0) << "never below 0";
}

TEST_F(DebrisTest, BurstMessagesMakePiecesThatNeverStartDownward) {
  const auto m = Message(0, Vec3(1, 2, 10), 5, nullptr);
  // Header: to every subscriber, 28 bytes of kind 48.
  EXPECT_EQ(m[0] | m[1] << 8, 0xFFFF);
  // The second word is little-endian and packs two fields: the low 9 bits are the length and the
  // next 6 the kind. With the top bit clear, 48 << 9 | 28 is 0x601C.
  EXPECT_EQ((m[2] | m[3] << 8) & 0x1FF, 28);
  EXPECT_EQ(((m[2] | m[3] << 8) >> 9) & 0x3F, 48);
  render::ReceiveDebris(m.data(), int(m.size()));
  const auto pieces = Pieces();
  // The load starts at 0, so a burst of five is far below the range where pieces are dropped.
  ASSERT_EQ(pieces.size(), 5u);
  for (render::Debris* piece : pieces) {
    EXPECT_GE(piece->Velocity().z, 0.0f);
    // The small margins allow for rounding when the length is computed back from the velocity.
    EXPECT_GE(piece->Velocity().Length(), 15.0f - 1e-3f);
    EXPECT_LE(piece->Velocity().Length(), 30.0f + 1e-3f);
    EXPECT_EQ(piece->Position().x, 1.0f);
    EXPECT_EQ(piece->Trail(), nullptr) << "an empty name makes no trail";
  }
  DeletePieces();
  const auto trailed = Message(0, Vec3(0, 0, 10), 2, "puff8");
  render::ReceiveDebris(trailed.data(), int(trailed.size()));
  ASSERT_EQ(Pieces().size(), 2u);
  for (render::Debris* piece : Pieces()) {
    ASSERT_NE(piece->Trail(), nullptr);
    EXPECT_TRUE(piece->Trail()->IsActive());
  }
}

TEST_F(DebrisTest, HostileBurstMessagesAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int length;
    int kind;
    float x;
    const char* name;
  };
  // The message length is 28, so 27 is the longest that is too short. The empty case also passes a
  // null pointer, which must not be read.
  const Case cases[] = {
      {"short", 27, 0, 0.0f, nullptr},
      {"empty", 0, 0, 0.0f, nullptr},
      {"kind 18", 28, 18, 0.0f, nullptr},
      {"kind 255", 28, 255, 0.0f, nullptr},
      {"a position that is not finite", 28, 0, nan, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> m = Message(0, Vec3(0, 0, 10), 5, nullptr);
    // A valid message is built first and then altered, because the builder itself would refuse
    // these values. Byte 4 is the kind, and bytes 8 to 11 are x as a little-endian float.
    m[4] = uint8_t(c.kind);
    uint32_t u;
    std::memcpy(&u, &c.x, 4);
    for (int i = 0; i < 4; ++i) m[size_t(8 + i)] = uint8_t(u >> (8 * i));
    render::ReceiveDebris(c.length ? m.data() : nullptr, c.length);
    EXPECT_TRUE(Pieces().empty());
    // The refusal must come before the counter is raised, or bad messages could thin out the
    // pieces of good ones.
    EXPECT_EQ(render::DebrisLoad(), 0);
  }
  // A trail name that may not be a file name gives pieces without a trail
  // set; the name never reaches the sprite-set loader.
  std::vector<uint8_t> m = Message(0, Vec3(0, 0, 10), 1, "../puff");
  render::ReceiveDebris(m.data(), int(m.size()));
  // The bad name costs the piece only its trail's pictures: the trail object exists but is not
  // active.
  ASSERT_EQ(Pieces().size(), 1u);
  ASSERT_NE(Pieces()[0]->Trail(), nullptr);
  EXPECT_FALSE(Pieces()[0]->Trail()->IsActive());
  EXPECT_TRUE(Logged("sprite-set name refused"));
  uint8_t out[render::kDebrisMessageSize];
  // The sending side applies the same limits on kind and position as the receiving side.
  EXPECT_FALSE(render::BuildDebrisMessage(18, Vec3(0, 0, 0), 1, nullptr, out));
  EXPECT_FALSE(render::BuildDebrisMessage(0, Vec3(nan, 0, 0), 1, nullptr, out));
}

TEST_F(DebrisTest, APieceLandsStopsAtTheFloorAndLeavesAMark) {
  render::DebrisLook* look = &render::GetDebrisKind(0).looks[0];
  // A plain new, since the piece puts itself on the object lists and TearDown deletes it from
  // there.
  auto* piece = new render::Debris();
  ASSERT_TRUE(piece->Launch(look, Vec3(2, 3, 1), Vec3(0, 0, -1), 30.0f, nullptr));
  // At 30 units a second the piece would fall 3 units in 0.1 s, but the floor is 1 below. It must
  // stop at the crossing, not at the end of the step.
  piece->Update(100, 0.1f);
  EXPECT_EQ(piece->PieceState(), render::Debris::kLanded);
  EXPECT_NEAR(piece->Position().z, 0.0f, 1e-4f);
  EXPECT_NEAR(piece->Position().x, 2.0f, 1e-4f);
  // Landing and marking are two updates: the first only changes the state, the next one makes the
  // decal and removes the piece.
  EXPECT_EQ(core::DefaultObjectList(core::kListDecals)->CountMembers(), 0);
  piece->Update(16, 0.016f);
  EXPECT_TRUE(Removed(piece));
  ASSERT_EQ(core::DefaultObjectList(core::kListDecals)->CountMembers(), 1) << "a kind-0 mark";
  auto* decal = static_cast<render::Decal*>(core::DefaultObjectList(core::kListDecals)->FirstMember());
  EXPECT_EQ(decal->Quad()->GetSurface().Texture(), mark_.get());

  // A piece whose world is left before its next update leaves no mark.
  render::FreeDecals();
  auto* other = new render::Debris();
  ASSERT_TRUE(other->Launch(look, Vec3(2, 3, 1), Vec3(0, 0, -1), 30.0f, nullptr));
  other->Update(100, 0.1f);
  ASSERT_EQ(other->PieceState(), render::Debris::kLanded);
  // Another zone over the same floor. The geometry matches, so only the change of zone can keep
  // the mark away.
  world::Zone elsewhere;
  elsewhere.SetWorldBsp(world::BspOwner::BspOwnerFromMesh(floor_.get(), 0));
  world::SetCurrentZone(&elsewhere);
  other->Update(16, 0.016f);
  EXPECT_TRUE(Removed(other));
  EXPECT_EQ(core::DefaultObjectList(core::kListDecals)->CountMembers(), 0);
  // The local zone dies at the end of the test, so the fixture's must be current again before
  // that.
  world::SetCurrentZone(zone_.get());
}

TEST_F(DebrisTest, APieceThatHitsNothingGoesAfterItsTime) {
  render::DebrisLook* look = &render::GetDebrisKind(0).looks[1];
  auto* piece = new render::Debris();
  // The start is far outside the floor's -20 to 20, so the piece can fall past it without landing.
  ASSERT_TRUE(piece->Launch(look, Vec3(100, 100, 100), Vec3(0, 0, 1), 20.0f, "puff8"));
  int updates = 0;
  // The limit of 100 keeps a piece that is never removed from hanging the test.
  while (!Removed(piece) && updates < 100) {
    piece->Update(500, 0.5f);
    ++updates;
  }
  EXPECT_EQ(updates, 12) << "ten steps use the 5 s, the eleventh ends it, the twelfth removes it";
  EXPECT_LT(piece->Velocity().z, 0.0f) << "gravity";
  // The answer 2 asks the player to loop the animation; the other message gets 3.
  EXPECT_EQ(piece->HandleMessage(render::kMessagePassEnded, nullptr, nullptr), 2);
  EXPECT_EQ(piece->HandleMessage(3, nullptr, nullptr), 3);
}

TEST_F(DebrisTest, ALookWhoseSetIsNotLoadedMakesNoPiece) {
  render::DebrisLook look{"nosuchset", 0.5f, 0.03f, nullptr};
  // Launch refuses before the piece reaches a list, so here the unique_ptr stays the only owner.
  auto piece = std::make_unique<render::Debris>();
  EXPECT_FALSE(piece->Launch(&look, Vec3(0, 0, 5), Vec3(0, 0, 1), 20.0f, nullptr));
  EXPECT_TRUE(Logged("nosuchset"));
  EXPECT_TRUE(Pieces().empty());
}

// The sample world holds every look's set, the puff set trails name and the
// decal textures.
class SampleDebrisTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    core::ResetObjectListsForTests();
    render::ResetDebrisState();
    render::ResetEffectSpawnLoad();
    UseDataDirectory(GAME_SAMPLE_DIR);
  }
  void TearDown() override {
    // The loader stops first, before the index and the cache it may be filling are taken down.
    // This also runs after tests that never started it.
    core::StopLoader();
    render::ResetDebrisState();
    render::SetTextureIndex(nullptr);
    render::FlushTextureCache();
    core::ResetObjectListsForTests();
    RenderTest::TearDown();
  }
};

TEST_F(SampleDebrisTest, EveryLookAndTheTrailPuffsLoad) {
  ASSERT_EQ(core::InitLoader(), 1);
  for (int kind = 0; kind < render::kDebrisKindCount; ++kind) {
    render::DebrisKind& k = render::GetDebrisKind(kind);
    ASSERT_GE(k.count, 1);
    ASSERT_LE(k.count, render::kDebrisMaxLooks);
    for (int i = 0; i < k.count; ++i) {
      SCOPED_TRACE(k.looks[size_t(i)].name);
      render::SpriteSet* set = render::FindOrLoadSpriteSet(k.looks[size_t(i)].name, 0);
      ASSERT_NE(set, nullptr);
      // Sets are filled in by the loader after the call returns, so the frame count means nothing
      // until the wait is over.
      set->WaitUntilLoaded();
      EXPECT_GE(set->GetFrameCount(0), 1);
    }
  }
  render::SpriteSet* puff = render::FindOrLoadSpriteSet("trail01", 0);
  ASSERT_NE(puff, nullptr);
  puff->WaitUntilLoaded();
  std::vector<uint8_t> m(render::kDebrisMessageSize);
  // Four pieces from a load of 0 are below the thinning range, so exactly four are expected.
  ASSERT_TRUE(render::BuildDebrisMessage(4, Vec3(1, 1, 1), 4, "trail01", m.data()));
  render::ReceiveDebris(m.data(), int(m.size()));
  int pieces = 0;
  core::ObjectList* list = core::DefaultObjectList(core::kListClientObjects);
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (!core::ClassRegistry::IsKindOf(n, render::kDebrisClassId)) continue;
    ++pieces;
    auto* piece = static_cast<render::Debris*>(n);
    ASSERT_NE(piece->Trail(), nullptr);
    // The trail must share the set that was looked up earlier under the same name, not load a
    // second copy.
    EXPECT_EQ(piece->Trail()->GetSpriteSet(), puff);
  }
  EXPECT_EQ(pieces, 4);
}

TEST_F(SampleDebrisTest, TheDecalTexturesAreInTheIndex) {
  render::CreateTextureIndex();
  for (const char* name : {render::kDecalScorchTexture, render::kDecalMarkTexture, render::kDecalWaterTexture,
                           render::kDecalRippleTexture}) {
    SCOPED_TRACE(name);
    render::Texture* t = render::FindOrLoadTexture(name);
    ASSERT_NE(t, nullptr);
    // A positive duration matters because it is the time a decal's picture is given to show.
    EXPECT_GT(t->GetFrameDuration(), 0);
  }
  auto* ripple = render::FindOrLoadTexture(render::kDecalRippleTexture);
  // The class check is fatal and comes before the cast, which would otherwise read a plain texture
  // as an animated one.
  ASSERT_TRUE(core::ClassRegistry::IsKindOf(ripple, render::kAnimatedTextureClassId));
  EXPECT_EQ(static_cast<render::AnimatedTexture*>(ripple)->FrameCount(), 4);
}

// The beams of colour kinds 0 and 1 draw with textures of those names; the
// sample holds both, so neither is reported missing nor falls back to a
// solid colour.
TEST_F(SampleDebrisTest, TheBeamsNamedTexturesAreInTheIndex) {
  render::CreateTextureIndex();
  for (const char* name : render::kBeamTextureNames) {
    SCOPED_TRACE(name);
    render::Texture* t = render::FindOrLoadTexture(name);
    ASSERT_NE(t, nullptr);
    // More than one texel each way tells a real picture from a single-texel one.
    EXPECT_GT(t->Width(), 1);
    EXPECT_GT(t->Height(), 1);
  }
}

TEST_F(SampleDebrisTest, TheLastRoomsFloorIsWaterAndTakesRipples) {
  render::CreateTextureIndex();
  core::Stream s;
  ASSERT_TRUE(s.OpenRead((std::string(GAME_SAMPLE_DIR) + "/" + sample::kSampleZoneMeshFile).c_str()));
  world::Mesh* read = nullptr;
  ASSERT_TRUE(s.ReadObjectAs<world::Mesh>(&read));
  // The reader hands back a raw pointer; from here the unique_ptr owns the mesh.
  std::unique_ptr<world::Mesh> mesh(read);
  std::vector<world::Polygon*> water;
  for (int i = 0; i < mesh->PolygonCount(); ++i) {
    // The water polygon is found by its material, so the test does not depend on the order of
    // polygons in the file.
    if (mesh->GetPolygon(i)->GetSurface().Material() == sample::kWaterMaterial) water.push_back(mesh->GetPolygon(i));
  }
  ASSERT_EQ(water.size(), 1u);
  EXPECT_GT(water[0]->Normal().z, 0.99f);
  world::InitBspPools();
  world::Zone zone;
  zone.SetWorldBsp(world::BspOwner::BspOwnerFromMesh(mesh.get(), 0));
  world::SetCurrentZone(&zone);
  const Vec3 at = water[0]->VertexPosition(0);
  // The point is moved one unit in x and y off the corner, so that it does not lie on the
  // polygon's very edge.
  render::Decal* ripple = render::Decal::Make(7, Vec3(at.x + 1, at.y + 1, at.z), water[0]);
  ASSERT_NE(ripple, nullptr);
  EXPECT_EQ(ripple->Quad()->GetSurface().Texture(), render::FindOrLoadTexture(render::kDecalRippleTexture));
  EXPECT_EQ(ripple->LinkCount(), 1);
  // The same kind of decal on polygon 0, which is not water, must give null.
  EXPECT_EQ(render::Decal::Make(7, Vec3(1, 1, 0), mesh->GetPolygon(0)), nullptr) << "dry floors take none";
  // Decals go before the zone is cleared, and the zone is cleared while the local object still
  // exists.
  render::FreeDecals();
  world::SetCurrentZone(nullptr);
  world::FreeBspPools();
}

}  // namespace
