// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/frame_draw.h"

#include "app/frame_loop.h"
#include "platform/display.h"

namespace render {

namespace {
bool screenshotRequested = false;
bool continuousShots = false;
}
void DrawMenuFrame() {
  app::DrawMouseCursor();
  platform::GetDisplay().Present(nullptr, 0);
}
void DrawWorldFrame() { platform::GetDisplay().Present(nullptr, 0); }
void TakePendingScreenshot() { screenshotRequested = false; }
void SetScreenshotRequested(bool requested) { screenshotRequested = requested; }
bool IsScreenshotRequested() { return screenshotRequested; }
void SetContinuousScreenshots(bool on) { continuousShots = on; }
bool IsContinuousScreenshotActive() { return continuousShots; }

}  // namespace render
