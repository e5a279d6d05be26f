// Binding texts and the key capture of the controls screen.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

// Hands a key captured for the controls screen to the front end.
void ForwardCaptureToControls(int kind, int device, int index, const char* text);
// The name shown for a keyboard scan code 0..255; null when it has none.
const char* GetKeyDisplayName(int scancode);

}  // namespace core
