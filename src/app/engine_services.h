// Hands the message texts and the sound system what they need from the
// layers above them (drawing, the network, the player's place), and picks
// the sound output. Main thread, at start-up.
#pragma once

namespace app {

void InstallEngineServices();

}  // namespace app
