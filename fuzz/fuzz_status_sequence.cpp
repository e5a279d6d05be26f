// Hostile sequences of status records (kind 1): the input is cut into
// messages of the record's length (a shorter last part included) and each
// goes through UnpackHudCounters and ApplyHudMessage, as the client hands
// them on; then the information screen opens at its first new entry, the
// shop lists its categories and both draw. Categories are never taken
// back, counts stay within what a page lists, and no list overruns.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/app_state.h"
#include "core/log.h"
#include "frontend/hud.h"
#include "frontend/info_screen.h"
#include "frontend/menu.h"
#include "frontend/shop.h"
#include "frontend/ui.h"
#include "player/player_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    frontend::CreateMenuImage();
    core::SetGameState(core::kGameStateRunning);
    return true;
  }();
  (void)ready;
  frontend::ResetInfoScreenForTests();
  frontend::ResetShopForTests();
  frontend::InitShop();
  uint32_t categories = frontend::GetShopState().categories;
  const size_t n = player::kStatusRecordBytes;
  for (size_t at = 0; at < size; at += n) {
    const size_t len = size - at < n ? size - at : n;
    std::vector<uint8_t> m(data + at, data + at + len);
    if (frontend::UnpackHudCounters(m.data(), static_cast<int>(len))) {
      frontend::ApplyHudMessage(m.data(), static_cast<int>(len));
    }
    const uint32_t now = frontend::GetShopState().categories;
    if ((now & categories) != categories) __builtin_trap();
    categories = now;
    for (int p = 1; p <= frontend::kInfoPages; ++p) {
      const int c = frontend::InfoNewCount(p);
      if (c < 0 || c > frontend::kInfoListed[p - 1]) __builtin_trap();
    }
  }
  const int page = frontend::FirstPageWithNewEntries();
  frontend::OpenMissionLogAtNewEntry(page == 0 ? 1 : page);
  frontend::DrawInfoScreen();
  frontend::OpenShop();
  if (frontend::GetShopState().listedCount > frontend::kShopCategories) __builtin_trap();
  frontend::DrawShop();
  char text[96];
  for (int r = 0; r < frontend::kShopRows; ++r) {
    frontend::ShopRowText(r, text, sizeof text);
    if (strnlen(text, sizeof text) == sizeof text) __builtin_trap();
  }
  return 0;
}
