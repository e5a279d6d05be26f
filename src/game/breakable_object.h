// Breakable objects: placed objects of the level that take damage and, when
// their strength is used up, break: they fire their links, shatter every
// polygon of their mesh into debris and disappear. Breaking may wait on a
// game variable (damage counts only while it is nonzero). Owned by a zone
// part; the broken flag goes to clients as one byte, on which each client
// shatters its own copy. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/placed_object.h"

namespace world {
class Polygon;
}

namespace game {

class EventLinkSet;

inline constexpr int kBreakableObjectClassId = 90;
inline constexpr float kBreakableDefaultStrength = 17.0f;
// The object breaks when its strength falls to this or below.
inline constexpr float kBreakThreshold = 0.0f;
// Debris material kinds.
inline constexpr int32_t kDebrisMaterialCount = 18;
// The condition and debris texture fields hold at most this many characters.
inline constexpr size_t kBreakableNameLength = 8;
inline constexpr int32_t kBreakableTextsVersion = 56;

// What breaking calls to throw debris; unset, the debris of the renderer.
using ShatterFn = void (*)(int32_t material, const world::Polygon* polygon, const char* texture);
void SetShatterFunction(ShatterFn fn);

// Stored form, v = stream version, after the placed-object part:
//   v > 20: int32 flag, and when it is 1 a framed link set; v 19..20: a
//   framed link set; float strength (replaced by the full strength), float
//   full strength; v > 56: string condition, string debris texture (each at
//   most 8 characters), int32 debris material (0..17).
// Non-finite strengths, longer texts and other materials are refused.
// Saved state: byte visible, and when 1 float strength.
// Network state: byte broken (0 or 1; other values change nothing).
class BreakableObject : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  BreakableObject();
  ~BreakableObject() override;

  bool Load(core::Stream& stream) override;
  // The placed-object part and the fields (what the level tools write).
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override { return nullptr; }
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void Show() override;
  void Hide() override;
  int GetState() const override { return 1; }
  void WriteState(core::Stream& stream) override;
  void ReadState(core::Stream& stream) override;
  int PackUpdate(uint8_t* buffer) override;
  int UnpackUpdate(const uint8_t* buffer) override;
  int UpdateSize() const override { return 1; }
  void Update(int32_t ms, float seconds) override;

  // The fields of the stored form after the placed-object part, in the
  // current version (what the level tools write after WriteObject).
  void WriteFields(core::Stream& stream) const;

  // Built by code (tests, sample tools).
  void Configure(float fullStrength, const char* condition, const char* texture, int32_t material);
  void SetLinks(std::unique_ptr<EventLinkSet> links);
  void SetMesh(world::Mesh* mesh) { mesh_ = mesh; }

  float Strength() const { return strength_; }
  float FullStrength() const { return fullStrength_; }
  bool Broken() const { return broken_ != 0; }
  const std::string& Condition() const { return condition_; }
  const std::string& DebrisTexture() const { return texture_; }
  int32_t DebrisMaterial() const { return material_; }
  EventLinkSet* Links() const { return links_.get(); }

 private:
  void Shatter();

  float strength_ = kBreakableDefaultStrength;
  float fullStrength_ = kBreakableDefaultStrength;
  int32_t broken_ = 0;
  world::Mesh* mesh_ = nullptr;
  std::unique_ptr<EventLinkSet> links_;
  int32_t changed_ = 1;
  std::string condition_;
  std::string texture_;
  int32_t material_ = 0;
};

}  // namespace game
