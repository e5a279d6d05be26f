// The closing sequence: after the player chose to quit, fade out over five
// seconds, show the eight closing images (each fading in and out), then shut
// down. The state lives in core/app_state.h (the front end starts it).
#pragma once

namespace app {

inline constexpr int kClosingFadeMs = 5000;
inline constexpr int kClosingImageMs = 8000;
inline constexpr int kClosingImageFadeMs = 1500;

// Once per frame from the client frame.
void UpdateClosingSequence(int dt);
// The image name of closing image 0..7 (the image loader adds ".bmp").
const char* ClosingImageName(int index);
// Frees the image held by the sequence (tests and the end of the program).
void ReleaseClosingImage();

}  // namespace app
