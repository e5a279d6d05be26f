// Decals: the kind table, making a decal's square on a hit polygon, its
// lifetime, and the periodic clearing and refiling of every decal.
#include "render/decal.h"

#include <cmath>
#include <exception>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/trace.h"
#include "render/texture.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/zone.h"

namespace render {

// Places textured squares on surfaces and ages them until their texture's time is up. Make has
// Build choose a texture by kind and material, lay a quad on the surface, file it in the current
// zone's tree and add the decal to the decal list. UpdateDecals walks that list, and when its
// countdown ends it unlinks and refiles what is left. The kind table is filled by the first build
// that needs it and keeps texture references until FreeDecals, after which it can be filled again.
IMPLEMENT_PERSISTENT_CLASS(Decal, world::ModelObject, kDecalClassId);

namespace {

// Per kind: main texture, the material-17 texture, size, random turn.
struct KindRow {
  // Used for every material except the water one. Null here, as in the last row, means the kind
  // marks water only.
  const char* main;
  // Used for the water material alone; null means the kind leaves no mark there.
  const char* water;
  float size;
  int32_t randomOrientation;
};
constexpr KindRow kKindRows[kDecalKindCount] = {
    {kDecalMarkTexture, kDecalWaterTexture, 1.5f, 1},
    {nullptr, nullptr, 0.0f, 0},  // never filled: makes no decal
    {kDecalScorchTexture, kDecalWaterTexture, 2.0f, 1},
    {kDecalMarkTexture, kDecalWaterTexture, 3.0f, 1},
    {kDecalMarkTexture, kDecalWaterTexture, 1.5f, 1},
    {kDecalMarkTexture, nullptr, 0.5f, 1},
    {kDecalMarkTexture, kDecalWaterTexture, 1.5f, 1},
    {nullptr, kDecalRippleTexture, 1.75f, 0},
};

struct DecalState {
  std::array<DecalKindEntry, kDecalKindCount> kinds{};
  bool kindsMade = false;
  int32_t countdown = kDecalRefilePeriod;
};

DecalState& S() {
  static DecalState state;
  return state;
}

// 32 evenly spaced turns as (cos, sin) pairs.
std::array<std::array<float, 2>, kDecalTurnCount> MakeTurns() {
  std::array<std::array<float, 2>, kDecalTurnCount> turns{};
  for (int i = 0; i < kDecalTurnCount; ++i) {
    // Steps of 11.25 degrees: entry 0 is (1, 0) and entry 8, a quarter turn, is about (0, 1).
    const double a = 2.0 * 3.14159265358979 * i / kDecalTurnCount;
    turns[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  return turns;
}

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

core::Vec3 Cross(const core::Vec3& a, const core::Vec3& b) {
  core::Vec3 out;
  a.Cross(b, &out);
  return out;
}

core::ObjectList* DecalList() { return core::DefaultObjectList(core::kListDecals); }

// The world tree decals are filed into: the zone's, when it is loaded.
world::BspOwner* DecalTree(world::Zone* zone) {
  // Callers must allow for null, which means there is no tree to file into at present.
  if (!zone || !zone->IsLoaded()) return nullptr;
  return zone->WorldBspNoWait();
}

Decal* AsDecal(core::NamedNode* node) {
  return core::ClassRegistry::IsKindOf(node, kDecalClassId) ? static_cast<Decal*>(node) : nullptr;
}

void MakeKinds() {
  if (S().kindsMade) return;
  // Set once for the whole table, so a texture that was not found is not looked up again until
  // FreeDecals clears the flag.
  S().kindsMade = true;
  for (int kind = 0; kind < kDecalKindCount; ++kind) {
    // Kind 1 keeps its empty slots, and Build turns it down for want of a texture.
    if (kind != 1) S().kinds[kind].Init(kind);
  }
}

}  // namespace

// ---------------------------------------------------------------- tables

void DecalKindEntry::Init(int kind) {
  if (kind < 0 || kind >= kDecalKindCount) return;
  // Drops the references of an earlier Init before the slots are overwritten.
  Release();
  const KindRow& row = kKindRows[kind];
  size = row.size;
  randomOrientation = row.randomOrientation;
  Texture* main = row.main ? FindOrLoadTexture(row.main) : nullptr;
  for (Texture*& slot : textures) {
    slot = main;
    // One reference is taken per slot, not per texture, because Release gives one back for each
    // filled slot.
    if (slot) slot->AddRef();
  }
  Texture*& water = textures[kDecalWaterMaterial];
  // The loop above has already put the main texture in this slot with a reference, which must be
  // given back before the slot is replaced. A row without a water texture therefore ends with null
  // here.
  if (water) water->Release();
  water = row.water ? FindOrLoadTexture(row.water) : nullptr;
  if (water) water->AddRef();
}

void DecalKindEntry::Release() {
  for (Texture*& slot : textures) {
    if (slot) slot->Release();
    // Nulling the slot makes a second Release do nothing.
    slot = nullptr;
  }
}

const DecalKindEntry& GetDecalKind(int kind) { return S().kinds[static_cast<size_t>(kind)]; }

const std::array<std::array<float, 2>, kDecalTurnCount>& DecalTurnTable() {
  static const auto turns = MakeTurns();
  return turns;
}

const std::array<float, kDecalSizeFactorCount>& DecalSizeFactors() {
  static constexpr std::array<float, kDecalSizeFactorCount> factors = {0.55f, 0.6f, 0.65f, 0.7f,
                                                                       0.75f, 0.8f, 0.9f,  1.0f};
  return factors;
}

// ---------------------------------------------------------------- decal

Decal::~Decal() { UnlinkAll(); }

core::ObjectList* Decal::DefaultList() { return DecalList(); }

// Copies what Build needs out of the polygon, so a decal can be made later without it. A null
// polygon gives the default surface.
DecalSurface DecalSurface::Of(const world::Polygon* polygon) {
  DecalSurface s;
  if (!polygon) return s;
  s.normal = polygon->Normal();
  s.material = polygon->GetSurface().Material();
  const world::Mesh* owner = polygon->Owner();
  s.movable = owner && core::ClassRegistry::IsKindOf(owner, world::kMovableMeshClassId);
  return s;
}

Decal* Decal::Make(int kind, const core::Vec3& point, const world::Polygon* hit) {
  if (!hit) return nullptr;
  return Make(kind, point, DecalSurface::Of(hit));
}

Decal* Decal::Make(int kind, const core::Vec3& point, const DecalSurface& surface) {
  auto* decal = new Decal();
  if (decal->Build(kind, point, surface)) return decal;
  // Build can fail with its mesh already added; deleting the decal cleans up the partial work.
  delete decal;
  return nullptr;
}

bool Decal::Build(int kind, const core::Vec3& point, const DecalSurface& surface) {
  // Surfaces of movable meshes are refused: the corners are fixed positions around the point and
  // would not follow a moving mesh.
  if (kind < 0 || kind >= kDecalKindCount || surface.movable || !Finite(point)) return false;
  world::BspOwner* tree = DecalTree(world::GetCurrentZone());
  if (!tree) return false;
  // Comes after the tree check, so the kind textures are not loaded while there is nowhere to file
  // a decal.
  MakeKinds();
  const DecalKindEntry& entry = S().kinds[static_cast<size_t>(kind)];
  const int material = surface.material;
  if (material < 0 || material >= world::kMaterialCount) return false;
  Texture* texture = entry.textures[static_cast<size_t>(material)];
  if (!texture) return false;
  const core::Vec3 n = surface.normal;
  if (!Finite(n) || n.Length() < core::kNormalizeThreshold) return false;

  // The square's axes: a reference direction across the surface, turned at
  // random or fixed by whether the surface is a floor or a wall.
  core::Vec3 r;
  if (entry.randomOrientation) {
    const auto& turn = DecalTurnTable()[static_cast<size_t>(core::RandomNext() & (kDecalTurnCount - 1))];
    // The reference direction is laid in the plane of the two axes other than the normal's main
    // one, so it cannot run parallel to the normal. For a floor with n = (0, 0, 1) it is (cos,
    // sin, 0), which turns the square on the floor.
    if (std::fabs(n.z) > kDecalAxisLimit) {
      r = core::Vec3(turn[0], turn[1], 0.0f);
    } else if (std::fabs(n.y) > kDecalAxisLimit) {
      r = core::Vec3(turn[0], 0.0f, turn[1]);
    } else {
      r = core::Vec3(0.0f, turn[0], turn[1]);
    }
  } else {
    // Without a random turn, floors and ceilings take the y axis as reference and other surfaces
    // the z axis, so such decals line up with each other.
    r = std::fabs(n.z) > kDecalAxisLimit ? core::Vec3(0.0f, 1.0f, 0.0f) : core::Vec3(0.0f, 0.0f, 1.0f);
  }
  core::Vec3 e1 = Cross(n, r);
  if (e1.Normalize() < core::kNormalizeThreshold) return false;
  // Crossing back with the normal gives the part of r that lies in the surface, so e1, e2 and n
  // are at right angles even on a slope.
  core::Vec3 e2 = Cross(e1, n);
  if (e2.Normalize() < core::kNormalizeThreshold) return false;
  // h is half the side, as the corners lie h either way from the point. Size 1.5 with factors 0.55
  // to 1 gives sides from 1.65 to 3; a fixed kind of size 1.75 gets a side of exactly 1.75.
  const float h = entry.randomOrientation
                      ? entry.size * DecalSizeFactors()[static_cast<size_t>(core::RandomNext() & (kDecalSizeFactorCount - 1))]
                      : entry.size * 0.5f;
  const core::Vec3 a(e1.x * h, e1.y * h, e1.z * h);
  const core::Vec3 b(e2.x * h, e2.y * h, e2.z * h);

  auto meshes = AddMeshes(1, nullptr);
  if (meshes.empty()) return false;
  mesh_ = meshes[0].get();
  mesh_->AllocVertices(4);
  mesh_->AllocPolygons(1);
  mesh_->AllocPolygonVertices(0, 4);
  quad_ = mesh_->PolygonCount() == 1 ? mesh_->GetPolygon(0) : nullptr;
  // The counts are read back in case an allocation fell short; the code below writes four corners
  // without further checks.
  if (mesh_->VertexCount() != 4 || !quad_ || quad_->VertexCount() != 4) return false;
  const float w = static_cast<float>(texture->Width());
  const float t = static_cast<float>(texture->Height());
  const core::Vec3 corners[4] = {
      core::Vec3(point.x + a.x + b.x, point.y + a.y + b.y, point.z + a.z + b.z),
      core::Vec3(point.x - a.x + b.x, point.y - a.y + b.y, point.z - a.z + b.z),
      core::Vec3(point.x - a.x - b.x, point.y - a.y - b.y, point.z - a.z - b.z),
      core::Vec3(point.x + a.x - b.x, point.y + a.y - b.y, point.z + a.z - b.z),
  };
  // In texels, not 0 to 1, and in the same order around the square as the corners.
  const float uv[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, t}, {0.0f, t}};
  for (int i = 0; i < 4; ++i) {
    quad_->SetVertexIndex(i, i);
    mesh_->SetVertexPosition(i, corners[i]);
    quad_->SetUV(i, uv[i][0], uv[i][1]);
  }
  quad_->GetSurface().SetTexture(texture);
  // The plane takes the surface's own normal, not one worked out from the corners; its distance is
  // then set from the hit point.
  quad_->SetPlane(n, 0.0f);
  quad_->UpdatePlaneD(point);

  tree->FileDecal(mesh_, this);
  frame_ = 0;
  if (core::ClassRegistry::IsKindOf(texture, kAnimatedTextureClassId)) {
    // An animated texture lives frame by frame, so this is only the first frame's time. A still
    // texture's duration, below, is the decal's whole life.
    timeLeft_ = static_cast<AnimatedTexture*>(texture)->GetFrameDurationAt(0);
  } else {
    timeLeft_ = texture->GetFrameDuration();
  }
  AttachToList(DecalList());
  return true;
}

Texture* Decal::QuadTexture() const {
  if (!quad_) return nullptr;
  core::NamedNode* t = quad_->GetSurface().Texture();
  return core::ClassRegistry::IsKindOf(t, kTextureClassId) ? static_cast<Texture*>(t) : nullptr;
}

// Returns true when the decal has deleted itself; the caller must not touch it afterwards.
bool Decal::Update(int32_t ms) {
  timeLeft_ -= ms;
  Texture* texture = QuadTexture();
  if (texture && core::ClassRegistry::IsKindOf(texture, kAnimatedTextureClassId)) {
    auto* animated = static_cast<AnimatedTexture*>(texture);
    // A texture without frames has its end reached at once.
    while (timeLeft_ <= 0) {
      ++frame_;
      if (frame_ >= animated->FrameCount()) {
        delete this;
        return true;
      }
      // Adding to the negative rest carries the overshoot on. With 100 ms frames, 30 ms left and a
      // step of 250, the time goes to -220, -120, -20 and 80, three frames further on.
      timeLeft_ += animated->GetFrameDurationAt(frame_);
    }
    return false;
  }
  if (timeLeft_ <= 0) {
    delete this;
    return true;
  }
  return false;
}

// Decals of one kind can share a texture, so the decal's own frame has to be set on it before that
// decal is drawn.
void Decal::ShowOwnFrame() {
  Texture* texture = QuadTexture();
  if (texture && core::ClassRegistry::IsKindOf(texture, kAnimatedTextureClassId)) {
    static_cast<AnimatedTexture*>(texture)->SetFrame(frame_);
  }
}

// ---------------------------------------------------------------- the list

void RefileDecals(world::Zone* zone) {
  core::TraceScope scope("RefileDecals");
  // A null zone means the current one, which is how the periodic refile calls it.
  world::BspOwner* tree = DecalTree(zone ? zone : world::GetCurrentZone());
  core::ObjectList* list = DecalList();
  if (!tree || !list) return;
  for (core::NamedNode* node = list->FirstMember(); node; node = list->MemberAfter(node)) {
    if (Decal* decal = AsDecal(node); decal && decal->DecalMesh()) tree->FileDecal(decal->DecalMesh(), decal);
  }
}

namespace {

void UpdateDecalList(int32_t ms) {
  core::ObjectList* list = DecalList();
  // Without a current world decals do not age, and the refile countdown stands still too.
  if (!world::GetCurrentWorld() || !list) return;
  for (core::NamedNode* node = list->FirstMember(); node;) {
    // Fetched before Update, which may delete the node and with it the way to the next one.
    core::NamedNode* next = list->MemberAfter(node);
    if (Decal* decal = AsDecal(node)) decal->Update(ms);
    node = next;
  }
  S().countdown -= ms;
  if (S().countdown > 0) return;
  // The order matters from here on: decals let go of their links, the trees forget their lists,
  // and only then are the pools reset and filled afresh. Resetting earlier would leave links to
  // entries that are handed out again.
  for (core::NamedNode* node = list->FirstMember(); node; node = list->MemberAfter(node)) {
    if (Decal* decal = AsDecal(node)) decal->UnlinkAll();
  }
  // Every tree that was given lists forgets them, not only the current
  // zone's: the reset hands the list heads out again.
  world::ClearDecalsInEveryTree();
  world::ResetBspPools();
  RefileDecals(nullptr);
  // Added, not assigned, so an overshoot shortens the next period and the average interval holds.
  S().countdown += kDecalRefilePeriod;
}

bool faultLogged = false;

}  // namespace

void UpdateDecals(int32_t ms, float seconds) {
  (void)seconds;
  core::TraceScope scope("UpdateDecals");
  // A fault ends this frame's update; only the first of the run is logged.
  try {
    UpdateDecalList(ms);
  } catch (const std::exception& e) {
    if (!faultLogged) core::Log(core::Channel::kRender, core::Level::kError, "decal update fault: %s", e.what());
    faultLogged = true;
  }
}

int32_t DecalRefileCountdown() { return S().countdown; }
void SetDecalRefileCountdown(int32_t ms) { S().countdown = ms; }

void InstallDecalServices() {
  // Reads the present services and changes one entry, so hooks installed by others are kept.
  world::ZoneServices services = world::GetZoneServices();
  services.refileDecals = &RefileDecals;
  world::SetZoneServices(services);
}

void FreeDecals() {
  if (core::ObjectList* list = DecalList()) {
    while (core::NamedNode* node = list->FirstMember()) {
      Decal* decal = AsDecal(node);
      if (!decal) {
        // The loop asks for the first member again each round, so a node that is not a decal must
        // leave the list or the loop would not end.
        node->AttachToList(nullptr);
        continue;
      }
      delete decal;
    }
  }
  world::ClearDecalsInEveryTree();
  // Runs after the decals are gone, as their quads were using these textures.
  for (DecalKindEntry& entry : S().kinds) entry.Release();
  S().kindsMade = false;
  S().countdown = kDecalRefilePeriod;
}

}  // namespace render
