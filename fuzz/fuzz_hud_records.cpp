// Hostile own-player records (kinds 0 and 1) through the status panel's
// unpackers, then a panel, a read-out and a radar drawn from what they left:
// the first input byte chooses the view mode's draw and the record's kind,
// the rest is the message. Nothing read may fault, overrun the frame buffer
// or leave a value the drawing cannot place.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "frontend/hud.h"
#include "platform/card/card.h"
#include "platform/card/display.h"
#include "render/renderer.h"

namespace {

platform::card::Card* card = nullptr;
platform::card::HeadlessDisplay* display = nullptr;

void Setup() {
  if (card) return;
  core::SetLogSink([](std::string_view, std::string_view) {});
  card = new platform::card::Card();
  display = new platform::card::HeadlessDisplay();
  platform::card::SetCard(card);
  render::SetRendererDisplay(display);
  render::InitRenderer();
  // A radar with one of every mark around the player.
  frontend::RadarSource radar;
  radar.ownPosition = [](core::Vec3* out) {
    *out = core::Vec3(1, 2, 3);
    return true;
  };
  radar.cameraAxes = [](core::Vec3* f, core::Vec3* u) {
    *f = core::Vec3(0.6f, 0.8f, 0);
    *u = core::Vec3(0, 0, 1);
  };
  radar.forEachMarked = [](void (*visit)(const core::Vec3&, int, void*), void* context) {
    for (int mark = -1; mark <= 3; ++mark) visit(core::Vec3(mark * 7.0f, -mark * 5.0f, 1), mark, context);
  };
  frontend::SetRadarSource(radar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> message(data + 1, data + size);
  const int length = static_cast<int>(message.size());
  if (mode & 1) frontend::UnpackHudCounters(message.data(), length);
  else frontend::UnpackHudPosition(message.data(), length);
  frontend::CountDownHudTimer(mode >> 4);
  if (mode & 2) frontend::ZoomRadarIn();
  if (mode & 4) frontend::ZoomRadarOut();
  if (render::LockFrameBuffer() == 1) {
    if (mode & 8) frontend::DrawStatusOverlay();
    else frontend::DrawStatusPanel();
    render::UnlockFrameBuffer();
  }
  return 0;
}
