// The state of one session: flags and addresses, the two name tables, the peer
// list and the player table. Internal to the net library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/packed_name.h"
#include "core/pair_hash_map.h"
#include "net/player_slot.h"
#include "net/request_node.h"

namespace net {

struct NameEntry {
  core::PackedName name;
  int address = kNoAddress;
  int refCount = 0;
  float releaseTimer = -1.0f;
  // The references each peer holds, so that a peer can drop only its own (a
  // hostile release must not unload a zone other players are in) and a peer
  // that leaves gives its references back.
  std::array<int, kMaxPlayers> holds{};
};

struct SessionState {
  SessionState() = default;
  ~SessionState();
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  int host = 1;
  int hostSessionAddress = -1;
  NetAddress localPeerAddress = 0;
  NetAddress ownClientAddress = 1;
  int joinCounter = 1;
  uint32_t stamp = 0;
  uint32_t idCounter = 0;
  int localSlot = 0;
  int localId = -1;
  std::unique_ptr<core::PairHashMap> live;
  std::unique_ptr<core::PairHashMap> released;
  RequestNode* peers = nullptr;  // owned chain, newest first

  bool tableExists = false;
  std::array<std::unique_ptr<PlayerSlot>, kMaxPlayers> slots;
};

// The current context's session (made on first use).
SessionState& Session();

namespace detail {
// The host's half of a name for the session dispatcher: a new address (its
// zone bound, the name stored and announced); references taken and dropped
// for one peer, which may drop only those it holds; every reference a peer
// holds dropped (the peer left).
void GiveNameAddress(const core::PackedName& name);
void AcquireNameFor(const core::PackedName& name, int peer);
void ReleaseNameFor(const core::PackedName& name, int peer);
void ReleaseAllHeldBy(int peer);
}  // namespace detail

}  // namespace net
