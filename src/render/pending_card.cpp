// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/pending_card.h"

namespace render {

int InitRenderer() { return 1; }
void ShutdownRenderer() {}
void ApplyTextureFilter() {}
void SelectDefaultDisplayMode() {}
int LoadCursorImage() { return 1; }
void FreeCursorImage() {}
void DrawSoftwareCursor() {}
void ActivateRenderer() {}
void DeactivateRenderer() {}

}  // namespace render
