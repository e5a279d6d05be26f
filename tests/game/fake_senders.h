// Stand-in senders for the wiring tests: a player avatar (its class id), a
// subclass of it, and the actor class allowed to run spawn tables by name.
#pragma once

#include "core/class_registry.h"
#include "core/persistent_object.h"

namespace testgame {

// The game's own avatar class holds id 50; the stand-in's record is kept off
// the registry and counts as a kind of that class, so that the wiring's class
// tests see a player.
class FakePlayer : public core::PersistentObject {
 public:
  static core::ClassInfo kClassInfo;
  const core::ClassInfo* GetClassInfo() const override;
};

class FakePlayerSubclass : public FakePlayer {
 public:
  static core::ClassInfo kClassInfo;
  const core::ClassInfo* GetClassInfo() const override;
};

class FakeSpawnActor : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
};

}  // namespace testgame
