// The level's wiring under load: firing a set of eight links into game
// variables, finding one variable among 2000 by name, and a hundred doors
// stepping through their open-wait-close cycle frame by frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"

namespace {

// Times three parts of the level wiring: firing links, looking up variables by name and stepping
// doors. This helper replaces the link sound with an empty function and is called before the link
// and door benchmarks build their objects. Game variables are global, so the benchmarks that use
// them delete them at the end.
void Quiet() {
  game::LinkServices s;
  s.playSoundAt = [](int32_t, const core::Vec3&) {};
  game::SetLinkServices(s);
}

void BM_FireEightLinks(benchmark::State& state) {
  core::ResetObjectListsForTests();
  Quiet();
  game::EventLinkSet set;
  for (int i = 0; i < 8; ++i) {
    auto link = std::make_unique<game::ScriptEventLink>();
    // Each link gets its own variable name, so one firing reaches eight different variables.
    link->script = "bench_counter_" + std::to_string(i);
    link->mode = 1;
    link->Entries() = {{0, 1.0f, 13}, {game::kEventTriggered, 1.0f, 24}};
    set.Links().push_back(std::move(link));
  }
  const core::Vec3 at(0.0f, 0.0f, 0.0f);
  for (auto _ : state) benchmark::DoNotOptimize(set.Fire(&at, game::kEventTriggered, nullptr, nullptr));
  game::DeleteAllGameVariables();
}
BENCHMARK(BM_FireEightLinks);

void BM_LookupAmong2000Variables(benchmark::State& state) {
  core::ResetObjectListsForTests();
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("variable_" + std::to_string(i));
  // Asks for each name once before timing starts, so the timed loop looks up names already known.
  for (const auto& n : names) game::GetGameVariable(n.c_str());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(game::GetGameVariable(names[i].c_str()));
    // 997 shares no factor with 2000, so the walk 0, 997, 1994, 991 visits all the names before
    // one repeats, and does so out of order.
    i = (i + 997) % names.size();
  }
  game::DeleteAllGameVariables();
}
BENCHMARK(BM_LookupAmong2000Variables);

void BM_HundredDoorsUpdate(benchmark::State& state) {
  Quiet();
  std::vector<std::unique_ptr<game::LinearDoor>> doors;
  for (int i = 0; i < 100; ++i) {
    auto door = std::make_unique<game::LinearDoor>();
    const float x = static_cast<float>(i) * 10.0f;
    door->SetTravel({x, 0.0f, 0.0f}, {x, 0.0f, 4.0f}, 2.0f);
    door->Configure(1.0f, true, false, game::DoorState::kClosed);
    // Puts the door at the first end of its travel, which matches the closed state it was
    // configured with.
    door->SetPosition({x, 0.0f, 0.0f});
    doors.push_back(std::move(door));
  }
  int frame = 0;
  for (auto _ : state) {
    for (auto& d : doors) {
      // A door that has closed is told to open again in the same frame; without this the doors
      // would come to rest and the loop would time idle ones.
      if (d->State() == game::DoorState::kClosed) d->HandleMessage(game::kDoorOpen, nullptr, nullptr);
      d->Update(0, 1.0f / 30.0f);
    }
    ++frame;
  }
  benchmark::DoNotOptimize(frame);
}
BENCHMARK(BM_HundredDoorsUpdate);

}  // namespace
