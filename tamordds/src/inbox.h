// The samples of one raw reader that arrived and wait for the application's
// take.  The thread that delivers a sample takes it out of Cyclone's reader
// cache at once and leaves it here: Cyclone's cache is then only ever touched
// by that thread, which so never waits for a take under way elsewhere, and
// the application's take costs a short lock instead of a pass through Cyclone.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>

#include "adaptive_mutex.h"

namespace tamordds {

class Inbox {
 public:
  struct Entry {
    ddsi_serdata* data;
    dds_sample_info_t info;
    bool from_transient_local;  // its publisher keeps history for late joiners
    // Serialized size, read by the delivering thread, in whose cache the
    // sample still is: the take under the lock then never waits for its memory.
    uint32_t size;
  };

  Inbox() = default;
  ~Inbox();  // gives back what was never taken
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Moves everything the Cyclone reader holds in here, marked as read from
  // transient-local publishers or not, except the samples `accept` refuses
  // (given the sample information), which are dropped; true when that made
  // the inbox full.
  template <typename Accept>
  bool Fill(dds_entity_t cyclone_reader, bool from_transient_local, Accept accept);

  // Flow control.  Cyclone's own (a full reader history) parks its receive
  // thread in a loop that not even deleting the reader ends, so the history
  // is unlimited and the delivering thread is held back here instead while
  // the inbox is full: too many samples or too many bytes wait.  The wait is
  // bounded: a relay that is itself waiting for acknowledgements from this
  // domain (which the same thread receives) cannot hold it for good.
  void HoldBackWhileFull();
  // Ends every hold-back now and for good.
  void Close();

  // Moves up to `limit` of the oldest entries that `accept` approves to `out`,
  // keeping the order of the rest; gives how many, and in `left` how many stay.
  template <typename Accept>
  uint32_t Take(uint32_t limit, Entry* out, size_t* left, Accept accept);

 private:
  static constexpr size_t kHighWater = 2048;
  static constexpr size_t kLowWater = 1024;
  static constexpr size_t kHighWaterBytes = size_t{32} << 20;
  static constexpr size_t kLowWaterBytes = size_t{16} << 20;
  static constexpr auto kMaxHoldBack = std::chrono::milliseconds(50);

  Entry& At(size_t i) { return ring[(head + i) % ring.size()]; }
  // Under the mutex.
  void Push(const Entry& entry);
  bool Full() const { return count > kHighWater || bytes > kHighWaterBytes; }
  bool Drained() const { return count <= kLowWater && bytes <= kLowWaterBytes; }

  AdaptiveMutex mutex;
  AdaptiveCondition drained;
  std::vector<Entry> ring;
  size_t head = 0;
  size_t count = 0;
  size_t bytes = 0;  // serialized, of the samples waiting
  int held_back = 0;  // threads in HoldBackWhileFull
  bool closed = false;
};

template <typename Accept>
bool Inbox::Fill(dds_entity_t cyclone_reader, bool from_transient_local, Accept accept) {
  constexpr uint32_t kTakeBatch = 64;
  // Per thread: the delivering threads of several readers fill at once.
  thread_local ddsi_serdata* samples[kTakeBatch];
  thread_local dds_sample_info_t infos[kTakeBatch];
  bool full = false;
  for (;;) {
    const dds_return_t n = dds_takecdr(cyclone_reader, samples, kTakeBatch, infos, 0);
    if (n <= 0) return full;
    for (dds_return_t i = 0; i < n; i++) {
      if (accept(infos[i])) continue;
      ddsi_serdata_unref(samples[i]);
      samples[i] = nullptr;
    }
    {
      std::lock_guard<AdaptiveMutex> lock(mutex);
      for (dds_return_t i = 0; i < n; i++)
        if (samples[i] != nullptr)
          Push(Entry{samples[i], infos[i], from_transient_local, ddsi_serdata_size(samples[i])});
      full = Full();
    }
    if (static_cast<uint32_t>(n) < kTakeBatch) return full;
  }
}

template <typename Accept>
uint32_t Inbox::Take(uint32_t limit, Entry* out, size_t* left, Accept accept) {
  std::lock_guard<AdaptiveMutex> lock(mutex);
  *left = count;
  if (count == 0) return 0;
  uint32_t taken = 0;
  size_t scanned = 0;
  for (; scanned < count && taken < limit; scanned++) {
    Entry& entry = At(scanned);
    if (!accept(entry.info)) continue;
    out[taken++] = entry;
    bytes -= entry.size;
    entry.data = nullptr;  // marks the slot as free
  }
  // Entries passed over close up behind the ones not scanned, keeping their
  // order; the front of the ring then moves past the freed slots.
  size_t to = scanned;
  for (size_t from = scanned; from-- > 0;)
    if (At(from).data != nullptr) At(--to) = At(from);
  head = (head + to) % ring.size();
  count -= taken;
  *left = count;
  if (taken > 0 && held_back > 0 && Drained()) drained.notify_all();
  return taken;
}

}  // namespace tamordds
