// A thread that runs what Cyclone's own threads signal: data-available
// notifications of raw readers, or discovery updates.  Cyclone callbacks only
// queue work here, so they never block on the application, and the
// application's callbacks may write and block (flow control) without stalling
// Cyclone's receive threads.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "adaptive_mutex.h"

namespace tamordds {

class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;

 private:
  friend class Dispatcher;
  bool queued = false;  // guarded by the dispatcher's mutex: a task waits in the queue once
};

class Dispatcher {
 public:
  explicit Dispatcher(const char* thread_name);
  ~Dispatcher();

  // Waits for the task under way and ends the thread; queued tasks are dropped
  // and later posts ignored.  Idempotent.
  void Stop();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Queues the task unless it is already waiting; safe from any thread.
  void Post(const std::shared_ptr<Task>& task);

 private:
  void Loop(const char* thread_name);

  AdaptiveMutex mutex;
  AdaptiveCondition wake;
  std::deque<std::shared_ptr<Task>> queue;
  bool stopping = false;
  bool idle = false;  // the thread waits for work
  std::thread thread;
};

// The dispatchers of one participant's readers.  Each reader stays on one
// dispatcher, so its samples keep their order; readers are spread over a few
// threads, so that rules read from one domain relay on several cores.
// Threads start as readers come.
class DispatcherPool {
 public:
  explicit DispatcherPool(const char* thread_name);
  DispatcherPool(const DispatcherPool&) = delete;
  DispatcherPool& operator=(const DispatcherPool&) = delete;

  // The dispatcher of a new reader; it outlives the pool's Stop.
  Dispatcher* Next();
  // Stops every dispatcher, as Dispatcher::Stop does.
  void Stop();

 private:
  const char* const thread_name;
  const size_t most;
  std::mutex mutex;
  std::vector<std::unique_ptr<Dispatcher>> dispatchers;
  size_t next = 0;
  bool stopped = false;
};

}  // namespace tamordds
