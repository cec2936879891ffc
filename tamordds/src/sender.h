// The thread that hands a participant's outgoing samples to Cyclone when a
// relay falls behind.  Writing a sample (bookkeeping and, on loopback, the
// receiver's side of the network stack as well) costs more than taking one,
// so a relay that takes on one thread and sends on another keeps both busy.
// Samples leave in the order they were queued; the writes made while the
// queue keeps filling share network messages, which leave as soon as it runs
// dry.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>

namespace tamordds {

class Sender {
 public:
  Sender();
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Takes over the reference to the sample and queues it for the writer.
  // While the queue is full it waits, until `deadline` at the latest; then
  // it drops the sample and gives false.
  // `unsent` counts the writer's samples queued or being sent.
  bool Enqueue(dds_entity_t writer, ddsi_serdata* sample, std::atomic<int>* unsent,
               std::chrono::steady_clock::time_point deadline);

  // Drops what is queued for the writer and waits until the thread is done
  // with what it already took, so that the writer can be deleted.
  void Forget(dds_entity_t writer);

  // Ends the thread; what is still queued is dropped.  Idempotent.
  void Stop();

 private:
  struct Item {
    dds_entity_t writer;
    ddsi_serdata* sample;
    std::atomic<int>* unsent;
  };

  void Loop();
  void Send(std::deque<Item>& batch);
  bool Full() const;

  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable room;
  std::condition_variable batch_done;
  std::deque<Item> queue;
  std::size_t queued_bytes = 0;
  bool sending = false;
  unsigned long batches = 0;  // batches taken so far
  bool stopping = false;
  std::thread thread;
};

}  // namespace tamordds
