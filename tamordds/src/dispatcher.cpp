#include "dispatcher.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "write_batch.h"

namespace tamordds {
namespace {

// The cores this process may run on, which taskset or a container may narrow.
int UsableCores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return CPU_COUNT(&cores);
}

// Tells the core that this is a wait loop: it then spends less power and
// lets a sibling hardware thread run.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

std::atomic<int> spinning{0};
const int kMostSpinning = UsableCores() / 4;
// The group whose thread last took up work.
std::atomic<const void*> last_group{nullptr};

}  // namespace

void IdleSpin::Wait(const std::atomic<bool>& pending) {
  if (spinning.fetch_add(1, std::memory_order_relaxed) < kMostSpinning) {
    const auto until = idle_since + kWindow;
    for (unsigned i = 1; !pending.load(std::memory_order_acquire); i++) {
      CpuRelax();
      if (i % 64 == 0 && Clock::now() > until) break;
    }
  }
  spinning.fetch_sub(1, std::memory_order_relaxed);
}

void IdleSpin::Busy() {
  if (group == nullptr) return;
  const bool others_ran = last_group.exchange(group, std::memory_order_relaxed) != group;
  const Clock::duration waited = Clock::now() - idle_since;
  recent = std::max(waited, recent - recent / 4);
  waiting = others_ran && recent <= (waiting ? kGoOn : kStart);
}

Dispatcher::Dispatcher(const char* thread_name, const void* group)
    : spin(group), thread([this, thread_name] { Loop(thread_name); }) {}

Dispatcher::~Dispatcher() { Stop(); }

void Dispatcher::Stop() {
  {
    std::lock_guard<AdaptiveMutex> lock(mutex);
    stopping = true;
    pending.store(true, std::memory_order_release);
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
    pending.store(true, std::memory_order_release);
    sleeping = idle;
  }
  // A busy thread finds the task before it waits again.
  if (sleeping) wake.notify_one();
}

void Dispatcher::Loop(const char* thread_name) {
  pthread_setname_np(pthread_self(), thread_name);
  std::unique_lock<AdaptiveMutex> lock(mutex);
  for (;;) {
    spin.Idle();
    if (queue.empty() && !stopping && spin.Waiting()) {
      pending.store(false, std::memory_order_relaxed);
      lock.unlock();
      spin.Wait(pending);
      lock.lock();
    }
    idle = true;
    wake.wait(lock, [this] { return stopping || !queue.empty(); });
    idle = false;
    if (stopping) return;
    spin.Busy();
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
    dispatchers.push_back(std::make_unique<Dispatcher>(thread_name, this));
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
