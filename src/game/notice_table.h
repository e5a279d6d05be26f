// The table of notice chances by distance band.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace game {

void BuildNoticeTable();

}  // namespace game
