// A thread that runs what Cyclone's own threads signal: data-available
// notifications of raw readers, or discovery updates.  Cyclone callbacks only
// queue work here, so they never block on the application, and the
// application's callbacks may write and block (flow control) without stalling
// Cyclone's receive threads.
#pragma once

#include <atomic>
#include <chrono>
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

// Waking a thread whose core has gone idle costs tens of microseconds (on a
// virtual machine the hypervisor has to resume the core), several times what
// relaying a sample costs, and a relayed sample pays it once more than on the
// direct path, for the hand-over from the thread that received it.  In a
// conversation (a request relayed one way, its reply the other, the next
// request when the reply is in) these wake-ups add up turn by turn.  So a
// thread whose work comes densely, and alternates with the work of threads
// that read from another domain, waits for its next task on its core for a
// short while before it sleeps.  One-way streams never make it wait (waiting
// would only burn a core there), nor work that comes rarely or in bursts far
// apart.  Waiting shortens the turns only once the threads of both ways
// wait, so a thread that waits goes on until its work comes clearly more
// rarely than what made it start.  At most a quarter of the process's cores
// wait at once, so that waiting never crowds out the threads that work.
class IdleSpin {
 public:
  // `group`: stands for the threads that read from the same domain; none
  // for a thread that never waits.
  explicit IdleSpin(const void* group_) : group(group_) {}

  // The thread has run out of work.
  void Idle() {
    if (group != nullptr) idle_since = Clock::now();
  }
  // Whether the work came densely of late, so that the thread should wait.
  bool Waiting() const { return waiting; }
  // Waits until `pending` is set or the window passes.
  void Wait(const std::atomic<bool>& pending);
  // Work has come.
  void Busy();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kWindow{300};
  // Starting and going on: the longest recent wait for work.
  static constexpr std::chrono::microseconds kStart = 2 * kWindow;
  static constexpr std::chrono::microseconds kGoOn = 4 * kWindow;

  const void* const group;
  Clock::time_point idle_since;
  // The longest recent wait for work, forgetting a quarter at each new one.
  Clock::duration recent = Clock::duration::max();
  bool waiting = false;  // the thread waits when idle
};

class Dispatcher {
 public:
  // `group` as for IdleSpin.
  explicit Dispatcher(const char* thread_name, const void* group = nullptr);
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
  bool idle = false;  // the thread sleeps for work
  std::atomic<bool> pending{false};  // set, under the mutex, by every post and the stop
  IdleSpin spin;  // the thread's own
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
