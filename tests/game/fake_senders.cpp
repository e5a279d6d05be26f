// The stand-in senders' class records.
#include "fake_senders.h"

namespace testgame {

// Defines the class records by hand instead of through the registration macro, and links the
// player record's base to the class registered under id 50 when GetClassInfo is first called.
core::ClassInfo FakePlayer::kClassInfo{"FakePlayer", 10, 0, 50, nullptr, nullptr, nullptr};

core::ClassInfo FakePlayerSubclass::kClassInfo{"FakePlayerSubclass", 18, 0, 203, nullptr, nullptr,
                                               &FakePlayer::kClassInfo};

namespace {

void BindToAvatarClass() {
  // Once a base is set, found or fallback, the registry isn't asked again; without a class 50 the
  // base stays PersistentObject.
  if (FakePlayer::kClassInfo.base) return;
  const core::ClassInfo* avatar = core::ClassRegistry::GetById(50);
  FakePlayer::kClassInfo.base = avatar ? avatar : &core::PersistentObject::kClassInfo;
}

}  // namespace

const core::ClassInfo* FakePlayer::GetClassInfo() const {
  BindToAvatarClass();
  return &kClassInfo;
}

const core::ClassInfo* FakePlayerSubclass::GetClassInfo() const {
  BindToAvatarClass();
  return &kClassInfo;
}
IMPLEMENT_PERSISTENT_CLASS(FakeSpawnActor, core::PersistentObject, 85);

}  // namespace testgame
