// Process entry: the start-up stages, the frame loop and the shut-down.
#include "app/game_main.h"

#include "core/log.h"
#include "core/trace.h"

namespace app {

int GameMain(int /*argc*/, char** /*argv*/) {
  core::InitTrace();
  core::Log(core::Channel::kApp, core::Level::kInfo, "starting");
  core::FreeTraceStacks();
  return 0;
}

}  // namespace app
