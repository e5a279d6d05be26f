// The window display: presents the card's front buffer into an SDL window
// through a streaming texture, scaled to the window with the aspect kept
// (black bars fill the rest). Attach it to the window the window layer owns.
#pragma once

#include <memory>
#include <string>

#include "platform/card/display.h"

struct SDL_Window;

namespace platform::card {

// Makes a display over an existing window (not owned; it must outlive the
// display). Null when no renderer can be made; `error` (may be null) then says
// why, for the caller's log.
std::unique_ptr<Display> CreateSdlDisplay(SDL_Window* window, std::string* error);

}  // namespace platform::card
