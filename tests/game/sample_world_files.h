// What the sample-world tests of the creature classes share: reading a file
// of the built sample from the host, and an actor world that is the real
// one except that it writes down what it would send to the clients.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "game/actor_world.h"
#include "core/memory_fs_fixture.h"

namespace gametest {

inline testutil::Bytes ReadHostFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return testutil::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class RecordingWorld : public game::ActorWorld {
 public:
  void PlaySound(int32_t id, const core::Vec3&) override { events.push_back("sound " + std::to_string(id)); }
  void SendEffectWithCue(world::Zone*, float, const core::Vec3&, int32_t, const char* name) override {
    events.push_back(std::string("effect ") + name);
  }
  void SpawnDebris(world::Zone*, int32_t material, const core::Vec3&, int32_t count, const char*) override {
    events.push_back("debris " + std::to_string(material) + " " + std::to_string(count));
  }
  void FireShot(game::Actor*, const game::ActorShot& shot) override {
    events.push_back("shot");
    shots.push_back(shot);
  }
  void CountUp(const char*) override {}
  std::vector<std::string> events;
  std::vector<game::ActorShot> shots;
};

}  // namespace gametest
