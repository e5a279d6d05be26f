// The stored settings of the front end.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace frontend {

// Reads the settings through the registry settings.
void LoadSettings();

}  // namespace frontend
