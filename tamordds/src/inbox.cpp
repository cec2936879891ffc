#include "inbox.h"

namespace tamordds {
namespace {

constexpr size_t kInitialRoom = 64;

}  // namespace

Inbox::~Inbox() {
  for (size_t i = 0; i < count; i++) ddsi_serdata_unref(At(i).data);
}

void Inbox::Push(const Entry& entry) {
  if (count == ring.size()) {
    // Grows by moving the entries, oldest first, into a ring twice the size.
    std::vector<Entry> bigger(ring.empty() ? kInitialRoom : 2 * ring.size());
    for (size_t i = 0; i < count; i++) bigger[i] = At(i);
    ring.swap(bigger);
    head = 0;
  }
  At(count++) = entry;
  bytes += entry.size;
}

void Inbox::HoldBackWhileFull() {
  std::unique_lock<AdaptiveMutex> lock(mutex);
  held_back++;
  drained.wait_for(lock, kMaxHoldBack, [this] { return Drained() || closed; });
  held_back--;
}

void Inbox::Close() {
  std::lock_guard<AdaptiveMutex> lock(mutex);
  closed = true;
  drained.notify_all();
}

}  // namespace tamordds
