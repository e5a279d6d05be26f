// The client layer and the client frame: every machine's own player, its
// replicas and the per-frame client work, the frame-time clamp and the
// frames-per-second ring.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace net {

void InitClient();
void ShutdownClient();
// 1 when ms <= 0, 100 when ms > 100, else ms.
int ClampFrameTime(int ms);
// Adds the frame to the ring of the last 32 frame times.
void UpdateFrameRate(int ms);
// The frames-per-second value shown on screen.
float GetShownFrameRate();
// One client frame: messages, the closing sequence and the frame drawing.
void ClientFrame(int ms, float seconds);
// The ms of the latest ClientFrame (the frame statistics read it).
int GetLastFrameTime();
// Back to the start, for tests.
void ResetClientForTests();

}  // namespace net
