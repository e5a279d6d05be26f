// The version table: Linux, the one supported platform, counts as the line
// that locks pages and reads the cursor position; anything else is refused.
#include "core/os_check.h"

#include "core/log.h"
#include "platform/message_box.h"
#include "platform/os.h"

namespace core {

namespace {
int ntFlag = 0;
}

int CheckOsVersion(const platform::OsVersion& v) {
  if (!v.ok) {
    LogPrintf("The operating system version could not be read.\n");
    return 0;
  }
  if (v.platform == platform::OsPlatform::kPosix) {
    ntFlag = 1;
    return 1;
  }
  platform::ShowMessageBox(platform::MessageBoxKind::kError, "Unsupported system",
                           "This game does not run on this operating system.");
  return 0;
}

int CheckOperatingSystem() { return CheckOsVersion(platform::QueryOsVersion()); }

int IsNtFlag() { return ntFlag; }
void SetNtFlagForTests(int flag) { ntFlag = flag; }

}  // namespace core
