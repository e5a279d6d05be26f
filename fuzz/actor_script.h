// The actor fuzz target's input: a first byte that picks the actors'
// classes (bit 3: every slot a leaf class picked by the high four bits, then
// a dropping creature in slot 0; without bit 3, bits 6 and 7: the heavy
// creature and its second form in slots 0 and 1, else bit i: a creature in
// slot i; bit 4: the final creature in slot 2), then records, each an op byte and its
// fields (little-endian):
//   0 slot       u8 slot, 3 f32 position, 3 f32 velocity, i32 mode, i32 hiding
//   1 damage     u8 actor, f32 amount, 3 f32 direction, i32 kind, u8 from itself
//   2 stimulus   u8 actor, f32 time to impact
//   3 frame      u16 ms, f32 dt
//   4 anim done  u8 actor
//   5 contact    u8 actor, 3 f32 normal
// The seed maker writes scripts with the same writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzactor {

enum Op : uint8_t { kSlot = 0, kDamage = 1, kStimulus = 2, kFrame = 3, kAnimDone = 4, kContact = 5, kOpCount = 6 };

inline constexpr int kActors = 3;
inline constexpr int kSlots = 4;

class ScriptWriter {
 public:
  explicit ScriptWriter(uint8_t classes) { bytes.push_back(classes); }
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xff);
    U8((v >> 8) & 0xff);
  }
  void I32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8((u >> (8 * i)) & 0xff);
  }
  void F32(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    I32(static_cast<int32_t>(u));
  }
  void Slot(int slot, float x, float y, float z, float vx, float vy, int mode, int hiding) {
    U8(kSlot);
    U8(static_cast<uint32_t>(slot));
    F32(x); F32(y); F32(z); F32(vx); F32(vy); F32(0.0f);
    I32(mode);
    I32(hiding);
  }
  void Damage(int actor, float amount, float dx, float dy, int kind, bool self) {
    U8(kDamage);
    U8(static_cast<uint32_t>(actor));
    F32(amount); F32(dx); F32(dy); F32(0.0f);
    I32(kind);
    U8(self ? 1 : 0);
  }
  void Stimulus(int actor, float t) {
    U8(kStimulus);
    U8(static_cast<uint32_t>(actor));
    F32(t);
  }
  void Frame(int ms, float dt) {
    U8(kFrame);
    U16(static_cast<uint32_t>(ms));
    F32(dt);
  }
  void AnimDone(int actor) {
    U8(kAnimDone);
    U8(static_cast<uint32_t>(actor));
  }
  void Contact(int actor, float nx, float ny) {
    U8(kContact);
    U8(static_cast<uint32_t>(actor));
    F32(nx); F32(ny); F32(0.0f);
  }
  std::vector<uint8_t> bytes;
};

// Bounded little-endian reads; false once the data is used up.
class ScriptReader {
 public:
  ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U8(uint8_t* v) {
    if (pos_ + 1 > size_) return false;
    *v = data_[pos_++];
    return true;
  }
  bool U16(uint16_t* v) {
    uint8_t a = 0, b = 0;
    if (!U8(&a) || !U8(&b)) return false;
    *v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool I32(int32_t* v) {
    if (pos_ + 4 > size_) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += 4;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool F32(float* f) {
    int32_t v = 0;
    if (!I32(&v)) return false;
    std::memcpy(f, &v, 4);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzactor
