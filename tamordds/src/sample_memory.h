// Memory for samples, given back on the thread that took it.  Samples are
// made on one thread (a receive thread, a notifying thread) and freed on
// another (where the last acknowledgement arrives); glibc frees such memory
// under the lock of the allocating thread's arena, so every free contended
// with the owner's next allocation.  Here a free from another thread only
// queues the block, without a lock, and the owner takes the queue back at its
// next allocation.  Each thread keeps a few megabytes of freed blocks for
// reuse, so that a stream of large samples does not have malloc hand the
// same pages back to the kernel and fault them in again.
#pragma once

#include <cstddef>

namespace tamordds {

class SampleMemory {
 public:
  // Like malloc; null when memory is short.
  static void* Allocate(size_t size);
  // Gives back what Allocate gave, from any thread.
  static void Release(void* memory);
};

}  // namespace tamordds
