// The operating-system check of start-up and the NT flag that the memory
// budget, the arena and the mouse input consult.
#pragma once

namespace platform {
struct OsVersion;
}

namespace core {

// 1 when the system is supported (after setting the NT flag), else 0 after
// telling the user (message box) or the log (the query failed).
int CheckOperatingSystem();
// The same decision on a given version record (the query's result).
int CheckOsVersion(const platform::OsVersion& version);
// 1 on the systems that lock pages and read the cursor position (Linux here);
// 0 before the check.
int IsNtFlag();
void SetNtFlagForTests(int flag);

}  // namespace core
