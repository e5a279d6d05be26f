// Hostile settings files through LoadSettings: any bytes as the user's
// settings file; every value the Options tab takes must end within its
// slider's range and every flag 0 or 1, and the Options tab opened and left
// (which saves) and a second load give the same settings.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "frontend/settings.h"
#include "frontend/widgets.h"
#include "platform/settings_store.h"
#include "render/renderer.h"

namespace {

bool InRange(const frontend::Slider& s, int lo, int hi) { return s.GetValue() >= lo && s.GetValue() <= hi; }

// Reads the live settings, the sliders and the renderer rather than the file, so it must run after
// a load; a trap here is what the fuzzer reports as a crash.
void Check() {
  const frontend::Settings& s = frontend::GetSettings();
  for (int f : {s.cameraFlag, s.inputFlag1, s.inputFlag2, s.textureFilter, s.spareFlag}) {
    if (f != 0 && f != 1) __builtin_trap();
  }
  if (s.effectsVolume < 0 || s.effectsVolume > frontend::kVolumeMax) __builtin_trap();
  if (s.streamedVolume < 0 || s.streamedVolume > frontend::kVolumeMax) __builtin_trap();
  if (!InRange(frontend::GammaSlider(), 0, frontend::kGammaMax)) __builtin_trap();
  if (!InRange(frontend::EffectsVolumeSlider(), 0, frontend::kVolumeMax)) __builtin_trap();
  if (!InRange(frontend::StreamedVolumeSlider(), 0, frontend::kVolumeMax)) __builtin_trap();
  const int modes = render::DisplayModeCount();
  // With no modes listed only a negative index traps; with 3 modes, indexes 0 to 2 pass and 3
  // traps.
  if (render::GetDisplayMode() < 0 || (modes > 0 && render::GetDisplayMode() >= modes)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzing processes that run side by side from overwriting each other's
  // settings file.
  static const std::string dir = "/tmp/fuzz_options_" + std::to_string(getpid());
  static platform::FileSettingsStore store(dir, dir + "/machine");
  static const bool made = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    // A directory left by an earlier process with the same id counts as made.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
  }();
  (void)made;
  platform::SetSettingsStore(&store);
  // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
  if (FILE* f = std::fopen((dir + "/settings.txt").c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Settings outlive a call in the same process, so without this one input's values could carry
  // into the next.
  frontend::ResetSettingsForTests();
  frontend::LoadSettings();
  Check();
  // A copy, because a reference could follow the reload below and compare the settings with
  // themselves.
  const frontend::Settings first = frontend::GetSettings();
  frontend::OpenOptionsTab(0);
  frontend::CloseOptionsTab();
  frontend::LoadSettings();
  Check();
  const frontend::Settings& again = frontend::GetSettings();
  // Gamma and display mode are not compared here; Check only bounds them.
  if (again.cameraFlag != first.cameraFlag || again.inputFlag1 != first.inputFlag1 ||
      again.inputFlag2 != first.inputFlag2 || again.textureFilter != first.textureFilter ||
      again.spareFlag != first.spareFlag || again.effectsVolume != first.effectsVolume ||
      again.streamedVolume != first.streamedVolume) {
    __builtin_trap();
  }
  platform::SetSettingsStore(nullptr);
  return 0;
}
