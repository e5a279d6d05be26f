// Registration of the stand-in senders.
#include "fake_senders.h"

namespace testgame {

IMPLEMENT_PERSISTENT_CLASS(FakePlayer, core::PersistentObject, 50);
IMPLEMENT_PERSISTENT_CLASS(FakePlayerSubclass, FakePlayer, 203);
IMPLEMENT_PERSISTENT_CLASS(FakeSpawnActor, core::PersistentObject, 85);

}  // namespace testgame
