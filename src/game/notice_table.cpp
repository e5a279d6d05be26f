// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "game/notice_table.h"

namespace game {

void BuildNoticeTable() {}

}  // namespace game
