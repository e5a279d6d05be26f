// Breakable objects: loading, damage and breaking, showing again, and the
// saved and network state.
#include "game/breakable_object.h"

#include <cmath>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/detail/part_io.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "render/debris.h"
#include "world/damage_info.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_update.h"

namespace game {

// Takes damage off a strength and breaks the object once it is used up. HandleMessage does the
// breaking: it fires the links, then calls Shatter and Hide, while Show brings the object back
// whole. Show and Hide only raise changed_, which Update or UnpackUpdate hands to
// world::SetWorldChanged and clears. PackUpdate sends broken_, and UnpackUpdate repeats the hiding
// and shattering from that byte without firing links.
IMPLEMENT_PERSISTENT_CLASS(BreakableObject, world::PlacedObject, kBreakableObjectClassId);

namespace io = world::detail;

namespace {

constexpr int32_t kFlaggedLinksVersion = 20;
constexpr int32_t kPlainLinksVersion = 19;

void RenderShatter(int32_t material, const world::Polygon* polygon, const char* texture) {
  render::Debris::ShatterPolygon(material, polygon, texture);
}

ShatterFn gShatter = &RenderShatter;

}  // namespace

// Null restores the default, so gShatter is never null and Shatter calls it without a test.
void SetShatterFunction(ShatterFn fn) { gShatter = fn ? fn : &RenderShatter; }

BreakableObject::BreakableObject() : world::PlacedObject(false) {}

BreakableObject::~BreakableObject() {
  world::UnregisterBspMover(this);
  // References to this object become null while it still exists, so they are not left pointing at
  // freed memory.
  core::RedirectObjectRefs(this, nullptr);
}

// Fields are stored as they are read, so a false return can leave the object partly changed.
bool BreakableObject::Load(core::Stream& s) {
  if (!world::PlacedObject::Load(s)) return false;
  const char* who = Name() ? Name() : "breakable object";
  const int32_t version = io::StreamVersion(s);
  // Dropped first, because versions below 19 and a flag other than 1 bring no new set.
  links_.reset();
  // The test is strict: version 20 still has the plain form without a flag, version 21 has the
  // flag.
  if (version > kFlaggedLinksVersion) {
    int32_t flag = 0;
    if (!io::ReadI32(s, &flag)) return false;
    if (flag == 1 && !detail::ReadLinkObject(s, who, &links_)) return false;
  } else if (version >= kPlainLinksVersion) {
    if (!detail::ReadLinkObject(s, who, &links_)) return false;
  }
  float strength = 0.0f;
  if (!io::ReadF32(s, &strength) || !io::ReadF32(s, &fullStrength_)) return false;
  if (!std::isfinite(strength) || !std::isfinite(fullStrength_)) return detail::RefuseLoad(s, who, "strength not finite");
  // A stored strength of 5 with a full strength of 17 loads as 17. The stored value is still read
  // to keep the stream in step.
  strength_ = fullStrength_;
  // These defaults stand for streams up to version 56: no condition to wait on, no texture name
  // and material 0.
  condition_.clear();
  texture_.clear();
  material_ = 0;
  if (version > kBreakableTextsVersion) {
    bool present = false;
    if (!io::ReadStr(s, &condition_, &present) || !io::ReadStr(s, &texture_, &present) ||
        !io::ReadI32(s, &material_)) {
      return false;
    }
    if (condition_.size() > kBreakableNameLength || texture_.size() > kBreakableNameLength) {
      return detail::RefuseLoad(s, who, "condition or debris texture longer than 8 characters");
    }
    if (material_ < 0 || material_ >= kDebrisMaterialCount) return detail::RefuseLoad(s, who, "debris material refused");
  }
  mesh_ = NextMesh();
  broken_ = 0;
  // Makes the first Update after loading report a world change.
  changed_ = 1;
  return io::StreamGood(s);
}

bool BreakableObject::Save(core::Stream& s) {
  if (!world::PlacedObject::Save(s)) return false;
  WriteFields(s);
  return io::StreamGood(s);
}

// Must keep the field order of Load in its newest form; Load's checks are not repeated here.
void BreakableObject::WriteFields(core::Stream& s) const {
  detail::WriteFlaggedLinks(s, links_.get());
  io::WriteF32(s, strength_);
  io::WriteF32(s, fullStrength_);
  s.WriteString(condition_.c_str());
  s.WriteString(texture_.c_str());
  io::WriteI32(s, material_);
}

// Bends bad values where Load refuses them: longer texts are cut to 8 characters, and material 18
// becomes 0.
void BreakableObject::Configure(float fullStrength, const char* condition, const char* texture, int32_t material) {
  fullStrength_ = strength_ = fullStrength;
  condition_ = condition ? std::string(condition).substr(0, kBreakableNameLength) : "";
  texture_ = texture ? std::string(texture).substr(0, kBreakableNameLength) : "";
  material_ = material >= 0 && material < kDebrisMaterialCount ? material : 0;
}

void BreakableObject::SetLinks(std::unique_ptr<EventLinkSet> links) { links_ = std::move(links); }

void BreakableObject::Shatter() {
  // Without a mesh of its own it falls back to the first one of the placed object; with neither,
  // nothing is thrown.
  world::Mesh* mesh = mesh_ ? mesh_ : (GetMeshCount() > 0 ? GetMesh(0) : nullptr);
  if (!mesh) return;
  const char* texture = texture_.empty() ? nullptr : texture_.c_str();
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) gShatter(material_, mesh->GetPolygon(i), texture);
}

int BreakableObject::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  switch (message) {
    case world::kMessageDamage: {
      auto* info = static_cast<world::DamageInfo*>(data);
      // A broken object ignores further damage, so its links fire once per break.
      if (!info || broken_) return 0;
      if (!condition_.empty()) {
        GameVariable* variable = GetGameVariable(condition_.c_str());
        // A name with no variable behind it counts as zero: no damage is taken and damageDone is
        // not written.
        if (!variable || variable->GetValue() == 0) return 0;
      }
      // A NaN taken off the strength would fail the threshold test below and break the object at
      // once.
      const float amount = std::isfinite(info->damage) ? info->damage : 0.0f;
      // Worked out before the subtraction and capped at what was left: strength 17 with damage 20
      // reports 17 and leaves -3, while damage 10 reports 10 and leaves 7.
      info->damageDone = strength_ < amount ? strength_ : amount;
      strength_ -= amount;
      if (strength_ > kBreakThreshold) return 0;
      // Set before the links fire, so damage that comes back from them stops at the check above.
      broken_ = 1;
      if (links_) {
        const core::Vec3 at = Position();
        float zero = 0.0f;
        links_->Fire(&at, kEventTriggered, sender, &zero);
      }
      Shatter();
      Hide();
      return 0;
    }
    // Swallowed here, so the base class does not see this message.
    case 11:
      return 0;
    default:
      return world::PlacedObject::HandleMessage(message, sender, data);
  }
}

void BreakableObject::Show() {
  broken_ = 0;
  world::PlacedObject::Show();
  changed_ = 1;
  strength_ = fullStrength_;
}

// Leaves broken_ alone; code that breaks the object sets it separately.
void BreakableObject::Hide() {
  world::PlacedObject::Hide();
  changed_ = 1;
}

void BreakableObject::Update(int32_t, float) {
  // Several shows and hides between two updates end in one report.
  if (changed_ == 1) {
    world::SetWorldChanged();
    changed_ = 0;
  }
}

void BreakableObject::WriteState(core::Stream& s) {
  if (IsVisible()) {
    io::WriteU8(s, 1);
    io::WriteF32(s, strength_);
  } else {
    io::WriteU8(s, 0);
  }
}

void BreakableObject::ReadState(core::Stream& s) {
  uint8_t visible = 0;
  if (!io::ReadU8(s, &visible)) return;
  if (visible) {
    float strength = 0.0f;
    if (!io::ReadF32(s, &strength)) return;
    // Show resets the strength to full, so the saved value must follow it: saved 5 of 17 goes to
    // 17, then 5. A non-finite value leaves it full.
    Show();
    if (std::isfinite(strength)) strength_ = strength;
  } else {
    Hide();
    // Restored quietly: hidden counts as broken, with no debris thrown and no links fired.
    broken_ = 1;
  }
}

int BreakableObject::PackUpdate(uint8_t* buffer) {
  buffer[0] = broken_ ? 1 : 0;
  return 1;
}

int BreakableObject::UnpackUpdate(const uint8_t* buffer) {
  // A byte equal to the present state is skipped, so a repeated 1 does not shatter the mesh again.
  const uint8_t b = buffer[0];
  // Only 0 and 1 are states; any other byte changes nothing.
  if (b <= 1 && b != (broken_ ? 1 : 0)) {
    if (b == 1) {
      broken_ = 1;
      Hide();
      Shatter();
    } else {
      Show();
    }
  }
  if (changed_ == 1) {
    world::SetWorldChanged();
    changed_ = 0;
  }
  // One byte is used up even when its value was ignored, matching UpdateSize.
  return 1;
}

}  // namespace game
