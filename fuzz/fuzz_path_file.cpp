// Hostile path files: after two control bytes the input is an archive
// stream read as one path. A path that loads is then walked: a follower
// placed from the control bytes (as a peer's network form would place it)
// advances, turns back, evaluates and looks ahead. None may crash, hang or
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object_list.h"
#include "core/stream.h"
#include "fuzz_memory_fs.h"
#include "platform/file_system.h"
#include "world/path.h"
#include "world/path_follower.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  fs->PutFile("/in.pth", std::vector<uint8_t>(data + 2, data + size));
  core::Stream s;
  if (!s.OpenRead("/in.pth")) return 0;
  world::Path* path = nullptr;
  s.ReadObjectAs<world::Path>(&path);
  if (!path || s.Failed()) {
    delete path;
    return 0;
  }
  {
    world::PathFollower follower;
    follower.SetPath(path);
    const uint8_t state[world::kPathFollowerStateSize] = {data[0], data[1], 0, static_cast<uint8_t>(data[0] >> 3),
                                                          data[1]};
    follower.UnpackState(state);
    core::Vec3 position, direction;
    float bank = 0.0f;
    for (int i = 0; i < 8; ++i) {
      follower.Advance(static_cast<float>(1 + (data[i & 1] & 63)) * 1.5f, nullptr);
      follower.Evaluate(&position, &direction, &bank, 20.0f);
      follower.GetDistanceAhead(data[0] & 7);
      follower.GetSpeed();
      if (follower.IsAtEnd()) follower.Reverse();
    }
    uint8_t packed[world::kPathFollowerStateSize];
    follower.PackState(packed);
  }
  // The follower's release deleted the path.
  return 0;
}
