// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "render/display_2d.h"

namespace render {

namespace {
int movieIdle = 1;
}
int OpenPrimaryDisplay() { return 1; }
int CreateDisplaySurfaces() { return 1; }
void ClosePrimaryDisplay() {}
DisplaySurface* GetPrimarySurface() { return nullptr; }
DisplaySurface* GetBackSurface() { return nullptr; }
void OnDisplayActivate() {}
void OnDisplayDeactivate() {}
int GetMovieIdleFlag() { return movieIdle; }
void PlayMovie(const char*, DisplaySurface*, DisplaySurface*) {
  // No movie player yet: the flag ends at 1, as after a missing movie file.
  movieIdle = 1;
}

}  // namespace render
