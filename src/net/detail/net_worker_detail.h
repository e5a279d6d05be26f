// What the transport needs from the network worker: the stop flag that ends
// a blocking connect or browse on the worker's own thread.
#pragma once

#include <atomic>

namespace net {

// The stop flag of the worker running on this thread; null on other threads.
const std::atomic<bool>* CurrentCancelFlag();
bool NetCancelRequested();

}  // namespace net
