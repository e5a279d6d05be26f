// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/frame_draw.h"

#include "app/frame_loop.h"
#include "core/overlay.h"
#include "render/renderer.h"

namespace render {

namespace {
bool screenshotRequested = false;
}
// The card steps of the two frames; the menu, the world and the overlays
// are drawn by code still to come. The menu frame does not clear: what the
// back buffer holds (the start-up image at first) stays under the cursor.
void DrawMenuFrame() {
  if (LockFrameBuffer() == 1) {
    core::DrawMessages();
    app::DrawMouseCursor();
    UnlockFrameBuffer();
  }
  PresentFrame();
}
void DrawWorldFrame() {
  ClearFrameBuffer();
  if (LockFrameBuffer() == 1) {
    core::DrawMessages();
    UnlockFrameBuffer();
  }
  PresentFrame();
}
void TakePendingScreenshot() { screenshotRequested = false; }
void SetScreenshotRequested(bool requested) { screenshotRequested = requested; }
bool IsScreenshotRequested() { return screenshotRequested; }

}  // namespace render
