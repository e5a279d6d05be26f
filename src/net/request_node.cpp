// Request nodes and the deletion of their chains.
#include "net/request_node.h"

namespace net {

RequestNodeC::~RequestNodeC() {
  while (records) {
    RequestRecord* next = records->next;
    delete records;
    records = next;
  }
}

void DeleteRequestChain(RequestNode* first) {
  while (first) {
    RequestNode* next = first->next;
    delete first;
    first = next;
  }
}

}  // namespace net
