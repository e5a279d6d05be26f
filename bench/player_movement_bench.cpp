// Sixteen avatars moving on 100 ms frames over a floor with walls, water and
// a ceiling: the controller's whole frame (a hundred 1 ms integration
// steps, the probes and the contact traces) per avatar.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../tests/player/movement_fake_host.h"
#include "player/player_movement.h"

namespace {

constexpr int kAvatars = 16;

void BM_SixteenAvatarsOn100MsFrames(benchmark::State& state) {
  playertest::FakeHost host;
  host.Add(playertest::FakeHost::Floor(0));
  for (float x : {-40.0f, 40.0f}) {
    playertest::Plane wall;
    wall.normal = core::Vec3(x < 0 ? 1.0f : -1.0f, 0, 0);
    wall.offset = x < 0 ? x : -x;
    host.Add(wall);
  }
  playertest::Plane water;
  water.water = true;
  water.offset = 2.0f;
  water.minY = 20.0f;
  host.Add(water);
  std::vector<std::unique_ptr<player::PlayerMovement>> avatars;
  for (int i = 0; i < kAvatars; ++i) {
    auto m = std::make_unique<player::PlayerMovement>(&host);
    m->SetPosition(core::Vec3(-30.0f + 4.0f * i, 0, 3.25f));
    m->MutableData().mode = player::kModeGround;
    m->Input().flags[0] = 1;
    m->Input().axes[0] = 65535;
    m->Input().flags[i % 2 ? 2 : 3] = 1;
    m->Input().axes[i % 2 ? 2 : 3] = 20000;
    m->Input().flags[10] = i % 3 == 0;
    m->Input().flags[11] = i % 5 == 0;
    avatars.push_back(std::move(m));
  }
  for (auto _ : state) {
    for (auto& m : avatars) m->Update(100, 0.1f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kAvatars);
}
BENCHMARK(BM_SixteenAvatarsOn100MsFrames);

}  // namespace
