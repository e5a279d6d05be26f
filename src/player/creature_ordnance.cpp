// A creature's lobbed charge becomes an explosive of its kind in the
// creature's zone; a delayed burst gets its fragments and pre-fuse delay.
#include "player/creature_ordnance.h"

#include "game/leaf_creatures.h"
#include "player/explosive.h"

namespace player {

namespace {

int SpawnCreatureLob(game::Actor* owner, const game::LeafLob& lob) {
  if (!owner) return 0;
  world::Zone* zone = owner->GetZone();
  if (!zone) return 0;
  Explosive* e = nullptr;
  if (lob.kind == 4) {
    e = SpawnExplosiveKind4(-1, lob.start, lob.direction, lob.speed, lob.damage, lob.blastRadius, lob.look,
                            lob.size, lob.effect, lob.strength, lob.cue, owner, zone);
    if (e) {
      e->SetDetonation(lob.fragments, lob.fragmentDamage, lob.fragmentBlastRadius, lob.fragmentLook,
                       lob.fragmentSize, lob.fragmentEffect, lob.fragmentStrength, lob.fragmentCue);
      e->SetPreFuseDelay(lob.preFuse);
    }
  } else {
    e = SpawnExplosiveKind0(-1, lob.start, lob.direction, lob.speed, lob.damage, lob.blastRadius, lob.look,
                            lob.size, lob.effect, lob.strength, lob.cue, owner, zone);
  }
  return e ? 1 : 0;
}

}  // namespace

void InstallCreatureOrdnance() {
  game::LeafWorld w = game::GetLeafWorld();
  w.lob = &SpawnCreatureLob;
  game::SetLeafWorld(w);
}

}  // namespace player
