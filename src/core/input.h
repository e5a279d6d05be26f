// The input devices and the action bindings.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

void InitInput();
// Releases the keyboard and mouse devices.
void ShutdownDirectInput();
void ClearActionBindings();

}  // namespace core
