// A mutex for critical sections of a few dozen instructions that threads hit
// at every sample: a contender spins a little before it sleeps, which is far
// cheaper than the sleep and wake-up a plain mutex costs when the holder is
// about to let go.  Use it with std::lock_guard, std::unique_lock and
// std::condition_variable_any.
#pragma once

#include <pthread.h>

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
  pthread_mutex_t mutex;
};

}  // namespace tamordds
