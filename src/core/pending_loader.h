// The background loader as start-up and shut-down see it.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace core {

// 1 when the loader runs.
int InitLoader();
// Waits for the current job and ends the loader thread; the shut-down calls it
// before it frees what load jobs use. Does nothing when no loader runs.
void StopLoader();
// Off and on again: the logging of blocking waits for background loads.
void DisableLoadWaitLog();
void EnableLoadWaitLog();
bool IsLoadWaitLogEnabled();

}  // namespace core
