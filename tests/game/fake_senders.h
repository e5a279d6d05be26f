// Stand-in senders for the wiring tests: a player avatar (its class id), a
// subclass of it, and the actor class allowed to run spawn tables by name.
#pragma once

#include "core/persistent_object.h"

namespace testgame {

class FakePlayer : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
};

class FakePlayerSubclass : public FakePlayer {
 public:
  DECLARE_PERSISTENT_CLASS();
};

class FakeSpawnActor : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
};

}  // namespace testgame
