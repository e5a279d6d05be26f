// Drawing and presenting one frame, and screenshots.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace render {

void DrawMenuFrame();
void DrawWorldFrame();
// After presenting: writes a screenshot when one was requested.
void TakePendingScreenshot();
void SetScreenshotRequested(bool requested);
bool IsScreenshotRequested();
// Continuous screenshots: while on, every frame is written and the frame
// loop runs on a fixed frame time.
void SetContinuousScreenshots(bool on);
bool IsContinuousScreenshotActive();

}  // namespace render
