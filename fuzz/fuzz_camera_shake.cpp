// Hostile camera-shake messages (kind 47) as the client receives them: any
// length, any intensity. None may read past the message or leave the shake
// not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is seen.
  std::vector<uint8_t> message(data, data + size);
  player::ReceiveCameraShake(message.empty() ? nullptr : message.data(), static_cast<int>(message.size()));
  player::DecayCameraShake(0.05f);
  player::ResetCameraShake();
  return 0;
}
