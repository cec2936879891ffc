// Raw data readers: variants, listener, notifications and loaned takes.
#include <algorithm>

#include "entities.h"
#include "loans.h"
#include "qos.h"
#include "qos_mismatch.h"

using tamordds::kVariants;

namespace {

// The reader whose callback the current thread is running, so that a callback
// may clear its own reader's context without waiting for itself.
thread_local const _dds_DataReader* current_callback_reader = nullptr;

// Each Cyclone listener argument is the VariantTag of one variant, so every status callback
// reaches its reader through the tag.
_dds_DataReader* ReaderOf(void* arg) { return static_cast<_dds_DataReader::VariantTag*>(arg)->reader; }

// Runs on Cyclone's listener thread; the user's data-available callback runs later, from the
// dispatcher, through Run.
void OnCycloneDataAvailable(dds_entity_t cyclone_reader, void* arg) {
  const auto* tag = static_cast<_dds_DataReader::VariantTag*>(arg);
  tag->reader->Deliver(cyclone_reader, tag->variant);
}

// Cyclone's unsigned counters and handles are cast to the signed fields of the API; the change
// counts pass through as they are.
void OnCycloneDeadlineMissed(dds_entity_t, const dds_requested_deadline_missed_status_t s, void* arg) {
  const dds_RequestedDeadlineMissedStatus status{static_cast<int32_t>(s.total_count), s.total_count_change,
                                                 static_cast<dds_InstanceHandle_t>(s.last_instance_handle)};
  ReaderOf(arg)->Notify(dds_REQUESTED_DEADLINE_MISSED_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_requested_deadline_missed) l.on_requested_deadline_missed(r, &status);
  });
}

void OnCycloneIncompatibleQos(dds_entity_t, const dds_requested_incompatible_qos_status_t s, void* arg) {
  // Logged before Notify, so the mismatch is recorded even when no listener or mask asks for this
  // status.
  tamordds::LogRequestedIncompatibleQos(*ReaderOf(arg), s);
  const dds_RequestedIncompatibleQosStatus status{static_cast<int32_t>(s.total_count), s.total_count_change,
                                                  static_cast<int32_t>(s.last_policy_id)};
  ReaderOf(arg)->Notify(dds_REQUESTED_INCOMPATIBLE_QOS_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_requested_incompatible_qos) l.on_requested_incompatible_qos(r, &status);
  });
}

void OnCycloneSampleRejected(dds_entity_t, const dds_sample_rejected_status_t s, void* arg) {
  const dds_SampleRejectedStatus status{static_cast<int32_t>(s.total_count), s.total_count_change,
                                        static_cast<int32_t>(s.last_reason),
                                        static_cast<dds_InstanceHandle_t>(s.last_instance_handle)};
  ReaderOf(arg)->Notify(dds_SAMPLE_REJECTED_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_sample_rejected) l.on_sample_rejected(r, &status);
  });
}

void OnCycloneLivelinessChanged(dds_entity_t, const dds_liveliness_changed_status_t s, void* arg) {
  const dds_LivelinessChangedStatus status{static_cast<int32_t>(s.alive_count), static_cast<int32_t>(s.not_alive_count),
                                           s.alive_count_change, s.not_alive_count_change,
                                           static_cast<dds_InstanceHandle_t>(s.last_publication_handle)};
  ReaderOf(arg)->Notify(dds_LIVELINESS_CHANGED_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_liveliness_changed) l.on_liveliness_changed(r, &status);
  });
}

void OnCycloneSubscriptionMatched(dds_entity_t, const dds_subscription_matched_status_t s, void* arg) {
  const dds_SubscriptionMatchedStatus status{static_cast<int32_t>(s.total_count), s.total_count_change,
                                             static_cast<int32_t>(s.current_count), s.current_count_change,
                                             static_cast<dds_InstanceHandle_t>(s.last_publication_handle)};
  ReaderOf(arg)->Notify(dds_SUBSCRIPTION_MATCHED_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_subscription_matched) l.on_subscription_matched(r, &status);
  });
}

void OnCycloneSampleLost(dds_entity_t, const dds_sample_lost_status_t s, void* arg) {
  const dds_SampleLostStatus status{static_cast<int32_t>(s.total_count), s.total_count_change};
  ReaderOf(arg)->Notify(dds_SAMPLE_LOST_STATUS, [&](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_sample_lost) l.on_sample_lost(r, &status);
  });
}

dds_Time_t ToTime(dds_time_t t) {
  // Negative times become {0, 0}; otherwise the nanoseconds split into seconds and remainder, e.g.
  // 1500000000 ns gives {1, 500000000}.
  if (t < 0) return dds_Time_t{0, 0};
  return dds_Time_t{static_cast<int32_t>(t / DDS_NSECS_IN_SEC), static_cast<uint32_t>(t % DDS_NSECS_IN_SEC)};
}

dds_SampleInfoEx ToSampleInfo(const dds_sample_info_t& si) {
  dds_SampleInfoEx info{};
  info.sample_state = si.sample_state == DDS_SST_READ ? dds_READ_SAMPLE_STATE : dds_NOT_READ_SAMPLE_STATE;
  info.view_state = si.view_state == DDS_VST_NEW ? dds_NEW_VIEW_STATE : dds_NOT_NEW_VIEW_STATE;
  switch (si.instance_state) {
    case DDS_IST_ALIVE: info.instance_state = dds_ALIVE_INSTANCE_STATE; break;
    case DDS_IST_NOT_ALIVE_DISPOSED: info.instance_state = dds_NOT_ALIVE_DISPOSED_INSTANCE_STATE; break;
    // Every state other than alive or disposed is reported as no writers.
    default: info.instance_state = dds_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE; break;
  }
  info.valid_data = si.valid_data;
  info.source_timestamp = ToTime(si.source_timestamp);
  info.instance_handle = static_cast<dds_InstanceHandle_t>(si.instance_handle);
  info.publication_handle = static_cast<dds_InstanceHandle_t>(si.publication_handle);
  info.disposed_generation_count = static_cast<int32_t>(si.disposed_generation_count);
  info.no_writers_generation_count = static_cast<int32_t>(si.no_writers_generation_count);
  info.sample_rank = static_cast<int32_t>(si.sample_rank);
  info.generation_rank = static_cast<int32_t>(si.generation_rank);
  info.absolute_generation_rank = static_cast<int32_t>(si.absolute_generation_rank);
  return info;
}

// Each mask is a set of state bits; a sample passes only when its state is in all three masks.
bool Matches(const dds_SampleInfoEx& info, uint32_t sample_states, uint32_t view_states, uint32_t instance_states) {
  return (sample_states & info.sample_state) != 0 && (view_states & info.view_state) != 0 &&
         (instance_states & info.instance_state) != 0;
}

}  // namespace

// Tells a relay about the reader whose callback this thread runs: None outside any callback,
// Stopped once that reader is deleted or its context is cleared, else its reliability.
tamordds::RelayState tamordds::CurrentRelayState() {
  auto* reader = const_cast<_dds_DataReader*>(current_callback_reader);
  if (reader == nullptr) return RelayState::None;
  // Taken because deleted and context change under this mutex.
  std::lock_guard<std::mutex> lock(reader->mutex);
  if (reader->deleted || reader->context == nullptr) return RelayState::Stopped;
  return reader->qos.reliability.kind == dds_RELIABLE_RELIABILITY_QOS ? RelayState::Reliable : RelayState::BestEffort;
}

template <typename Invoke>
void _dds_DataReader::Notify(dds_StatusMask status, Invoke invoke) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returning before the count is raised means SetContext never waits for a status nobody listens
  // to.
  if (deleted || (mask & status) == 0) return;
  const dds_DataReaderListener callbacks = listener;
  active_callbacks++;
  lock.unlock();
  const _dds_DataReader* outer = current_callback_reader;
  current_callback_reader = this;
  invoke(callbacks, this);
  current_callback_reader = outer;
  lock.lock();
  // Wakes SetContext once the last callback in flight has finished.
  if (--active_callbacks == 0) idle.notify_all();
}

// Fills the inbox from one Cyclone reader, then queues Run on the dispatcher; when Fill reports
// the inbox full, the listener thread calls HoldBackWhileFull before returning to Cyclone.
void _dds_DataReader::Deliver(dds_entity_t cyclone_reader, int variant) {
  bool full;
  if (tamordds::IsTransientLocal(variant)) {
    // The transient-local variant keeps every sample it hears.
    full = inbox.Fill(cyclone_reader, true, [](const dds_sample_info_t&) { return true; });
  } else {
    // A volatile variant also hears transient-local publishers, whose samples
    // (history included) the transient-local variant of the kind relays.
    // Handles are unique in the process and a writer's durability never
    // changes, so the last answer of this thread can be kept.
    thread_local dds_instance_handle_t last_writer = 0;
    thread_local bool last_transient_local = false;
    tamordds::DiscoveryMonitor& discovery = *subscriber->participant->discovery;
    // Keeps a sample only if its writer is not transient-local; a batch of ten samples from one
    // writer costs one discovery lookup.
    full = inbox.Fill(cyclone_reader, false, [&](const dds_sample_info_t& info) {
      if (info.publication_handle != last_writer) {
        last_transient_local = discovery.IsTransientLocalWriter(info.publication_handle);
        last_writer = info.publication_handle;
      }
      return !last_transient_local;
    });
  }
  dispatcher->Post(shared_from_this());
  if (full) inbox.HoldBackWhileFull();
}

// Creates at most one Cyclone reader per variant, under variants_mutex so that Destroy cannot
// interleave. It returns false when the variant exists, the reader is deleted, a volatile variant
// is asked for a transient-local reader, or creation fails.
bool _dds_DataReader::AddVariant(int variant) {
  std::lock_guard<std::mutex> lock(variants_mutex);
  if (variants[variant] != 0 || IsDeleted()) return false;
  // Such a reader would not match volatile publishers anyway.
  if (!tamordds::IsTransientLocal(variant) && qos.durability.kind == dds_TRANSIENT_LOCAL_DURABILITY_QOS) return false;
  // The tag of this variant is what each callback receives, so it must stay valid while the
  // Cyclone reader lives.
  dds_listener_t* cyclone_listener = dds_create_listener(&tags[variant]);
  dds_lset_data_available(cyclone_listener, OnCycloneDataAvailable);
  dds_lset_requested_deadline_missed(cyclone_listener, OnCycloneDeadlineMissed);
  dds_lset_requested_incompatible_qos(cyclone_listener, OnCycloneIncompatibleQos);
  dds_lset_sample_rejected(cyclone_listener, OnCycloneSampleRejected);
  dds_lset_liveliness_changed(cyclone_listener, OnCycloneLivelinessChanged);
  dds_lset_subscription_matched(cyclone_listener, OnCycloneSubscriptionMatched);
  dds_lset_sample_lost(cyclone_listener, OnCycloneSampleLost);
  // The variant decides both the durability of the Cyclone QoS and, through ReaderTopicOf, which
  // topic handle is read.
  dds_qos_t* cqos = tamordds::ToCycloneQos(qos, tamordds::IsTransientLocal(variant));
  const dds_entity_t handle =
      dds_create_reader(subscriber->handle, topic->handles[tamordds::ReaderTopicOf(variant)], cqos, cyclone_listener);
  dds_delete_qos(cqos);
  dds_delete_listener(cyclone_listener);
  // On failure the slot stays zero, so a later call may try the variant again.
  if (handle <= 0) return false;
  // Stored only after success, so a nonzero slot names a Cyclone reader until Destroy swaps it
  // out.
  variants[variant] = handle;
  return true;
}

void _dds_DataReader::Run() {
  // Cleared before the callback so that a take inside it that leaves samples behind sets it again;
  // a callback taking 10 of 25 samples is then run again for the rest.
  maybe_more = false;
  Notify(dds_DATA_AVAILABLE_STATUS, [](const dds_DataReaderListener& l, _dds_DataReader* r) {
    if (l.on_data_available) l.on_data_available(r);
  });
  std::lock_guard<std::mutex> lock(mutex);
  // A deleted reader is not queued again.
  if (!deleted && maybe_more) dispatcher->Post(shared_from_this());
}

bool _dds_DataReader::IsDeleted() {
  std::lock_guard<std::mutex> lock(mutex);
  return deleted;
}

// Lock order variants_mutex, then mutex, is the one AddVariant uses through IsDeleted. Marking the
// reader deleted under variants_mutex means no variant can be added after the handles are swapped
// out. The inbox is closed before any Cyclone reader is deleted.
void _dds_DataReader::Destroy() {
  dds_entity_t handles[kVariants];
  {
    std::lock_guard<std::mutex> variants_lock(variants_mutex);
    {
      std::lock_guard<std::mutex> lock(mutex);
      deleted = true;
    }
    // The slots are atomic, so exchange hands each handle to this call exactly once.
    for (int variant = 0; variant < kVariants; variant++) handles[variant] = variants[variant].exchange(0);
  }
  inbox.Close();
  // Waits for Cyclone's listener calls on these readers, which only move
  // samples to the inbox and queue work.
  for (dds_entity_t handle : handles)
    if (handle > 0) dds_delete(handle);
}

// Once it returns, no callback of this reader that began before the change is still running. A
// call from inside this reader's own callback discounts that one call, so the wait ends when only
// it remains.
dds_ReturnCode_t _dds_DataReader::SetContext(void* new_context) {
  std::unique_lock<std::mutex> lock(mutex);
  context = new_context;
  const int own = current_callback_reader == this ? 1 : 0;
  idle.wait(lock, [this, own] { return active_callbacks <= own; });
  return dds_RETCODE_OK;
}

extern "C" {

dds_ReturnCode_t dds_DataReader_set_listener(dds_DataReader* reader, const dds_DataReaderListener* listener,
                                             dds_StatusMask mask) {
  // A null listener clears the callbacks and the mask together.
  if (reader == nullptr) return dds_RETCODE_BAD_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(reader->mutex);
    reader->listener = listener != nullptr ? *listener : dds_DataReaderListener{};
    reader->mask = listener != nullptr ? mask : 0;
  }
  // Data that arrived before the listener was set would otherwise wait for the next sample.
  if (mask & dds_DATA_AVAILABLE_STATUS) reader->dispatcher->Post(reader->shared_from_this());
  return dds_RETCODE_OK;
}

dds_ReturnCode_t dds_DataReader_set_listener_context(dds_DataReader* reader, void* context) {
  if (reader == nullptr) return dds_RETCODE_BAD_PARAMETER;
  return reader->SetContext(context);
}

void* dds_DataReader_get_listener_context(const dds_DataReader* reader) {
  if (reader == nullptr) return nullptr;
  // The cast only serves to lock the mutex; nothing of the reader changes.
  auto* r = const_cast<dds_DataReader*>(reader);
  std::lock_guard<std::mutex> lock(r->mutex);
  return r->context;
}

// Loans samples instead of copying: each sample slot points at a serdata's bytes, and the sequence
// is registered until raw_return_loan. All three sequences must come in empty.
dds_ReturnCode_t dds_DataReader_raw_take_w_sampleinfoex(dds_DataReader* reader, void*, dds_DataSeq* samples,
                                                        dds_SampleInfoSeq* infos, dds_UnsignedLongSeq* sizes,
                                                        int32_t max_samples, uint32_t sample_states,
                                                        uint32_t view_states, uint32_t instance_states) {
  if (reader == nullptr || samples == nullptr || infos == nullptr || sizes == nullptr)
    return dds_RETCODE_BAD_PARAMETER;
  if (samples->length != 0 || infos->length != 0 || sizes->length != 0) return dds_RETCODE_PRECONDITION_NOT_MET;
  // Capacities 8, 16 and 4 with max_samples 10 give a limit of 4; a negative max_samples sets no
  // limit beyond the capacities.
  uint32_t limit = std::min({samples->capacity, infos->capacity, sizes->capacity});
  if (max_samples >= 0) limit = std::min(limit, static_cast<uint32_t>(max_samples));
  if (limit == 0) return dds_RETCODE_NO_DATA;

  // The scratch entries hold the taken samples only until they are copied into the sequences
  // below.
  tamordds::Inbox::Entry* taken = tamordds::ScratchEntries(limit);
  size_t left = 0;
  // When every mask is set to any, the filter accepts each sample without converting its info.
  const bool any = sample_states == dds_ANY_SAMPLE_STATE && view_states == dds_ANY_VIEW_STATE &&
                   instance_states == dds_ANY_INSTANCE_STATE;
  const uint32_t count = reader->inbox.Take(limit, taken, &left, [&](const dds_sample_info_t& si) {
    return any || Matches(ToSampleInfo(si), sample_states, view_states, instance_states);
  });
  // The samples were last written on the delivering thread's core: ask for
  // all their headers at once rather than wait for each in turn.  A relay's
  // write takes a reference (the first line) and reads the rest.
  for (uint32_t i = 0; i < count; i++) {
    const auto* d = reinterpret_cast<const tamordds::RawSerdata*>(taken[i].data);
    __builtin_prefetch(&d->c, 1);
    __builtin_prefetch(&d->bytes);
  }
  for (uint32_t i = 0; i < count; i++) {
    const auto* d = reinterpret_cast<const tamordds::RawSerdata*>(taken[i].data);
    samples->loans[i] = taken[i].data;
    samples->from_transient_local[i] = taken[i].from_transient_local;
    samples->buffer[i] = const_cast<unsigned char*>(d->bytes);
    sizes->buffer[i] = taken[i].size;
    infos->buffer[i] = ToSampleInfo(taken[i].info);
  }
  // With no data the sequences stay empty and no loan is registered.
  samples->length = infos->length = sizes->length = count;
  if (count == 0) return dds_RETCODE_NO_DATA;
  tamordds::RegisterLoan(samples);
  // Samples left in the inbox make Run queue another callback after the current one.
  if (left > 0) reader->maybe_more = true;
  return dds_RETCODE_OK;
}

dds_ReturnCode_t dds_DataReader_raw_return_loan(dds_DataReader* reader, dds_DataSeq* samples,
                                                dds_SampleInfoSeq* infos, dds_UnsignedLongSeq* sizes) {
  if (reader == nullptr || samples == nullptr || infos == nullptr || sizes == nullptr)
    return dds_RETCODE_BAD_PARAMETER;
  // The loan is tied to the samples sequence; infos and sizes only need their lengths reset.
  tamordds::ReleaseLoan(samples);
  infos->length = 0;
  sizes->length = 0;
  return dds_RETCODE_OK;
}

}  // extern "C"
