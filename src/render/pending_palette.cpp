// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "render/pending_palette.h"

namespace render {

namespace {
float darkening = 0.0f;
}
void CreatePalettes() {}
void FreePalettes() {}
int BeginLoadingScreen() { return 0; }
void AdvanceLoadingScreen(int) {}
void EndLoadingScreen() {}
void UseMenuPalette() {}
void SetPaletteDarkening(float x) { darkening = x; }
float GetPaletteDarkening() { return darkening; }

}  // namespace render
