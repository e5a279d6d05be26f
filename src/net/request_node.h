// Request nodes: the small singly linked records the network code chains into
// lists (the session's peer list, a zone's subscribers). A list owns its nodes
// and deletes them through the virtual destructor.
#pragma once

#include <cstdint>

#include "core/packed_name.h"

namespace net {

class RequestNode {
 public:
  RequestNode(int kind, uint16_t id) : id(id), kind(kind) {}
  virtual ~RequestNode() = default;
  RequestNode(const RequestNode&) = delete;
  RequestNode& operator=(const RequestNode&) = delete;

  uint16_t id = 0;  // an address: a peer's session address, a subscriber's address
  int kind = 0;     // what the node stands for in its list (3 = peer)
  RequestNode* next = nullptr;
};

class RequestNodeB : public RequestNode {
 public:
  RequestNodeB(int kind, uint16_t id, const core::PackedName& name) : RequestNode(kind, id), name(name) {}

  core::PackedName name;
};

// A plain record of a RequestNodeC's own chain.
struct RequestRecord {
  RequestRecord* next = nullptr;
};

class RequestNodeC : public RequestNodeB {
 public:
  RequestNodeC(int kind, uint16_t id, const core::PackedName& name, int value)
      : RequestNodeB(kind, id, name), value(value) {}
  ~RequestNodeC() override;

  int count = 0;  // a subscriber's records sent in the current second
  int value = 0;  // a subscriber's player slot
  RequestRecord* records = nullptr;  // owned
};

inline constexpr int kPeerRequestKind = 3;

// A node of the session's peer list; its name stays empty.
class PeerRequest : public RequestNodeB {
 public:
  explicit PeerRequest(uint16_t sessionAddress) : RequestNodeB(kPeerRequestKind, sessionAddress, core::PackedName{}) {}
};

// Deletes every node of a chain in order; null is an empty chain.
void DeleteRequestChain(RequestNode* first);

}  // namespace net
