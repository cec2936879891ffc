// A mutex for critical sections of a few dozen instructions that threads hit
// at every sample: a contender spins a little before it sleeps, which is far
// cheaper than the sleep and wake-up a plain mutex costs when the holder is
// about to let go.  Use it with std::lock_guard and std::unique_lock, and
// wait on it with AdaptiveCondition.
#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <mutex>

namespace tamordds {

class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&mutex); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex); }
  void unlock() { pthread_mutex_unlock(&mutex); }
  bool try_lock() { return pthread_mutex_trylock(&mutex) == 0; }

 private:
  friend class AdaptiveCondition;
  pthread_mutex_t mutex;
};

// A condition variable on an AdaptiveMutex.  std::condition_variable_any
// would do, but it signals under a mutex of its own, which the woken thread
// then has to wait for: every hand-over would cost two wake-ups.
class AdaptiveCondition {
 public:
  AdaptiveCondition() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  ~AdaptiveCondition() { pthread_cond_destroy(&cond); }
  AdaptiveCondition(const AdaptiveCondition&) = delete;
  AdaptiveCondition& operator=(const AdaptiveCondition&) = delete;

  void notify_one() { pthread_cond_signal(&cond); }
  void notify_all() { pthread_cond_broadcast(&cond); }

  template <typename Predicate>
  void wait(std::unique_lock<AdaptiveMutex>& lock, Predicate ready) {
    while (!ready()) pthread_cond_wait(&cond, &lock.mutex()->mutex);
  }

  // False when it timed out with `ready` still false.
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::unique_lock<AdaptiveMutex>& lock, std::chrono::duration<Rep, Period> timeout, Predicate ready) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec += static_cast<long>(ns % 1000000000);
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000;
    }
    while (!ready())
      if (pthread_cond_timedwait(&cond, &lock.mutex()->mutex, &until) != 0) return ready();
    return true;
  }

 private:
  pthread_cond_t cond;
};

}  // namespace tamordds
