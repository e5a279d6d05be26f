// The 2-D display that holds the screen, and the movie player.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace render {

struct DisplaySurface;
// 1 when the display is open / its surfaces exist.
int OpenPrimaryDisplay();
int CreateDisplaySurfaces();
void ClosePrimaryDisplay();
DisplaySurface* GetPrimarySurface();
DisplaySurface* GetBackSurface();
void OnDisplayActivate();
void OnDisplayDeactivate();
// 0 while a movie plays, else 1; the window lets the system paint only at 1.
int GetMovieIdleFlag();
// Plays one movie to its end; a missing file is skipped silently.
void PlayMovie(const char* fileName, DisplaySurface* primary, DisplaySurface* back);

}  // namespace render
