// The saved-game record of where the local player stands: the own-avatar
// display's position and view angles, the camera, the spawning switch, the
// sprite names the current zone preloads, the area mask and the zone's name.
// Reading one back moves the local player into that zone at that place.
// Client, main thread.
//
// Stream layout after the object header (version = the stream's):
//   Vec3 position; float yaw; float pitch            always
//   Vec3 camera position, forward, up                always (into the camera)
//   int32 spawning switch                            version >= 35
//   int32 load-wait logging switch                   version >= 56 (dropped)
//   int32 has preload set (0/1)                      version >= 35
//   NameIdSet object                                 when the flag is 1
//   int32 area mask                                  version >= 49 (else 1)
//   string current zone name                         always ("" for none)
//   string obsolete                                  versions 9..82 (dropped)
//   int32 spawning switch (old place)                versions 10..34
#pragma once

#include <cstdint>
#include <functional>

#include "core/named_node.h"
#include "core/vec3.h"

namespace core {
class NameIdSet;
}

namespace net {

inline constexpr int32_t kWorldInfoClassId = 200;

// The spawning switch kept with the world information: while it is not 1 no
// spawn table runs and a loaded zone preloads no sprite sets. 1 at start.
// Read on the loader thread too.
int32_t GetSpawningSwitch();
void SetSpawningSwitch(int32_t value);

// What the record reads from and writes into. The own-avatar display and the
// camera are installed by the layers that own them; unset, they read as zero
// and take nothing. The others fall back to the live state: the spawning
// switch above, the load-wait logging switch, the zone published as the
// client's current one (its name and preload set), the current area mask.
struct WorldInfoServices {
  std::function<core::Vec3()> avatarPosition;
  std::function<float()> avatarYaw;
  std::function<float()> avatarPitch;
  std::function<void(core::Vec3* position, core::Vec3* forward, core::Vec3* up)> getCamera;
  std::function<void(const core::Vec3& position, const core::Vec3& forward, const core::Vec3& up)> setCamera;
  std::function<int32_t()> spawningSwitch;
  std::function<void(int32_t)> setSpawningSwitch;
  std::function<int32_t()> loadWaitLogging;
  // The current zone's preload set (null for none) and its name ("" for none).
  std::function<core::NameIdSet*()> currentPreloadSet;
  std::function<const char*()> currentZoneName;
  std::function<int32_t()> currentAreaMask;
  std::function<void(const char* name)> findOrLoadSpriteSet;
  // Finds or loads the zone and, when it exists, sends the travel order for
  // it (kind 19); 0 when there is no such zone. Unset: the client's own
  // FindOrLoadZone and SendActionForZone, with the leave-only flag below.
  std::function<int(const char* zone, int32_t areaMask, const core::Vec3& position, float pitch, float yaw)>
      sendActionForZone;
  // The profile loader's leave-only flag (unset: 0).
  std::function<bool()> leaveOnly;
};
void SetWorldInfoServices(WorldInfoServices services);
const WorldInfoServices& GetWorldInfoServices();

class WorldInfo : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();

  explicit WorldInfo(bool attach = false) : core::NamedNode(attach) {}

  // Reads the record and acts on it. The caller (the stream's reader) owns
  // and deletes the object afterwards. A non-finite value, or a zone or
  // sprite name that is not a safe relative name, refuses the record
  // (false, nothing moved).
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
};

}  // namespace net
