/*
 * Holds the default QoS values of the C API, copies and finalizes its QoS structures, and turns
 * them into newly created Cyclone dds_qos_t objects. Publisher and subscriber QoS own heap strings
 * for their partition names, so their copy duplicates each name and their finalize frees them. The
 * other kinds are flat structs: copy is plain assignment and finalize only checks for null. Reader
 * and writer conversion share EndpointQos for durability, reliability, history and resource
 * limits, then override durability with the variant asked for. The writer path also caps the
 * blocking time and, when transient-local, sets a durability service whose depth KeptHistoryDepth
 * computes.
 */
#include "qos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// As {seconds, nanoseconds}; ToNanoseconds turns it into 100000000 ns, a tenth of a second.
constexpr dds_Duration_t kReaderBlocking = {0, 100000000u};
// Long enough to ride out a slow receiver under flow control, short enough
// that a dead one cannot stall a relay for good.
constexpr dds_Duration_t kWriterBlocking = {1, 0u};
// All three limits are -1, handed unchanged to dds_qset_resource_limits by EndpointQos.
constexpr dds_ResourceLimitsQosPolicy kUnlimited = {-1, -1, -1};

// Leaves the sequence empty (length 0, names null), so finalizing it a second time frees nothing
// twice.
void FreeStringSeq(dds_StringSeq* seq) {
  for (uint32_t i = 0; i < seq->length; i++) std::free(seq->names[i]);
  std::free(seq->names);
  seq->length = 0;
  seq->names = nullptr;
}

// Builds a deep copy into destination, whose earlier contents are overwritten without being freed;
// a null source name becomes an empty string.
dds_ReturnCode_t CopyStringSeq(dds_StringSeq* destination, const dds_StringSeq& source) {
  destination->length = 0;
  destination->names = nullptr;
  if (source.length == 0) return dds_RETCODE_OK;
  destination->names = static_cast<char**>(std::calloc(source.length, sizeof(char*)));
  if (destination->names == nullptr) return dds_RETCODE_OUT_OF_RESOURCES;
  for (uint32_t i = 0; i < source.length; i++) {
    destination->names[i] = strdup(source.names[i] != nullptr ? source.names[i] : "");
    // Length grows before the null check, so on failure FreeStringSeq frees exactly the names made
    // so far (the failed slot is null) and leaves destination empty.
    destination->length = i + 1;
    if (destination->names[i] == nullptr) {
      FreeStringSeq(destination);
      return dds_RETCODE_OUT_OF_RESOURCES;
    }
  }
  return dds_RETCODE_OK;
}

template <typename Qos>
dds_ReturnCode_t CopyPlain(Qos* destination, const Qos* source) {
  if (destination == nullptr || source == nullptr) return dds_RETCODE_BAD_PARAMETER;
  *destination = *source;
  return dds_RETCODE_OK;
}

template <typename Qos>
dds_ReturnCode_t CopyWithPartition(Qos* destination, const Qos* source) {
  if (destination == nullptr || source == nullptr) return dds_RETCODE_BAD_PARAMETER;
  // The names are copied before the struct, so on failure destination is left untouched.
  dds_StringSeq names;
  dds_ReturnCode_t rc = CopyStringSeq(&names, source->partition.name);
  if (rc != dds_RETCODE_OK) return rc;
  *destination = *source;
  // Replaces the pointer the struct assignment took from source, so destination owns its own
  // strings and must be finalized separately from source.
  destination->partition.name = names;
  return dds_RETCODE_OK;
}

template <typename Qos>
dds_ReturnCode_t FinalizePlain(Qos* qos) {
  return qos == nullptr ? dds_RETCODE_BAD_PARAMETER : dds_RETCODE_OK;
}

template <typename Qos>
dds_ReturnCode_t FinalizeWithPartition(Qos* qos) {
  if (qos == nullptr) return dds_RETCODE_BAD_PARAMETER;
  FreeStringSeq(&qos->partition.name);
  return dds_RETCODE_OK;
}

template <typename Qos>
dds_qos_t* PartitionQos(const Qos* qos) {
  // Null gives null, so the caller falls back on the library default.
  if (qos == nullptr) return nullptr;
  dds_qos_t* q = dds_create_qos();
  // An empty partition sets nothing and leaves Cyclone's default partition in place.
  if (qos->partition.name.length > 0)
    dds_qset_partition(q, qos->partition.name.length, const_cast<const char**>(qos->partition.name.names));
  return q;
}

template <typename Qos>
dds_qos_t* EndpointQos(const Qos& qos) {
  dds_qos_t* q = dds_create_qos();
  dds_qset_durability(q, qos.durability.kind == dds_TRANSIENT_LOCAL_DURABILITY_QOS ? DDS_DURABILITY_TRANSIENT_LOCAL
                                                                                    : DDS_DURABILITY_VOLATILE);
  dds_qset_reliability(q, qos.reliability.kind == dds_RELIABLE_RELIABILITY_QOS ? DDS_RELIABILITY_RELIABLE
                                                                                : DDS_RELIABILITY_BEST_EFFORT,
                       tamordds::ToNanoseconds(qos.reliability.max_blocking_time));
  // Keep-all passes depth 0; keep-last with a depth of 0 or less becomes depth 1, e.g. {KEEP_LAST,
  // 0} gives KEEP_LAST 1.
  if (qos.history.kind == dds_KEEP_ALL_HISTORY_QOS)
    dds_qset_history(q, DDS_HISTORY_KEEP_ALL, 0);
  else
    dds_qset_history(q, DDS_HISTORY_KEEP_LAST, qos.history.depth > 0 ? qos.history.depth : 1);
  dds_qset_resource_limits(q, qos.resource_limits.max_samples, qos.resource_limits.max_instances,
                           qos.resource_limits.max_samples_per_instance);
  return q;
}

}  // namespace

int64_t tamordds::ToNanoseconds(dds_Duration_t d) {
  // Only the exact infinite pair maps to DDS_INFINITY; otherwise seconds are widened to 64 bits
  // before scaling, e.g. {1, 0} gives 1000000000.
  if (d.sec == dds_DURATION_INFINITE_SEC && d.nanosec == dds_DURATION_INFINITE_NSEC) return DDS_INFINITY;
  return static_cast<int64_t>(d.sec) * 1000000000 + d.nanosec;
}

extern "C" {

const dds_DomainParticipantQos dds_PARTICIPANT_QOS_DEFAULT = {{true}};
// Empty partitions with null names, which finalize accepts because FreeStringSeq then frees only a
// null array.
const dds_PublisherQos dds_PUBLISHER_QOS_DEFAULT = {{{0, nullptr}}, {true}};
const dds_SubscriberQos dds_SUBSCRIBER_QOS_DEFAULT = {{{0, nullptr}}, {true}};
// Best-effort, volatile, keep-last 1 and no resource limits.
const dds_TopicQos dds_TOPIC_QOS_DEFAULT = {{dds_VOLATILE_DURABILITY_QOS},
                                            {dds_BEST_EFFORT_RELIABILITY_QOS, kReaderBlocking},
                                            {dds_KEEP_LAST_HISTORY_QOS, 1},
                                            kUnlimited};
// Keep-all, so EndpointQos does not use the depth of 1.
const dds_DataReaderQos dds_DATAREADER_QOS_DEFAULT = {{dds_VOLATILE_DURABILITY_QOS},
                                                      {dds_BEST_EFFORT_RELIABILITY_QOS, kReaderBlocking},
                                                      {dds_KEEP_ALL_HISTORY_QOS, 1},
                                                      kUnlimited};
// Writers may offer transient-local: a relayed sample goes out with the
// durability of the publisher it was read from (ROS 2 keeps e.g. /tf_static
// and action status so), everything else volatile.
const dds_DataWriterQos dds_DATAWRITER_QOS_DEFAULT = {{dds_TRANSIENT_LOCAL_DURABILITY_QOS},
                                                      {dds_KEEP_LAST_HISTORY_QOS, 1},
                                                      {dds_RELIABLE_RELIABILITY_QOS, kWriterBlocking},
                                                      {dds_KEEP_ALL_HISTORY_QOS, 1},
                                                      kUnlimited};

// Copied by plain assignment; a null destination or source gives BAD_PARAMETER.
dds_ReturnCode_t dds_DomainParticipantQos_copy(dds_DomainParticipantQos* destination,
                                               const dds_DomainParticipantQos* source) {
  return CopyPlain(destination, source);
}
dds_ReturnCode_t dds_DomainParticipantQos_finalize(dds_DomainParticipantQos* qos) { return FinalizePlain(qos); }
dds_ReturnCode_t dds_PublisherQos_copy(dds_PublisherQos* destination, const dds_PublisherQos* source) {
  return CopyWithPartition(destination, source);
}
// Frees the partition names that the matching copy duplicated.
dds_ReturnCode_t dds_PublisherQos_finalize(dds_PublisherQos* qos) { return FinalizeWithPartition(qos); }
dds_ReturnCode_t dds_SubscriberQos_copy(dds_SubscriberQos* destination, const dds_SubscriberQos* source) {
  return CopyWithPartition(destination, source);
}
dds_ReturnCode_t dds_SubscriberQos_finalize(dds_SubscriberQos* qos) { return FinalizeWithPartition(qos); }
dds_ReturnCode_t dds_TopicQos_copy(dds_TopicQos* destination, const dds_TopicQos* source) {
  return CopyPlain(destination, source);
}
dds_ReturnCode_t dds_TopicQos_finalize(dds_TopicQos* qos) { return FinalizePlain(qos); }
dds_ReturnCode_t dds_DataReaderQos_copy(dds_DataReaderQos* destination, const dds_DataReaderQos* source) {
  return CopyPlain(destination, source);
}
dds_ReturnCode_t dds_DataReaderQos_finalize(dds_DataReaderQos* qos) { return FinalizePlain(qos); }
dds_ReturnCode_t dds_DataWriterQos_copy(dds_DataWriterQos* destination, const dds_DataWriterQos* source) {
  return CopyPlain(destination, source);
}
dds_ReturnCode_t dds_DataWriterQos_finalize(dds_DataWriterQos* qos) { return FinalizePlain(qos); }

}  // extern "C"

namespace tamordds {

dds_qos_t* ToCycloneQos(const dds_PublisherQos* qos) { return PartitionQos(qos); }
dds_qos_t* ToCycloneQos(const dds_SubscriberQos* qos) { return PartitionQos(qos); }

dds_qos_t* ToCycloneQos(const dds_DataReaderQos& qos, bool transient_local) {
  // Durability from qos is overwritten here by the variant's.
  dds_qos_t* q = EndpointQos(qos);
  dds_qset_durability(q, transient_local ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  // Listing both XCDR1 and XCDR2 lets the reader match writers that offer either representation.
  const dds_data_representation_id_t representations[] = {DDS_DATA_REPRESENTATION_XCDR1,
                                                          DDS_DATA_REPRESENTATION_XCDR2};
  dds_qset_data_representation(q, 2, representations);
  return q;
}

dds_qos_t* ToCycloneQos(const dds_DataWriterQos& qos, bool transient_local, int32_t depth) {
  dds_qos_t* q = EndpointQos(qos);
  dds_qset_durability(q, transient_local ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  // Cyclone blocks a write at most this long; the writer tries again for as
  // long as the caller may wait, and can give up between attempts.
  const int64_t blocking = ToNanoseconds(qos.reliability.max_blocking_time);
  // The blocking time is capped at kWriteAttempt: the 1 s default (1000000000 ns) becomes 50000000
  // ns, and DDS_INFINITY is capped likewise; shorter times pass unchanged.
  dds_qset_reliability(q, qos.reliability.kind == dds_RELIABLE_RELIABILITY_QOS ? DDS_RELIABILITY_RELIABLE
                                                                                : DDS_RELIABILITY_BEST_EFFORT,
                       blocking < kWriteAttempt ? blocking : kWriteAttempt);
  // The relay's writer going away is not the publisher's end: its instances
  // lose their writer on the far side, they are not disposed.
  dds_qset_writer_data_lifecycle(q, false);
  // Only transient-local writers get a durability service: cleanup delay 0, keep-last with
  // KeptHistoryDepth, and unlimited resources.
  if (transient_local)
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_LAST, KeptHistoryDepth(qos, depth), DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
  return q;
}

// The larger of depth and the service's own request, capped at kMaxHistoryDepth: depth 5 with
// keep-last 10 gives 10, keep-all gives kMaxHistoryDepth, and depth 0 with history depth 0 gives
// 1.
int32_t KeptHistoryDepth(const dds_DataWriterQos& qos, int32_t depth) {
  // Bounded: the writer holds them for as long as it lives.
  const int32_t asked = qos.durability_service.history_kind == dds_KEEP_ALL_HISTORY_QOS
                            ? kMaxHistoryDepth
                            : std::max(qos.durability_service.history_depth, 1);
  return std::min(std::max(depth, asked), kMaxHistoryDepth);
}

}  // namespace tamordds
