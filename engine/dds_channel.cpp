/*
 * Moves raw samples of one topic between two domains. Initialize creates the topics, writer and
 * reader with per-side reliability, then installs a listener whose context is the channel itself.
 * The static OnDataAvailable recovers the channel from that context, and the member version takes
 * up to eight samples and writes each valid one. The mutex and reader pointer are shared between
 * the listener thread and the destructor.
 */
#include "dds_channel.h"

namespace {

// Sizes the three loan sequences and caps each take, so one notification relays at most eight
// samples.
constexpr uint32_t kSamplesPerNotification = 8;

dds_ReliabilityQosPolicyKind Reliability(bool reliable) {
  return reliable ? dds_RELIABLE_RELIABILITY_QOS : dds_BEST_EFFORT_RELIABILITY_QOS;
}

}  // namespace

bool DdsChannel::Initialize(const std::shared_ptr<DdsDomain>& reader_domain,
                            const std::shared_ptr<DdsDomain>& writer_domain, const std::string& topic_name,
                            const std::string& type_name, bool reader_reliable, bool writer_reliable) {
  // A refused topic ends here: the library said why, once.
  _dds_Topic* reader_topic = reader_domain->GetRawTopic(topic_name, type_name);
  if (reader_topic == nullptr) return false;
  // Same names in the other domain; with one shared domain both calls return the same cached
  // topic.
  _dds_Topic* writer_topic = writer_domain->GetRawTopic(topic_name, type_name);
  if (writer_topic == nullptr) return false;

  dds_DataWriterQos writer_qos{};
  dds_DataWriterQos_copy(&writer_qos, &dds_DATAWRITER_QOS_DEFAULT);
  dds_DataReaderQos reader_qos{};
  dds_DataReaderQos_copy(&reader_qos, &dds_DATAREADER_QOS_DEFAULT);
  // Only reliability differs from the library defaults, and each side keeps its own setting.
  writer_qos.reliability.kind = Reliability(writer_reliable);
  reader_qos.reliability.kind = Reliability(reader_reliable);

  // The writer comes first so that it exists before any notification.
  writer = dds_Publisher_create_datawriter(writer_domain->publisher, writer_topic, &writer_qos, nullptr, 0);
  reader = dds_Subscriber_create_datareader(reader_domain->subscriber, reader_topic, &reader_qos, nullptr, 0);
  // Whatever was created stays in its member for the destructor to delete; the sequences stay null
  // and are skipped there.
  if (writer == nullptr || reader == nullptr) return false;

  samples = dds_DataSeq_create(kSamplesPerNotification);
  infos = dds_SampleInfoSeq_create(kSamplesPerNotification);
  sizes = dds_UnsignedLongSeq_create(kSamplesPerNotification);

  // Context first: once the listener is set it may fire on a library thread, and it finds this
  // channel through the context.
  dds_DataReader_set_listener_context(reader, this);
  dds_DataReaderListener listener{};
  listener.on_data_available = &DdsChannel::OnDataAvailable;
  dds_DataReader_set_listener(reader, &listener, dds_DATA_AVAILABLE_STATUS);
  return true;
}

void DdsChannel::OnDataAvailable(const _dds_DataReader* reader) {
  // Null once the destructor has cleared the context, and then the notification does nothing.
  auto* channel = static_cast<DdsChannel*>(dds_DataReader_get_listener_context(reader));
  if (channel != nullptr) channel->OnDataAvailable();
}

void DdsChannel::OnDataAvailable() {
  std::lock_guard<std::mutex> lock(mutex);
  // The destructor nulls the reader under this same lock, so a later notification stops here.
  if (reader == nullptr) return;
  // On any return other than OK nothing is relayed and there is no loan to give back.
  if (dds_DataReader_raw_take_w_sampleinfoex(reader, nullptr, samples, infos, sizes, kSamplesPerNotification,
                                             dds_ANY_SAMPLE_STATE, dds_ANY_VIEW_STATE,
                                             dds_ANY_INSTANCE_STATE) != dds_RETCODE_OK)
    return;
  const uint32_t count = dds_DataSeq_length(samples);
  for (uint32_t i = 0; i < count; i++) {
    const dds_SampleInfoEx* info = dds_SampleInfoSeq_get(infos, i);
    // Entries without valid data carry no payload and are skipped; each valid one is written with
    // its size and sample info.
    if (info->valid_data)
      dds_DataWriter_raw_write_w_sampleinfoex(writer, dds_DataSeq_get(samples, i), dds_UnsignedLongSeq_get(sizes, i),
                                              info);
  }
  dds_DataReader_raw_return_loan(reader, samples, infos, sizes);
}

DdsChannel::~DdsChannel() {
  if (reader != nullptr) {
    // After this, no notification uses this channel any more (the library
    // waits for those under way), so the storage may go once we return.
    dds_DataReader_set_listener_context(reader, nullptr);
    // Taking the lock waits for a relay in progress; with reader nulled under it, any later entry
    // returns at once.
    std::lock_guard<std::mutex> lock(mutex);
    _dds_DataReader* doomed = reader;
    reader = nullptr;
    dds_Subscriber_delete_datareader(dds_DataReader_get_subscriber(doomed), doomed);
  }
  // The writer goes after the reader, so no relay can still be writing to it.
  if (writer != nullptr) {
    dds_Publisher_delete_datawriter(dds_DataWriter_get_publisher(writer), writer);
    writer = nullptr;
  }
  if (infos != nullptr) dds_SampleInfoSeq_delete(infos);
  if (samples != nullptr) dds_DataSeq_delete(samples);
  if (sizes != nullptr) dds_UnsignedLongSeq_delete(sizes);
}
