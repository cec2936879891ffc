#include "dispatcher.h"

#include <pthread.h>

#include <algorithm>

#include "write_batch.h"

namespace tamordds {

Dispatcher::Dispatcher(const char* thread_name) : thread([this, thread_name] { Loop(thread_name); }) {}

Dispatcher::~Dispatcher() { Stop(); }

void Dispatcher::Stop() {
  {
    std::lock_guard<AdaptiveMutex> lock(mutex);
    stopping = true;
  }
  wake.notify_one();
  if (thread.joinable()) thread.join();
  std::deque<std::shared_ptr<Task>> dropped;
  {
    std::lock_guard<AdaptiveMutex> lock(mutex);
    for (auto& task : queue) task->queued = false;
    dropped.swap(queue);
  }
}

void Dispatcher::Post(const std::shared_ptr<Task>& task) {
  bool sleeping;
  {
    std::lock_guard<AdaptiveMutex> lock(mutex);
    if (task->queued || stopping) return;
    task->queued = true;
    queue.push_back(task);
    sleeping = idle;
  }
  // A busy thread finds the task before it waits again.
  if (sleeping) wake.notify_one();
}

void Dispatcher::Loop(const char* thread_name) {
  pthread_setname_np(pthread_self(), thread_name);
  std::unique_lock<AdaptiveMutex> lock(mutex);
  for (;;) {
    idle = true;
    wake.wait(lock, [this] { return stopping || !queue.empty(); });
    idle = false;
    if (stopping) return;
    lock.unlock();
    {
      WriteBatch batch;
      lock.lock();
      while (!queue.empty() && !stopping) {
        std::shared_ptr<Task> task = std::move(queue.front());
        queue.pop_front();
        // Cleared before running, so that a signal arriving while it runs queues it again.
        task->queued = false;
        lock.unlock();
        task->Run();
        task.reset();
        lock.lock();
      }
      lock.unlock();
    }
    lock.lock();
  }
}

// Half the cores: the other half receive (one Cyclone thread per domain) and
// run the peers on the same machine.
DispatcherPool::DispatcherPool(const char* thread_name_)
    : thread_name(thread_name_), most(std::max(1u, std::thread::hardware_concurrency() / 2)) {}

Dispatcher* DispatcherPool::Next() {
  std::lock_guard<std::mutex> lock(mutex);
  if (dispatchers.size() < most) {
    dispatchers.push_back(std::make_unique<Dispatcher>(thread_name));
    if (stopped) dispatchers.back()->Stop();
    return dispatchers.back().get();
  }
  return dispatchers[next++ % dispatchers.size()].get();
}

void DispatcherPool::Stop() {
  std::lock_guard<std::mutex> lock(mutex);
  stopped = true;
  for (auto& dispatcher : dispatchers) dispatcher->Stop();
}

}  // namespace tamordds
