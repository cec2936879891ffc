#include "dispatcher.h"

#include <pthread.h>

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

}  // namespace tamordds
