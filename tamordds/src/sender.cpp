/*
 * Runs one thread that sends queued samples in queue order. The thread swaps the whole queue out
 * under the mutex, sends it unlocked and repeats while more arrives, all inside one WriteBatch.
 * The mutex guards the shared fields; work wakes the thread, room wakes producers waiting for
 * space, batch_done wakes Forget.
 */
#include "sender.h"

#include <pthread.h>


#include <tamordds/wlog.h>

#include "write_batch.h"

namespace tamordds {
namespace {

// Bounds what waits to be sent: enough to ride out a burst, little enough
// that a stalled receiver cannot make the process balloon.
constexpr std::size_t kMaxQueuedSamples = 256;
constexpr std::size_t kMaxQueuedBytes = 8u << 20;

}  // namespace

Sender::Sender() : thread([this] { Loop(); }) {}

Sender::~Sender() { Stop(); }

bool Sender::Full() const { return queue.size() >= kMaxQueuedSamples || queued_bytes >= kMaxQueuedBytes; }

bool Sender::Enqueue(dds_entity_t writer, ddsi_serdata* sample, std::atomic<int>* unsent,
                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also passes once stopping is set, so the second test turns a woken producer
  // away; the sample's reference, already handed over, is dropped.
  if (!room.wait_until(lock, deadline, [this] { return !Full() || stopping; }) || stopping) {
    lock.unlock();
    ddsi_serdata_unref(sample);
    return false;
  }
  ++*unsent;
  queue.push_back({writer, sample, unsent});
  queued_bytes += ddsi_serdata_size(sample);
  // Only a push onto an empty queue with no batch under way wakes the thread; otherwise the loop
  // sees the new item when it rechecks the queue after its batch.
  const bool was_idle = queue.size() == 1 && !sending;
  lock.unlock();
  if (was_idle) work.notify_one();
  return true;
}

void Sender::Forget(dds_entity_t writer) {
  std::deque<Item> dropped;
  std::unique_lock<std::mutex> lock(mutex);
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->writer == writer) {
      queued_bytes -= ddsi_serdata_size(it->sample);
      dropped.push_back(*it);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
  // Only the batch under way now can hold the writer's samples: later ones
  // are taken from the queue just purged.
  const unsigned long current = batches;
  // Waiting for sending to clear or batches to change means the batch that was under way at the
  // purge has ended, even if a later one has started.
  batch_done.wait(lock, [this, current] { return !sending || batches != current; });
  lock.unlock();
  room.notify_all();
  for (Item& item : dropped) {
    ddsi_serdata_unref(item.sample);
    --*item.unsent;
  }
}

void Sender::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  work.notify_one();
  room.notify_all();
  if (thread.joinable()) thread.join();
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(queue);
    queued_bytes = 0;
  }
  for (Item& item : dropped) ddsi_serdata_unref(item.sample);
}

void Sender::Loop() {
  pthread_setname_np(pthread_self(), "tamordds.send");
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    work.wait(lock, [this] { return stopping || !queue.empty(); });
    if (stopping) return;
    lock.unlock();
    {
      // Held across every batch taken while the queue refills; leaving this scope flushes the
      // writers only once the queue is empty.
      WriteBatch messages;
      lock.lock();
      while (!queue.empty() && !stopping) {
        std::deque<Item> batch;
        batch.swap(queue);
        queued_bytes = 0;
        sending = true;
        batches++;
        lock.unlock();
        room.notify_all();
        Send(batch);
        lock.lock();
        sending = false;
        batch_done.notify_all();
      }
      lock.unlock();
    }
    lock.lock();
  }
}

void Sender::Send(std::deque<Item>& batch) {
  for (const Item& item : batch) {
    // Consumes the reference; the sample keeps the timestamp it was given.
    const dds_return_t rc = dds_forwardcdr(item.writer, item.sample);
    if (rc < 0 && WLOG_GLOBAL_INSTANCE->threshold <= WLOG_WARNING)
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, 0, 0, 0, "tamordds: a relayed sample could not be sent (%s)",
                 dds_strretcode(rc));
    WriteBatch::Written(item.writer);
    --*item.unsent;
  }
}

}  // namespace tamordds
