// The interface fonts, the image and cell tables and the menu image.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace frontend {

void InitUi();
void ShutdownUi();

}  // namespace frontend
