// The game and menu frames, the translucent buckets and screenshots.
#include "render/frame_draw.h"

#include <cstdio>
#include <optional>
#include <memory>
#include <vector>

#include "app/frame_loop.h"
#include "core/overlay.h"
#include "core/sound_system.h"
#include "core/class_registry.h"
#include "core/files.h"
#include "core/log.h"
#include "core/object_list.h"
#include "platform/card/card.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/replica.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/image.h"
#include "render/palette.h"
#include "render/texture.h"
#include "render/card_polygon.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "render/renderer.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/view.h"
#include "world/bsp_pools.h"
#include "world/class_ids.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/model_object.h"
#include "world/poly_fragment.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;
namespace card = platform::card;

namespace {

// Draws and presents the menu and world frames, sorts translucent polygons by depth, and saves
// screenshots. During the world update, translucent objects are split from the rest and their
// fragments are put in distance buckets; the world frame draws the world, the backdrop, then the
// buckets from far to near, and last the flat overlays under a buffer lock. Drawing leaves the
// buckets filled, so they have to be cleared before the next fill. InstallFrameDrawingServices
// connects these steps to the client, world update and renderer callbacks.
bool screenshotRequested = false;
// A world without a backdrop zone file is asked for it once, not every frame.
bool gBackdropMissing = false;

// A node is on one bucket list or on the free list, never both. It only points at its fragment and
// does not delete it.
struct BucketNode {
  world::PolyFragment* fragment = nullptr;
  uint8_t colour = 255;
  BucketNode* next = nullptr;
};
// Index 0 holds the nearest fragments and index 10 everything from distance 1024 outwards.
BucketNode* gBuckets[kTranslucentBucketCount] = {};
// Nodes given back by a clear wait here for reuse, so allocation stops once the busiest frame has
// been met.
BucketNode* gFree = nullptr;

// Writes the lowest byte first whatever the machine's byte order: 921654 (0x000E1036) in 4 bytes
// becomes 36 10 0E 00.
void PutLE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Picks the blend byte at draw time. The queued byte stands unless the fragment comes from a
// sprite whose owner is one of two classes with its flag set to 1; then the world's pulse level
// decides. The exact class tests are what make the casts below valid.
uint8_t ShadeFor(world::PolyFragment* f, uint8_t byte) {
  if (!f || !f->source) return byte;
  world::Mesh* mesh = f->source->Owner();
  if (!mesh || !core::ClassRegistry::IsExactly(mesh, kSpriteObjectClassId)) return byte;
  world::ModelObject* owner = mesh->Owner();
  if (owner && core::ClassRegistry::IsExactly(owner, net::kNetAvatarClassId) &&
      static_cast<NetAvatar*>(owner)->CycleFlag() == 1) {
    return TranslucentPulseShade();
  }
  if (owner && core::ClassRegistry::IsExactly(owner, net::kNetEffectBClassId) &&
      static_cast<NetEffectB*>(owner)->ShadeFlag() == 1) {
    return static_cast<uint8_t>(TranslucentPulseShade() - 2);
  }
  return byte;
}

}  // namespace

uint8_t TranslucentPulseShade() { return world::GetPulseLevel(); }

// The limits are exclusive: 15.9 gives 0, 16 gives 1, 100 gives 4 and 1024 gives 10. A NaN fails
// each comparison and also lands in 10.
int TranslucentBucketIndex(float distance) {
  for (int i = 0; i < 10; ++i) {
    if (distance < kTranslucentBucketLimits[i]) return i;
  }
  return 10;
}

void ClearTranslucentBuckets() {
  for (BucketNode*& head : gBuckets) {
    while (head) {
      BucketNode* n = head;
      head = n->next;
      n->next = gFree;
      gFree = n;
    }
  }
}

void ForgetBackdropMiss() { gBackdropMissing = false; }

// Clearing first moves every node to the free list, so the single loop below releases them all.
void FreeTranslucentBuckets() {
  ClearTranslucentBuckets();
  while (gFree) {
    BucketNode* n = gFree;
    gFree = n->next;
    delete n;
  }
}

void AddToTranslucentBucket(world::ModelObject* object, world::PolyFragment* fragment, float distance) {
  const int i = TranslucentBucketIndex(distance);
  BucketNode* n = gFree;
  if (n) {
    gFree = n->next;
  } else {
    n = new BucketNode();
  }
  // A recycled node still carries its former fragment and colour, so each field is set again here.
  n->fragment = fragment;
  n->colour = 255;
  // Inserting at the head takes constant time but leaves a bucket unsorted; depth order holds
  // between buckets only.
  n->next = gBuckets[i];
  gBuckets[i] = n;
  core::NamedNode* p = object ? object->GetAnimPlayer() : nullptr;
  // The kind is checked before the cast. An object without an animation player or sprite set keeps
  // 255, which is full opacity.
  if (p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId)) {
    if (SpriteSet* set = static_cast<AnimPlayer*>(p)->GetSpriteSet()) n->colour = set->TranslucencyColor();
  }
}

int TranslucentBucketFragments(int bucket, world::PolyFragment** out, int max) {
  int count = 0;
  if (bucket < 0 || bucket >= kTranslucentBucketCount) return 0;
  for (BucketNode* n = gBuckets[bucket]; n && count < max; n = n->next) out[count++] = n->fragment;
  return count;
}

void QueueTranslucentObjects(core::ObjectList* list, world::BspOwner* owner) {
  if (!list) {
    Log(Channel::kRender, Level::kWarn, "translucent pass: no object list");
    return;
  }
  if (!owner) {
    Log(Channel::kRender, Level::kWarn, "translucent pass: no pool owner");
    return;
  }
  // Select and Lock are paired with Unlock and Deselect at the end. The loop skips members with
  // `continue` only; a return inside it would leave the list locked and the owner selected.
  owner->Select();
  list->Lock();
  const core::Vec3& camera = ViewCameraPosition();
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) {
    if (!core::ClassRegistry::IsKindOf(n, world::kModelObjectClassId)) continue;
    auto* object = static_cast<world::ModelObject*>(n);
    if (object->IsVisible() != 1) continue;
    world::Mesh* mesh = object->GetMesh(0);
    if (!mesh || mesh->PolygonCount() < 1 || mesh->VertexCount() < 1) continue;
    float distance = 0.0f;
    // Sprites outside the view are dropped here, and the test also supplies their distance. Other
    // meshes are not culled at this point and are measured from the camera to their first vertex.
    if (core::ClassRegistry::IsExactly(mesh, kSpriteObjectClassId)) {
      if (!mesh->IsInView(&distance)) continue;
    } else {
      core::Vec3 d = mesh->GetVertex(0)->position;
      d.SetDifference(d, camera);
      distance = d.Length();
    }
    core::Vertex* vertices = mesh->UpdateForView();
    world::PolyFragment* fragment = world::AllocPolyFragment();
    // When no fragment can be had, the object is simply not drawn this frame.
    if (!fragment) continue;
    // Only polygon 0 is queued, so a mesh with several polygons would show just its first.
    if (!fragment->InitFromPolygon(mesh->GetPolygon(0), vertices, mesh->VertexCount())) continue;
    AddToTranslucentBucket(object, fragment, distance);
  }
  list->Unlock();
  world::BspOwner::Deselect();
}

void DrawTranslucentBuckets() {
  card::Card& c = RendererCard();
  c.DepthBufferMode(card::DepthBuffering::kWBuffer);
  c.DepthBufferFunction(card::CompareFunction::kLess);
  c.DepthBiasLevel(0);
  c.ConstantColorValue(0x88888888u);
  c.AlphaCombine(card::CombineFunction::kScaleOther, card::CombineFactor::kOne, card::CombineLocal::kConstant,
                 card::CombineOther::kConstant, false);
  // Standard transparency: source * alpha + destination * (1 - alpha). The result depends on what
  // is already in the buffer, hence the drawing order below.
  c.AlphaBlendFunction(card::BlendFactor::kSrcAlpha, card::BlendFactor::kOneMinusSrcAlpha, card::BlendFactor::kOne,
                       card::BlendFactor::kZero);
  // Farthest bucket first, so nearer fragments blend over those behind them.
  for (int b = kTranslucentBucketCount - 1; b >= 0; --b) {
    for (BucketNode* n = gBuckets[b]; n; n = n->next) {
      world::PolyFragment* f = n->fragment;
      if (!f || f->count < 3) continue;
      // Local copies, because clipping receives their addresses and may change them; the
      // fragment's own fields stay as they were.
      core::Vertex** vertices = f->vertices;
      world::TexCoord** uvs = f->uvs;
      int count = f->count;
      TransformPolygonVertices(vertices, count);
      if (!ClipPolygonToView(&vertices, &uvs, &count)) continue;
      SetCurrentDrawPolygon(f);
      const uint8_t byte = ShadeFor(f, n->colour);
      // The multiplication repeats the byte in all four channels: 0x80 becomes 0x80808080, which
      // sets the alpha whatever the channel order.
      c.ConstantColorValue(static_cast<uint32_t>(byte) * 0x01010101u);
      ProjectAndDrawPolygon(vertices, uvs, count);
    }
  }
  // Source one and destination zero turn blending off again, so polygons drawn later overwrite
  // instead of mixing.
  c.AlphaBlendFunction(card::BlendFactor::kOne, card::BlendFactor::kZero, card::BlendFactor::kOne,
                       card::BlendFactor::kZero);
  c.AlphaCombine(card::CombineFunction::kZero, card::CombineFactor::kZero, card::CombineLocal::kConstant,
                 card::CombineOther::kConstant, false);
  c.DepthBufferMode(card::DepthBuffering::kWBufferCompareToBias);
  c.DepthBufferFunction(card::CompareFunction::kEqual);
  c.DepthBiasLevel(-1);
}

// The menu frame does not clear: what the back buffer holds (the start-up
// image at first) stays under the cursor.
namespace {
FrontEndDrawing gFrontEnd;
}  // namespace

void SetFrontEndDrawing(const FrontEndDrawing& drawing) { gFrontEnd = drawing; }

// The cursor comes last to stay on top of the menu and messages. If the lock fails, the frame is
// still presented without them.
void DrawMenuFrame() {
  if (LockFrameBuffer() == 1) {
    if (gFrontEnd.drawMenu) gFrontEnd.drawMenu();
    core::DrawMessages();
    app::DrawMouseCursor();
    UnlockFrameBuffer();
  }
  PresentFrame();
}

// Draws the backdrop zone with the camera at the origin, so it turns with the view but never comes
// closer as the player moves. Both early exits come before any camera, palette or fog change, so
// they leave nothing to restore.
static void DrawBackdrop() {
  world::Zone* zone = world::FindOrLoadZone(kBackdropZoneName, false);
  if (!zone && !gBackdropMissing) {
    zone = world::FindOrLoadZone(kBackdropZoneName, true);
    gBackdropMissing = zone == nullptr;
  }
  if (!zone) return;
  world::BspOwner* bsp = zone->GetWorldBsp();
  // Copied by value, so that moving the camera cannot alter the saved position.
  const core::Vec3 saved = ViewCameraPosition();
  SetViewCameraPosition(core::Vec3(0, 0, 0));
  // The view planes follow the camera position, so they are computed again after each move, here
  // and after the restore.
  UpdateViewPlanes();
  UseBackdropPalette();
  RendererCard().FogMode(card::Fog::kDisable);
  if (bsp && bsp->Root()) bsp->Root()->Render(0);
  SetFog();
  SetViewCameraPosition(saved);
  UpdateViewPlanes();
  RestoreDisplayedPalette();
}

void DrawWorldFrame() {
  // Each client frame is one transform stamp: a vertex projected in an
  // earlier frame is projected again from this frame's camera.
  SetViewFrameStamp(net::GetClientFrameCounter());
  // Clears to black with the depth at 0xFFFF, the largest 16-bit value, so the first surface drawn
  // at a pixel can pass a less-than test.
  RendererCard().BufferClear(0, 0, 0xFFFF);
  UpdateViewPlanes();
  RenderWorld();
  DrawBackdrop();
  // Has to follow the world and the backdrop, since blending needs the pixels behind already in
  // place.
  DrawTranslucentBuckets();
  // The last polygon's chroma-key substitution must not outlive the frame.
  if (ChromaKeyIndex() >= 0) SetChromaKeyEntry(std::nullopt);
  // The flat drawing writes to the buffer directly and waits until the card has been given all
  // polygons. A failed lock costs only this part of the frame.
  if (LockFrameBuffer() == 1) {
    core::DrawMessages();
    const net::ClientServices& client = net::GetClientServices();
    if (client.cameraZoom && client.cameraZoom() > 0.0f) {
      DrawZoomOverlayImage();
    } else {
      DrawOverlayImage();
    }
    if (StatusPanelShown()) {
      if (gFrontEnd.drawStatusPanel) gFrontEnd.drawStatusPanel();
    } else if (gFrontEnd.drawStatusOverlay) {
      gFrontEnd.drawStatusOverlay();
    }
    if (gFrontEnd.drawNewEntryLabel) gFrontEnd.drawNewEntryLabel();
    if (gFrontEnd.drawChatLine) gFrontEnd.drawChatLine();
    UnlockFrameBuffer();
  }
  PresentFrame();
}

// Expands 5-6-5 pixels by shifting, without filling the low bits, so white (0xFFFF) becomes 248,
// 252, 248. A row takes 640 * 3 = 1920 bytes, a multiple of 4, so the row padding BMP asks for is
// not needed. `out` must hold kScreenshotFileSize bytes.
void EncodeScreenshot(const uint16_t* pixels, uint8_t* out) {
  out[0] = 'B';
  out[1] = 'M';
  PutLE(out + 2, kScreenshotFileSize, 4);
  PutLE(out + 6, 0, 4);
  PutLE(out + 10, 54, 4);
  PutLE(out + 14, 40, 4);
  PutLE(out + 18, kScreenshotWidth, 4);
  PutLE(out + 22, kScreenshotHeight, 4);
  PutLE(out + 26, 1, 2);
  PutLE(out + 28, 24, 2);
  PutLE(out + 30, 0, 4);
  PutLE(out + 34, kScreenshotFileSize - 54, 4);
  for (int o = 38; o < 54; o += 4) PutLE(out + o, 0, 4);
  uint8_t* q = out + 54;
  // A positive height in the header means the rows are stored bottom up.
  for (int row = kScreenshotHeight - 1; row >= 0; --row) {
    const uint16_t* s = pixels + row * kScreenshotWidth;
    for (int x = 0; x < kScreenshotWidth; ++x) {
      const uint16_t p = s[x];
      *q++ = static_cast<uint8_t>((p & 0x1F) << 3);
      *q++ = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
      *q++ = static_cast<uint8_t>((p >> 11) << 3);
    }
  }
}

bool WriteScreenshot(const char* directory) {
  std::vector<uint16_t> pixels(kScreenshotWidth * kScreenshotHeight);
  // The row stride is in bytes: 640 pixels of 2 bytes make 1280.
  if (!RendererCard().LfbReadRegion(card::Buffer::kFront, 0, 0, kScreenshotWidth, kScreenshotHeight,
                                    kScreenshotWidth * 2, pixels.data())) {
    return false;
  }
  char path[512];
  // Takes the lowest unused number, so a gap left by a deleted file is filled first. The pattern
  // pads to four digits but does not cut longer numbers.
  for (int number = 0; number < 100000; ++number) {
    char name[64];
    std::snprintf(name, sizeof name, kScreenshotPattern, number);
    std::snprintf(path, sizeof path, "%s%s%s", directory ? directory : "", directory ? "/" : "", name);
    if (!core::FileExists(path)) break;
  }
  std::vector<uint8_t> bytes(kScreenshotFileSize);
  EncodeScreenshot(pixels.data(), bytes.data());
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // A partly written file counts as a failure, though it stays on disk.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  return ok;
}

// A translucency colour of 255 means opaque, in line with the default in AddToTranslucentBucket.
// `object` must not be null.
bool IsTranslucentObject(world::ModelObject* object) {
  core::NamedNode* p = object->GetAnimPlayer();
  if (!p || !core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId)) return false;
  SpriteSet* set = static_cast<AnimPlayer*>(p)->GetSpriteSet();
  return set && set->TranslucencyColor() != 255;
}

void QueueTranslucentObjectsOf(core::ObjectList* from, core::ObjectList* to) {
  if (!from || !to) return;
  // The translucent members go to the buckets; the others wait in `to` to be
  // filed into the world tree as sprites.
  core::ObjectList translucent;
  for (core::NamedNode* n = from->FirstMember(); n;) {
    // Fetched before the move, because moving the member takes it out of the list being walked.
    core::NamedNode* next = from->MemberAfter(n);
    auto* object = static_cast<world::ModelObject*>(n);
    n->MoveToList(IsTranslucentObject(object) ? &translucent : to);
    n = next;
  }
  const world::WorldUpdateServices& w = world::GetWorldUpdateServices();
  // The buckets keep fragments rather than objects, so the members can go back to `from` right
  // after queueing. Without a world tree nothing is queued, but they still go back.
  if (!translucent.IsEmpty()) QueueTranslucentObjects(&translucent, w.clientWorldBsp ? w.clientWorldBsp() : nullptr);
  while (core::NamedNode* n = translucent.FirstMember()) n->MoveToList(from);
}

void InstallFrameDrawingServices() {
  InstallAnimPlayerServices();
  SetFrameSoundPlayer([](int32_t cue, const core::Vec3& at) {
    const float p[3] = {at.x, at.y, at.z};
    core::PlaySoundAt(cue, p);
  });
  InstallReplicaKinds();
  // Each service table is fetched as a copy, changed and stored back, so entries installed
  // elsewhere survive. Building a fresh table here would wipe them.
  net::ClientServices client = net::GetClientServices();
  client.decayEffectSpawnLoad = [](int ms) { DecayEffectSpawnLoad(ms); };
  client.flipReplicaStates = &net::FlipReplicaStates;
  client.updateReplicas = [](int ms) { net::UpdateReplicas(ms); };
  client.clearTranslucentBuckets = &ClearTranslucentBuckets;
  // OwnAvatar can be null, so this does nothing then, and the two view angles below fall back to
  // 0.
  client.updatePaletteCycle = [] {
    if (NetAvatar* avatar = OwnAvatar()) avatar->UpdatePaletteCycle();
  };
  client.viewYaw = [] { return OwnAvatar() ? OwnAvatar()->viewYaw : 0.0f; };
  client.viewPitch = [] { return OwnAvatar() ? OwnAvatar()->viewPitch : 0.0f; };
  client.updateEffectObjects = [](int ms, float seconds) { UpdateEffectObjects(ms, seconds); };
  // Tints, flashes, pulses, cycles and the closing fade are computed and
  // installed once a frame; animated textures step their frames.
  client.updatePaletteEffects = [](int ms) { UpdatePaletteEffects(ms); };
  client.updateAnimatedTextures = [](int ms, float) { UpdateAnimatedTextures(ms); };
  client.updateAnimations = [](int ms, float seconds) { UpdateClientAnimations(ms, seconds); };
  client.updateObjectLists = &world::UpdateObjectLists;
  net::SetClientServices(client);
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.updateAnimPlayers = [](int ms, float seconds) { UpdateAnimPlayers(ms, seconds); };
  // Without a current world the client's object lists are neither updated
  // nor filed, so no replica or effect would ever be drawn.
  w.currentWorld = [] { return static_cast<core::PersistentObject*>(world::GetCurrentWorld()); };
  w.clientWorldBsp = &net::GetClientBspOwner;
  w.clientObjectList = &net::ClientObjectList;
  w.queueTranslucentObjects = [](core::ObjectList* from, core::ObjectList* to, core::PersistentObject*) {
    QueueTranslucentObjectsOf(from, to);
  };
  world::SetWorldUpdateServices(w);
  RendererHooks hooks = GetRendererHooks();
  // Lets the renderer release the bucket nodes, which otherwise stay allocated for reuse.
  hooks.freeTranslucentBuckets = &FreeTranslucentBuckets;
  SetRendererHooks(hooks);
}

void TakePendingScreenshot() {
  if (!screenshotRequested) return;
  // Reset before writing, so a failed screenshot is not tried again on every following frame.
  screenshotRequested = false;
  WriteScreenshot();
}
void SetScreenshotRequested(bool requested) { screenshotRequested = requested; }
bool IsScreenshotRequested() { return screenshotRequested; }

}  // namespace render
