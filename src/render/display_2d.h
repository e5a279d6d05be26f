// The 2-D display that holds the screen while the game runs (our window:
// the open flag, a flip chain of 8-bit surfaces with the grey palette,
// minimise and restore with the application's activation) and the movie
// player, which decodes a movie file frame by frame and shows it scaled into
// the window on the clock, until its end, a key or deactivation. Main
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class MovieDecoder;
struct Event;
}  // namespace platform

namespace render {

inline constexpr int kDisplayWidth = 640;
inline constexpr int kDisplayHeight = 480;
inline constexpr int kFlipChainLength = 3;

// One 640x480 surface of palette indices (pitch 640).
struct DisplaySurface {
  std::array<uint8_t, kDisplayWidth * kDisplayHeight> pixels{};
};

// 0 when the display is already open or the window is not; else 1.
int OpenPrimaryDisplay();
// 0 when the display is not open; else the chain is made, the grey palette
// set and every buffer cleared.
int CreateDisplaySurfaces();
// Entry i is grey level i (0x00iiiiii).
void CreateDisplayPalette();
// Fills every buffer of the chain with index 0 and shows it.
void ClearDisplaySurfaces();
void ClosePrimaryDisplay();
int IsPrimaryDisplayOpen();
DisplaySurface* GetPrimarySurface();
DisplaySurface* GetBackSurface();
const std::array<uint32_t, 256>& GetDisplayPalette();
// The application lost / regained the foreground: minimise / restore.
void OnDisplayDeactivate();
void OnDisplayActivate();

// 0 while a movie plays, else 1; the window lets the system paint only at 1.
int GetMovieIdleFlag();

// One movie's player state: 0 not built, 1 built and stopped, 3 running.
struct MovieGraph {
  MovieGraph();
  ~MovieGraph();
  std::unique_ptr<platform::MovieDecoder> decoder;
  int state = 0;
  DisplaySurface* primary = nullptr;
  DisplaySurface* back = nullptr;
};

// How the last movie ended.
enum class MovieEnd { kNotPlayed, kCompleted, kKey, kDeactivated };
MovieEnd GetLastMovieEnd();

// Plays one movie to its end, a key press (not passed on) or deactivation
// (passed on). A missing file, or one without readable video, is skipped
// with a log line; the idle flag ends at 1 in every case.
void PlayMovie(const char* fileName, DisplaySurface* primary, DisplaySurface* back);
// 1 when the file's video can be decoded (state 1); 0 (logged) otherwise.
int BuildMovieGraph(MovieGraph* graph, const char* fileName);
// Runs a built graph (state 1) until it ends; nothing otherwise.
void RunMovie(MovieGraph* graph);

// Where window events that arrive during a movie go (the main window's
// procedure); the application frame installs it.
void SetMovieEventHandler(std::function<void(const platform::Event&)> handler);

}  // namespace render
