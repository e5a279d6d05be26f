// The start file: a world-info record that puts a new game's player in the
// yard, facing along the yard, with the camera just behind.
#include <string>

#include "core/stream.h"
#include "net/world_info.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"

SAMPLE_WRITER(start_world_info, 850) {
  net::WorldInfoServices w;
  w.avatarPosition = [] { return sample::WorldAt(core::Vec3(sample::Scaled(4.0f), sample::Scaled(5.0f), 4.0f)); };
  w.avatarYaw = [] { return 0.0f; };
  w.avatarPitch = [] { return 0.0f; };
  w.getCamera = [](core::Vec3* p, core::Vec3* f, core::Vec3* u) {
    *p = sample::WorldAt(core::Vec3(sample::Scaled(2.0f), sample::Scaled(4.0f), sample::Scaled(2.0f)));
    *f = core::Vec3(1.0f, 0.0f, 0.0f);
    *u = core::Vec3(0.0f, 0.0f, 1.0f);
  };
  w.spawningSwitch = [] { return 1; };
  w.loadWaitLogging = [] { return 0; };
  w.currentZoneName = [] { return "yard"; };
  w.currentAreaMask = [] { return 1; };
  const net::WorldInfoServices saved = net::GetWorldInfoServices();
  net::SetWorldInfoServices(w);
  core::Stream s;
  bool ok = s.OpenWrite((outDir + "/start.inf").c_str());
  if (ok) {
    net::WorldInfo info;
    s.WriteObject(&info);
    ok = s.CloseWrite();
  }
  net::SetWorldInfoServices(saved);
  return ok;
}
