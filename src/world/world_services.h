// The services the world's geometry asks of the layers above it (textures,
// palettes, the camera, event links, animation players, zones, the world
// clock). The owning layer installs its functions at start-up; until then each
// entry answers with the neutral value stated beside it, so the world builds and
// runs alone (tests, tools).
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {
class NamedNode;
class PersistentObject;
}  // namespace core

namespace world {

class ModelObject;
class PlacedObject;
class Zone;

struct WorldServices {
  // Textures. Find or load a texture by name; null when none matches (the
  // surface then stays untextured). A found texture is returned without an
  // added reference; AddTextureRef/ReleaseTextureRef count the surfaces that
  // hold it.
  core::NamedNode* (*findOrLoadTexture)(const char* name) = nullptr;
  void (*addTextureRef)(core::NamedNode* texture) = nullptr;
  void (*releaseTextureRef)(core::NamedNode* texture) = nullptr;
  // Nearest entry of the current palette to a colour; 0 without a palette.
  uint8_t (*nearestPaletteIndex)(uint8_t r, uint8_t g, uint8_t b) = nullptr;

  // The camera position and the local player's eye point; the origin when not
  // installed (the eye point falls back to the camera).
  void (*cameraPosition)(core::Vec3* out) = nullptr;
  void (*localEyePoint)(core::Vec3* out) = nullptr;

  // World clock in game seconds (0 when not installed) and the world update's
  // frame counter (-1 when not installed: cached inverses are then rebuilt on
  // every use).
  float (*worldTime)() = nullptr;
  int32_t (*worldFrameCounter)() = nullptr;

  // Event links of trigger polygons: the class id of the link-set class (-1:
  // none registered, so links can be neither read nor written) and its firing
  // (receiver, event, position, sender, data) -> result.
  int eventLinkSetClassId = -1;
  int (*fireEventLinks)(core::PersistentObject* links, ModelObject* receiver, int event,
                        const core::Vec3& position, core::PersistentObject* sender,
                        void* data) = nullptr;
  // Forgets the resolved target of every link of a set (path points do this
  // when their path changes hands); nothing when not installed.
  void (*clearEventLinkTargets)(core::PersistentObject* links) = nullptr;

  // Animation players carried by model objects: the class id of the player
  // class (-1: none registered, so a stream holding a player is refused) and
  // the owner setter (placed objects play frame sounds at their position).
  int animPlayerClassId = -1;
  void (*setAnimPlayerOwner)(core::NamedNode* player, ModelObject* owner) = nullptr;

  // Zone membership of placed objects.
  void (*discardZoneMember)(Zone* zone, PlacedObject* object) = nullptr;
  void (*moveZoneMember)(Zone* from, PlacedObject* object, Zone* to) = nullptr;

  // The body width of a mover walking the navigation graph (an actor); 0 when
  // not installed or for a null mover.
  float (*moverBodyWidth)(const PlacedObject* mover) = nullptr;
};

// The installed services (main thread at start-up; read from any thread).
const WorldServices& GetWorldServices();
void SetWorldServices(const WorldServices& services);
// Back to the neutral services (tests).
void ResetWorldServices();

// Convenience wrappers that apply the neutral answers.
void GetCameraPosition(core::Vec3* out);
void GetLocalEyePoint(core::Vec3* out);
float GetWorldTime();
int32_t GetWorldFrameCounter();
float GetMoverBodyWidth(const PlacedObject* mover);

}  // namespace world
