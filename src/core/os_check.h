// The operating-system check of start-up and the NT flag that the memory
// budget, the arena and the mouse input consult.
#pragma once

namespace core {

// 1 when the system is supported (after setting the NT flag), else 0 after
// telling the user (message box) or the log (the query failed).
int CheckOperatingSystem();
// 1 on the systems that lock pages and read the cursor position (the NT line
// of the original platform, and Linux here); 0 on the older family.
int IsNtFlag();
void SetNtFlagForTests(int flag);

}  // namespace core
