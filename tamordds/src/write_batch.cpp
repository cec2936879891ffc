/*
 * Keeps a per-thread nesting depth and list of writers written to; only the outermost WriteBatch's
 * destructor flushes them, each once, while Written outside any batch flushes at once.
 */
#include "write_batch.h"

#include <algorithm>
#include <vector>

namespace tamordds {
namespace {

struct PendingWrites {
  int depth = 0;
  std::vector<dds_entity_t> writers;
};

thread_local PendingWrites pending;

}  // namespace

WriteBatch::WriteBatch() { pending.depth++; }

WriteBatch::~WriteBatch() {
  if (--pending.depth == 0) FlushPending();
}

void WriteBatch::FlushPending() {
  for (dds_entity_t writer : pending.writers) dds_write_flush(writer);
  pending.writers.clear();
}

void WriteBatch::Written(dds_entity_t writer) {
  if (pending.depth == 0) {
    dds_write_flush(writer);
    return;
  }
  // Each writer is listed once, so it gets one flush per batch.
  if (std::find(pending.writers.begin(), pending.writers.end(), writer) == pending.writers.end())
    pending.writers.push_back(writer);
}

void WriteBatch::EnableBatching() { dds_write_set_batch(true); }

}  // namespace tamordds
