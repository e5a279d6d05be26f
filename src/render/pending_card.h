// The 3-D card back end as start-up, the window and shut-down see it.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace render {

// 1 when the card is open.
int InitRenderer();
void ShutdownRenderer();
void ApplyTextureFilter();
void SelectDefaultDisplayMode();
// 1 when the cursor image is held.
int LoadCursorImage();
void FreeCursorImage();
void DrawSoftwareCursor();
void ActivateRenderer();
void DeactivateRenderer();

}  // namespace render
