// The saved game's world-info record: written from the live state, read
// back with every older layout, and acted on only once the whole record has
// been read and found sound.
#include "net/world_info.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "net/client_zones.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace net {

// Records where the local player is and puts the player back there when the record is read. Save
// takes each value from an installed service callback, or from a fallback when that callback is
// unset. Load parses into locals by stream version, checks them, and only then pushes them out
// through the same services. The WorldInfo object keeps nothing of the record itself; the shared
// state is the services table and the spawning switch at file scope, so callbacks must be
// installed before a record is saved or loaded.
IMPLEMENT_PERSISTENT_CLASS(WorldInfo, core::NamedNode, kWorldInfoClassId);

namespace {

WorldInfoServices gServices;
// Atomic because the loader thread reads it too. The relaxed accesses carry only the value itself,
// so no other data may be published through this switch.
std::atomic<int32_t> gSpawningSwitch{1};

// The zone published as the client's current one, if any.
world::Zone* PublishedZone() { return world::GetCurrentZone(); }

// Zone and sprite names become file names.
constexpr int kMaxWorldInfoName = 64;

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The client's own travel: the zone found or loaded, then the travel order
// for it with the record's place.
int TravelByRecord(const char* name, int32_t areaMask, const core::Vec3& position, float pitch, float yaw) {
  // A result of 0 means that no travel order was sent; Load logs that but still counts the record
  // as read.
  world::Zone* zone = world::FindOrLoadZone(name, true);
  if (!zone) return 0;
  const bool leaveOnly = gServices.leaveOnly ? gServices.leaveOnly() : false;
  SendActionForZone(zone, leaveOnly, areaMask, &position, pitch, yaw);
  return 1;
}

}  // namespace

int32_t GetSpawningSwitch() { return gSpawningSwitch.load(std::memory_order_relaxed); }
void SetSpawningSwitch(int32_t value) { gSpawningSwitch.store(value, std::memory_order_relaxed); }

void SetWorldInfoServices(WorldInfoServices services) { gServices = std::move(services); }
const WorldInfoServices& GetWorldInfoServices() { return gServices; }

bool WorldInfo::Save(core::Stream& s) {
  const WorldInfoServices& w = gServices;
  core::Vec3 position = w.avatarPosition ? w.avatarPosition() : core::Vec3(0, 0, 0);
  // Zeros are written when no camera is installed, which keeps the record finite and so acceptable
  // to Load.
  core::Vec3 camera(0, 0, 0), forward(0, 0, 0), up(0, 0, 0);
  if (w.getCamera) w.getCamera(&camera, &forward, &up);
  s.WriteVector(position);
  s.WriteFloat(w.avatarYaw ? w.avatarYaw() : 0.0f);
  s.WriteFloat(w.avatarPitch ? w.avatarPitch() : 0.0f);
  s.WriteVector(camera);
  s.WriteVector(forward);
  s.WriteVector(up);
  s.WriteInt(w.spawningSwitch ? w.spawningSwitch() : GetSpawningSwitch());
  s.WriteInt(w.loadWaitLogging ? w.loadWaitLogging() : (core::IsLoadWaitLogEnabled() ? 1 : 0));
  world::Zone* published = PublishedZone();
  // The name is settled before the preload set, although the set comes first in the stream:
  // without a zone name no set is written. An installed name callback that returns null also means
  // no zone; the published one is not consulted then.
  std::string zone;
  if (w.currentZoneName) {
    if (const char* name = w.currentZoneName()) zone = name;
  } else if (published) {
    zone = published->GetNameId().ToString();
  }
  core::NameIdSet* set = nullptr;
  if (!zone.empty()) {
    if (w.currentPreloadSet) set = w.currentPreloadSet();
    else if (published) set = published->GetPreloadSet();
  }
  s.WriteInt(set ? 1 : 0);
  if (set) s.WriteObject(set);
  s.WriteInt(w.currentAreaMask ? w.currentAreaMask() : static_cast<int32_t>(world::GetCurrentAreaMask()));
  s.WriteString(zone.c_str());
  return !s.Failed();
}

bool WorldInfo::Load(core::Stream& s) {
  const int32_t version = s.Version();
  core::Vec3 position, camera, forward, up;
  float yaw = 0.0f, pitch = 0.0f;
  s.ReadVector(&position);
  s.ReadFloat(&yaw);
  s.ReadFloat(&pitch);
  s.ReadVector(&camera);
  s.ReadVector(&forward);
  s.ReadVector(&up);
  // Stays 0 for versions below 10, which carry no switch; hasSpawning then keeps the live switch
  // from being overwritten with this placeholder.
  int32_t spawning = 0;
  bool hasSpawning = false;
  std::vector<std::string> sprites;
  if (version >= 35) {
    s.ReadInt(&spawning);
    hasSpawning = true;
    if (version >= 56) {
      int32_t dropped = 0;
      s.ReadInt(&dropped);
    }
    int32_t hasSet = 0;
    s.ReadInt(&hasSet);
    // The failure test keeps an object from being read out of a stream that has already run dry.
    if (hasSet == 1 && !s.Failed()) {
      core::NameIdSet* set = nullptr;
      // A set whose own load failed is still handed back: it is ours to free.
      const bool read = s.ReadObjectAs(&set);
      std::unique_ptr<core::NameIdSet> owned(set);
      if (!read || !set) {
        core::Log(core::Channel::kNet, core::Level::kWarn, "world info: preload set not read");
        // Marking the stream failed lets the single check after the last read refuse the record.
        s.SetFailed();
      } else {
        for (int32_t i = 0; i < set->Count(); ++i) sprites.emplace_back(set->NameAt(i));
      }
    }
  }
  int32_t areaMask = 1;
  if (version >= 49) s.ReadInt(&areaMask);
  std::string zone;
  {
    char* text = nullptr;
    if (s.ReadString(&text) && text) zone = text;
    core::FreeStreamString(text);
  }
  // The version ranges overlap, so each field is tested separately. Version 40 has the early
  // switch, no logging switch, area mask 1 by default, and this string; version 20 has neither the
  // early switch nor a set, but this string and then the late switch.
  if (version >= 9 && version <= 82) {
    char* dropped = nullptr;
    s.ReadString(&dropped);
    core::FreeStreamString(dropped);
  }
  if (version >= 10 && version <= 34) {
    s.ReadInt(&spawning);
    hasSpawning = true;
  }
  // Nothing live has been touched up to here, so a refusal leaves camera, switch and player as
  // they were.
  if (s.Failed()) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "world info: record cut short, not used");
    return false;
  }
  if (!Finite(position) || !Finite(camera) || !Finite(forward) || !Finite(up) || !std::isfinite(yaw) ||
      !std::isfinite(pitch)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "world info: values not finite, record refused");
    s.SetFailed();
    return false;
  }
  // An empty name is valid and means no travel.
  if (!zone.empty() && !core::IsSafeRelativeName(zone.c_str(), kMaxWorldInfoName)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "world info: zone name refused");
    s.SetFailed();
    return false;
  }
  for (const std::string& name : sprites) {
    if (!core::IsSafeRelativeName(name.c_str(), kMaxWorldInfoName)) {
      core::Log(core::Channel::kNet, core::Level::kWarn, "world info: sprite name refused");
      s.SetFailed();
      return false;
    }
  }

  const WorldInfoServices& w = gServices;
  if (w.setCamera) w.setCamera(camera, forward, up);
  // Set before the travel below, because a zone loaded there preloads its sprite sets only while
  // the switch is 1.
  if (hasSpawning) {
    if (w.setSpawningSwitch) w.setSpawningSwitch(spawning);
    else SetSpawningSwitch(spawning);
  }
  // Tests the record's own value, not the live switch.
  if (spawning == 1 && w.findOrLoadSpriteSet) {
    for (const std::string& name : sprites) w.findOrLoadSpriteSet(name.c_str());
  }
  if (!zone.empty()) {
    if (!(w.sendActionForZone ? w.sendActionForZone(zone.c_str(), areaMask, position, pitch, yaw)
                              : TravelByRecord(zone.c_str(), areaMask, position, pitch, yaw))) {
      core::Log(core::Channel::kNet, core::Level::kInfo, "world info: no zone %s, player not moved", zone.c_str());
    }
  }
  return true;
}

}  // namespace net
