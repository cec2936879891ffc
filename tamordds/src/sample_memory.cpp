#include "sample_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tamordds {
namespace {

// Blocks come in size classes, four per doubling from 256 bytes up to 1 MiB
// (at most a quarter of a block is slack); larger ones are plain malloc
// memory.
constexpr size_t kSmallestClass = 256;
constexpr size_t kLargestClass = size_t{1} << 20;
constexpr int kClasses = 1 + 4 * 12;
constexpr int kNoClass = -1;
// What a thread keeps for reuse at most; more goes back to malloc.
constexpr size_t kMaxKeptBytes = size_t{4} << 20;

int ClassOf(size_t size) {
  if (size <= kSmallestClass) return 0;
  if (size > kLargestClass) return kNoClass;
  int log2 = 63 - __builtin_clzll(static_cast<unsigned long long>(size - 1));  // size in (2^log2, 2^(log2+1)]
  const size_t step = size_t{1} << (log2 - 2);
  const size_t quarters = (size + step - 1) / step;  // 5..8
  return 1 + 4 * (log2 - 8) + static_cast<int>(quarters - 5);
}

size_t ClassSize(int size_class) {
  if (size_class == 0) return kSmallestClass;
  const int log2 = 8 + (size_class - 1) / 4;
  return (size_t{5} + (size_class - 1) % 4) << (log2 - 2);
}

struct Home;

// In front of every block; a multiple of 16 bytes, so the block keeps
// malloc's alignment.
struct alignas(16) Header {
  Home* home;
  Header* next;  // in the home's queue or among its kept blocks
  int size_class;
};

// What one thread allocated and others gave back.  Homes are never freed (a
// block may outlive its thread); a thread that ends leaves its home to the
// next thread that starts.
struct Home {
  std::atomic<Header*> returned{nullptr};
  std::atomic<bool> vacant{false};
  // Blocks taken from `returned` and not yet looked at; only the resident
  // thread touches them.  They are sorted one at a time, as allocations
  // need them: walking the whole chain at once would wait for each block's
  // header to come from the core that freed it, one after the other, while
  // the block's first use pays for that transfer anyway.
  Header* unsorted = nullptr;
  // Blocks kept for reuse, by size class; only the resident thread touches them.
  Header* kept[kClasses] = {};
  size_t kept_bytes = 0;

  // Keeps the block for the next allocation of its class while there is room.
  // Giving every block back to malloc would let it shrink its heap and fault
  // the same pages in again for the next sample: a stream of large samples
  // then spends more time in the kernel than in copying them.
  void Keep(Header* h) {
    if (h->size_class == kNoClass || kept_bytes + ClassSize(h->size_class) > kMaxKeptBytes) {
      std::free(h);
      return;
    }
    h->next = kept[h->size_class];
    kept[h->size_class] = h;
    kept_bytes += ClassSize(h->size_class);
  }

  // Hands every block other threads gave back to `use`.  The exchange makes
  // the queue safe to drain from any thread.
  template <typename Use>
  void DrainReturned(Use use) {
    Header* h = returned.exchange(nullptr);
    while (h != nullptr) {
      Header* next = h->next;
      use(h);
      h = next;
    }
  }

  // A block of the class, given back or kept, or null.  Given-back blocks
  // go first: each allocation so takes one, and they never pile up behind
  // the blocks this thread frees itself, which Keep limits.
  Header* Reuse(int size_class) {
    for (;;) {
      // Loaded first: most allocations find nothing given back, and an
      // exchange would take the line from the threads that give back.
      if (unsorted == nullptr && returned.load(std::memory_order_relaxed) != nullptr)
        unsorted = returned.exchange(nullptr);
      Header* h = unsorted;
      if (h == nullptr) return TakeKept(size_class);
      unsorted = h->next;
      if (h->size_class == size_class) return h;
      Keep(h);
    }
  }

  Header* TakeKept(int size_class) {
    Header* h = kept[size_class];
    if (h == nullptr) return nullptr;
    kept[size_class] = h->next;
    kept_bytes -= ClassSize(size_class);
    return h;
  }

  // Safe from any thread: the queue is all a vacant home may hold.
  void FreeReturned() {
    DrainReturned([](Header* h) { std::free(h); });
  }

  void FreeKept() {
    for (int c = 0; c < kClasses; c++)
      while (Header* h = TakeKept(c)) std::free(h);
    while (Header* h = unsorted) {
      unsorted = h->next;
      std::free(h);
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
    // The next resident starts with nothing kept.
    home->FreeKept();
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
  const int size_class = ClassOf(sizeof(Header) + size);
  Home* home = ThisThreadHome();
  Header* header = nullptr;
  if (home != nullptr) {
    if (size_class != kNoClass) {
      header = home->Reuse(size_class);
    } else if (home->returned.load(std::memory_order_relaxed) != nullptr) {
      // Sorts away what came back, which allocations of a class would do.
      home->DrainReturned([home](Header* h) { home->Keep(h); });
    }
  }
  if (header == nullptr) {
    header = static_cast<Header*>(
        std::malloc(size_class != kNoClass ? ClassSize(size_class) : sizeof(Header) + size));
    if (header == nullptr) return nullptr;
  }
  header->home = home;
  header->size_class = size_class;
  return header + 1;
}

void SampleMemory::Release(void* memory) {
  Header* header = static_cast<Header*>(memory) - 1;
  Home* home = header->home;
  if (home == nullptr) {
    std::free(header);
    return;
  }
  if (home == this_thread_home) {
    home->Keep(header);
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
