/*
 * Lends the bytes of taken samples to the caller and finds them again when the same thread writes
 * them. Each thread has a registry of the sequences that hold its loans. RegisterLoan adds a
 * sequence to the calling thread's registry and keeps a shared reference to that registry in the
 * sequence. ReleaseLoan uses that reference to unlink the sequence from any thread, then drops the
 * serdata references. FindLoanedSample searches only the calling thread's registry. The C
 * functions create, index and delete the three sequence kinds, giving null or 0 for a null
 * sequence or an index past its length.
 */
#include "loans.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "entities.h"

namespace tamordds {

// The sequences holding a loan taken on one thread.  Normally the same thread
// returns the loan; the lock covers a return from elsewhere.
struct LoanRegistry {
  std::mutex mutex;
  std::vector<dds_DataSeq*> sequences;
};

namespace {

const std::shared_ptr<LoanRegistry>& ThisThreadLoans() {
  // Held through a shared pointer, so a sequence registered here keeps the registry, and its
  // mutex, alive after the thread that took the loan has ended.
  thread_local const std::shared_ptr<LoanRegistry> registry = std::make_shared<LoanRegistry>();
  return registry;
}

}  // namespace

Inbox::Entry* ScratchEntries(uint32_t count) {
  thread_local std::vector<Inbox::Entry> entries;
  // The vector only grows: asking for 10 and then 4 reuses the same 10 entries, and an earlier
  // pointer stays valid until a larger count reallocates.
  if (entries.size() < count) entries.resize(count);
  return entries.data();
}

void RegisterLoan(dds_DataSeq* samples) {
  const std::shared_ptr<LoanRegistry>& registry = ThisThreadLoans();
  std::lock_guard<std::mutex> lock(registry->mutex);
  registry->sequences.push_back(samples);
  samples->registry = registry;
}

void ReleaseLoan(dds_DataSeq* samples) {
  // A sequence never registered, or already released, has no registry to leave; whatever serdata
  // it still counts are dropped below.
  if (samples->registry) {
    std::lock_guard<std::mutex> lock(samples->registry->mutex);
    auto& sequences = samples->registry->sequences;
    sequences.erase(std::remove(sequences.begin(), sequences.end(), samples), sequences.end());
  }
  samples->registry.reset();
  for (uint32_t i = 0; i < samples->length; i++) ddsi_serdata_unref(samples->loans[i]);
  // Zeroing the length means a second release, or the delete after one, drops nothing twice.
  samples->length = 0;
}

const RawSerdata* FindLoanedSample(const void* bytes, uint32_t length, bool* from_transient_local) {
  LoanRegistry& registry = *ThisThreadLoans();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Matches by pointer identity, so only the very buffer handed out by the take is found, never a
  // copy of its bytes.
  for (const dds_DataSeq* samples : registry.sequences)
    for (uint32_t i = 0; i < samples->length; i++)
      if (samples->buffer[i] == bytes) {
        const auto* d = reinterpret_cast<const RawSerdata*>(samples->loans[i]);
        // The first sequence holding that pointer decides: writing only the first 10 bytes of a
        // 20-byte loan gives null, as if nothing were loaned.
        if (d->size != length) return nullptr;
        *from_transient_local = samples->from_transient_local[i];
        return d;
      }
  return nullptr;
}

}  // namespace tamordds

namespace {

template <typename Seq>
Seq* CreateSeq(uint32_t capacity) {
  auto* seq = new Seq;
  seq->capacity = capacity;
  seq->buffer.resize(capacity);
  return seq;
}

}  // namespace

extern "C" {

dds_DataSeq* dds_DataSeq_create(uint32_t capacity) {
  dds_DataSeq* seq = CreateSeq<dds_DataSeq>(capacity);
  // Sized to the capacity alongside the buffer, so the three vectors stay parallel for every index
  // a take may fill.
  seq->loans.resize(capacity);
  seq->from_transient_local.resize(capacity);
  return seq;
}

void* dds_DataSeq_get(const dds_DataSeq* sequence, uint32_t index) {
  return sequence != nullptr && index < sequence->length ? sequence->buffer[index] : nullptr;
}

uint32_t dds_DataSeq_length(const dds_DataSeq* sequence) { return sequence != nullptr ? sequence->length : 0; }

void dds_DataSeq_delete(dds_DataSeq* sequence) {
  if (sequence == nullptr) return;
  // Any samples still lent are given back before the sequence goes.
  tamordds::ReleaseLoan(sequence);
  delete sequence;
}

dds_SampleInfoSeq* dds_SampleInfoSeq_create(uint32_t capacity) { return CreateSeq<dds_SampleInfoSeq>(capacity); }

dds_SampleInfoEx* dds_SampleInfoSeq_get(const dds_SampleInfoSeq* sequence, uint32_t index) {
  return sequence != nullptr && index < sequence->length ? const_cast<dds_SampleInfoEx*>(&sequence->buffer[index])
                                                         : nullptr;
}

uint32_t dds_SampleInfoSeq_length(const dds_SampleInfoSeq* sequence) {
  return sequence != nullptr ? sequence->length : 0;
}

void dds_SampleInfoSeq_delete(dds_SampleInfoSeq* sequence) { delete sequence; }

dds_UnsignedLongSeq* dds_UnsignedLongSeq_create(uint32_t capacity) {
  return CreateSeq<dds_UnsignedLongSeq>(capacity);
}

uint32_t dds_UnsignedLongSeq_get(const dds_UnsignedLongSeq* sequence, uint32_t index) {
  return sequence != nullptr && index < sequence->length ? sequence->buffer[index] : 0;
}

uint32_t dds_UnsignedLongSeq_length(const dds_UnsignedLongSeq* sequence) {
  return sequence != nullptr ? sequence->length : 0;
}

void dds_UnsignedLongSeq_delete(dds_UnsignedLongSeq* sequence) { delete sequence; }

}  // extern "C"
