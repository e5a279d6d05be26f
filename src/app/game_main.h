// Entry of the application frame: start-up, frame loop and shut-down.
#pragma once

namespace app {

// Runs the whole program; returns the process exit code.
int GameMain(int argc, char** argv);

}  // namespace app
