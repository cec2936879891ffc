#include "sample_memory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tamordds {
namespace {

struct Home;

// In front of every block; 16 bytes, so the block keeps malloc's alignment.
struct alignas(16) Header {
  Home* home;
  Header* next;  // in the home's queue
};

// What one thread allocated and others gave back.  Homes are never freed (a
// block may outlive its thread); a thread that ends leaves its home to the
// next thread that starts.
struct Home {
  std::atomic<Header*> returned{nullptr};
  std::atomic<bool> vacant{false};

  void FreeReturned() {
    Header* h = returned.exchange(nullptr);
    while (h != nullptr) {
      Header* next = h->next;
      std::free(h);
      h = next;
    }
  }
};

std::mutex homes_mutex;
std::vector<Home*>* const homes = new std::vector<Home*>;  // reachable for good

Home* MoveIn() {
  std::lock_guard<std::mutex> lock(homes_mutex);
  for (Home* home : *homes) {
    bool vacant = true;
    if (home->vacant.compare_exchange_strong(vacant, false)) return home;
  }
  homes->push_back(new Home);
  return homes->back();
}

// Plain pointers, usable at any time, even while the thread ends; null
// before the first allocation and once the thread has left its home.
thread_local Home* this_thread_home = nullptr;
thread_local bool this_thread_left = false;

struct Resident {
  ~Resident() {
    Home* home = this_thread_home;
    this_thread_home = nullptr;
    this_thread_left = true;
    home->vacant = true;
    home->FreeReturned();
  }
};

// The calling thread's home; null once it is on its way out (its memory is
// then plain malloc memory).
Home* ThisThreadHome() {
  if (this_thread_home == nullptr && !this_thread_left) {
    thread_local Resident resident;  // leaves the home when the thread ends
    this_thread_home = MoveIn();
  }
  return this_thread_home;
}

}  // namespace

void* SampleMemory::Allocate(size_t size) {
  Home* home = ThisThreadHome();
  if (home != nullptr && home->returned.load(std::memory_order_relaxed) != nullptr) home->FreeReturned();
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (header == nullptr) return nullptr;
  header->home = home;
  return header + 1;
}

void SampleMemory::Release(void* memory) {
  Header* header = static_cast<Header*>(memory) - 1;
  Home* home = header->home;
  if (home == nullptr || home == this_thread_home) {
    std::free(header);
    return;
  }
  header->next = home->returned.load(std::memory_order_relaxed);
  while (!home->returned.compare_exchange_weak(header->next, header)) {
  }
  // The owner may have ended just before the push and emptied its queue for
  // the last time: then nobody else will.
  if (home->vacant) home->FreeReturned();
}

}  // namespace tamordds
