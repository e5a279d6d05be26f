// The per-frame input poll: full device buffers (32 key and 32 mouse events)
// through the 26 default bindings into the control record, and a quiet poll.
#include <benchmark/benchmark.h>

#include "core/app_state.h"
#include "core/input.h"
#include "platform/input.h"

namespace {

struct Setup {
  Setup() {
    core::ResetInputForTests();
    platform::SetInputDevices(&devices);
    core::InitInput();
    core::SetSwitch(core::kSwitchInputToMenus, 0);
  }
  ~Setup() {
    core::ShutdownDirectInput();
    core::ResetInputForTests();
    platform::SetInputDevices(nullptr);
  }
  platform::FakeInput devices;
};

void BM_PollFullBuffers(benchmark::State& state) {
  Setup setup;
  core::PlayerInput record;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < platform::kDeviceBufferSize; ++i) {
      setup.devices.PushKey(i % 2 ? 18 : 57, (i / 2) % 2 == 0);
      setup.devices.PushMouseMove(i % 2 ? 3 : -3, 0);
    }
    state.ResumeTiming();
    core::PollInput(&record, 16);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_PollFullBuffers);

void BM_PollQuiet(benchmark::State& state) {
  Setup setup;
  core::PlayerInput record;
  for (auto _ : state) {
    core::PollInput(&record, 16);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_PollQuiet);

}  // namespace
