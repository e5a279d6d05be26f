// Entry of the application frame: the start-up stages, the frame loop and the
// shut-down, and the fault reports that name the stage.
#pragma once

#include <string>

#include "platform/display.h"

namespace app {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartupFailed = 1;
// A fault caught in the frame loop shut the program down: not a normal end.
inline constexpr int kExitFault = 2;

// Runs the whole program on the process's command line; returns the exit code.
// The display back end is chosen here: headless without a display, with
// GAME_HEADLESS set, or when the SDL window cannot be opened; else SDL.
int GameMain(int argc, char** argv);
// The same on a command-line text and a given display (not owned), for tests.
int RunGame(const std::string& commandLine, platform::Display* display);

// Name of the start-up stage now running (a static text; "" before start-up).
const char* GetStartupStage();
void SetStartupStage(const char* stage);

// Starts the 3-D card; 1 when open, else 0 after the shut-down steps ran.
int OpenDisplay();
// The intro movie's file name.
const char* IntroMovieName();

}  // namespace app
