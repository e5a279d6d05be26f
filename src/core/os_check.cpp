// The version table: Linux (the supported platform) counts as the NT line,
// the older family is accepted with the flag clear, anything else is refused.
#include "core/os_check.h"

#include "core/log.h"
#include "platform/message_box.h"
#include "platform/os.h"

namespace core {

namespace {
int ntFlag = 0;
}

int CheckOperatingSystem() {
  platform::OsVersion v = platform::QueryOsVersion();
  if (!v.ok) {
    LogPrintf("The operating system version could not be read.\n");
    return 0;
  }
  switch (v.platform) {
    case platform::OsPlatform::kWin9x:
      ntFlag = 0;
      return 1;
    case platform::OsPlatform::kNt:
      if (v.major >= 4) {
        ntFlag = 1;
        return 1;
      }
      platform::ShowMessageBox(platform::MessageBoxKind::kError, "Unsupported system",
                               "This game needs a newer version of the operating system.");
      return 0;
    case platform::OsPlatform::kPosix:
      ntFlag = 1;
      return 1;
    case platform::OsPlatform::kUnknown:
      break;
  }
  platform::ShowMessageBox(platform::MessageBoxKind::kError, "Unsupported system",
                           "This game does not run on this operating system.");
  return 0;
}

int IsNtFlag() { return ntFlag; }
void SetNtFlagForTests(int flag) { ntFlag = flag; }

}  // namespace core
