// The palettes and the loading screen as start-up, the closing sequence and shut-down see them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace render {

void CreatePalettes();
void FreePalettes();
// 1 when the start-up image is shown (then the fade runs), 0 when missing.
int BeginLoadingScreen();
void AdvanceLoadingScreen(int progressMs);
void EndLoadingScreen();
void UseMenuPalette();
// Darkens by the factor 1 - x; 0 switches it off.
void SetPaletteDarkening(float x);
float GetPaletteDarkening();

}  // namespace render
