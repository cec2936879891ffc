// Raw data writers: variants and writing serialized bytes unchanged.
#include "entities.h"
#include "loans.h"
#include "qos.h"
#include "qos_mismatch.h"
#include "write_batch.h"

using tamordds::kVariants;

namespace {

dds_time_t SourceTimestamp(const dds_SampleInfoEx* info) {
  if (info == nullptr) return dds_time();
  return static_cast<dds_time_t>(info->source_timestamp.sec) * DDS_NSECS_IN_SEC + info->source_timestamp.nanosec;
}

}  // namespace

dds_return_t _dds_DataWriter::Forward(dds_entity_t handle, ddsi_serdata* d) {
  using tamordds::RelayState;
  dds_time_t deadline = 0;  // set by the first attempt that times out
  // A stalled writer first asks whether its relay is being stopped, so that
  // stopping never waits for an attempt that cannot succeed.
  RelayState state = stalled.load(std::memory_order_relaxed) ? tamordds::CurrentRelayState() : RelayState::None;
  dds_return_t rc = DDS_RETCODE_TIMEOUT;
  while (state != RelayState::Stopped) {
    // Each attempt consumes a reference; a timed-out one leaves the sample as it was.
    rc = dds_forwardcdr(handle, ddsi_serdata_ref(d));
    if (rc != DDS_RETCODE_TIMEOUT) break;
    stalled = true;
    if (deadline == 0) {
      // Counted from the first wait: a write that goes out at once costs no clock reading.
      const int64_t blocking = tamordds::ToNanoseconds(qos.reliability.max_blocking_time);
      deadline = blocking == DDS_INFINITY ? DDS_NEVER : dds_time() + blocking - tamordds::kWriteAttempt;
    }
    state = tamordds::CurrentRelayState();
    // Taken from a reliable reader: the sample is retried until it goes out
    // or the relay stops.  Anything else gives up after the blocking time.
    if (state != RelayState::Reliable && dds_time() >= deadline) break;
    // What this thread wrote to other writers must not wait behind this one.
    tamordds::WriteBatch::FlushPending();
  }
  if (rc != DDS_RETCODE_TIMEOUT) stalled = false;
  ddsi_serdata_unref(d);
  return rc;
}

bool _dds_DataWriter::AddVariant(int variant, int32_t depth) {
  const bool transient_local = tamordds::IsTransientLocal(variant);
  if (transient_local && qos.durability.kind != dds_TRANSIENT_LOCAL_DURABILITY_QOS) return false;
  std::lock_guard<std::mutex> lock(mutex);
  if (deleted || variants[variant] != 0) return false;
  dds_qos_t* cqos = tamordds::ToCycloneQos(qos, transient_local, depth);
  dds_listener_t* listener = dds_create_listener(this);
  dds_lset_offered_incompatible_qos(listener, tamordds::OnOfferedIncompatibleQos);
  const dds_entity_t handle =
      dds_create_writer(publisher->handle, topic->handles[tamordds::WriterTopicOf(variant)], cqos, listener);
  dds_delete_listener(listener);
  dds_delete_qos(cqos);
  if (handle <= 0) return false;
  if (transient_local) history_depth = tamordds::KeptHistoryDepth(qos, depth);
  variants[variant] = handle;
  return true;
}

dds_ReturnCode_t _dds_DataWriter::Write(const void* bytes, uint32_t length, const dds_SampleInfoEx* info) {
  bool from_transient_local = false;
  const tamordds::RawSerdata* loaned = tamordds::FindLoanedSample(bytes, length, &from_transient_local);
  // A sample never goes back into a domain it has been in: rules that form a
  // loop stop there, a chain of rules carries it on.
  if (loaned != nullptr && loaned->visited.Contains(static_cast<uint32_t>(publisher->participant->domain_id)))
    return dds_RETCODE_OK;
  // What a transient-local publisher wrote waits for late joiners here too;
  // anything else is gone once written, as it is on the direct path.
  const bool transient_local = from_transient_local && qos.durability.kind == dds_TRANSIENT_LOCAL_DURABILITY_QOS;
  if (loaned != nullptr) {
    // The variant of the sample's own kind and durability exists before its
    // first sample goes out, even if discovery has not announced it here yet.
    const int kind = loaned->c.type->typekind_no_key ? tamordds::kKeyless : tamordds::kKeyed;
    const int variant = kind | (transient_local ? tamordds::kTransientLocal : 0);
    if (variants[variant].load(std::memory_order_acquire) == 0)
      publisher->participant->EnsureWriterVariant(this, variant);
  }
  const dds_time_t timestamp = SourceTimestamp(info);
  dds_ReturnCode_t result = dds_RETCODE_OK;
  for (int variant = 0; variant < kVariants; variant++) {
    if (tamordds::IsTransientLocal(variant) != transient_local) continue;
    const dds_entity_t handle = variants[variant].load(std::memory_order_acquire);
    if (handle <= 0) continue;
    const ddsi_sertype* sertype = topic->sertypes[tamordds::WriterTopicOf(variant)];
    tamordds::RawSerdata* d = loaned != nullptr ? tamordds::CreateRawSerdataShared(sertype, loaned)
                                                : tamordds::CreateRawSerdataCopy(sertype, bytes, length);
    if (d == nullptr) return dds_RETCODE_OUT_OF_RESOURCES;
    d->c.timestamp.v = timestamp;
    d->c.statusinfo = 0;
    // Keeps the timestamp as given.
    const dds_return_t rc = Forward(handle, &d->c);
    if (rc < 0) result = rc == DDS_RETCODE_TIMEOUT ? dds_RETCODE_TIMEOUT : dds_RETCODE_ERROR;
    tamordds::WriteBatch::Written(handle);
  }
  return result;
}

_dds_DataWriter::~_dds_DataWriter() {
  dds_entity_t handles[kVariants];
  {
    std::lock_guard<std::mutex> lock(mutex);
    deleted = true;
    for (int variant = 0; variant < kVariants; variant++) handles[variant] = variants[variant].exchange(0);
  }
  for (dds_entity_t handle : handles)
    if (handle > 0) dds_delete(handle);
}

extern "C" dds_ReturnCode_t dds_DataWriter_raw_write_w_sampleinfoex(dds_DataWriter* writer, const void* bytes,
                                                                    uint32_t length, const dds_SampleInfoEx* info) {
  if (writer == nullptr || bytes == nullptr) return dds_RETCODE_BAD_PARAMETER;
  // Anything shorter cannot hold the encapsulation header that receivers decode first.
  if (length < 4) return dds_RETCODE_BAD_PARAMETER;
  return writer->Write(bytes, length, info);
}
