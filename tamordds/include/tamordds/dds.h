/*
 * TamorDDS C API: the DDS entities, QoS, raw (untyped) samples and reader
 * listeners that Velmora relays with.  Entities are opaque handles owned by
 * the library; every operation given a null entity does nothing and reports
 * failure.
 */
#ifndef TAMORDDS_DDS_H
#define TAMORDDS_DDS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TAMORDDS_EXPORT __attribute__((visibility("default")))
#else
#define TAMORDDS_EXPORT
#endif

typedef int32_t dds_ReturnCode_t;
#define dds_RETCODE_OK 0
#define dds_RETCODE_ERROR 1
#define dds_RETCODE_BAD_PARAMETER 3
#define dds_RETCODE_PRECONDITION_NOT_MET 4
#define dds_RETCODE_OUT_OF_RESOURCES 5
#define dds_RETCODE_ALREADY_DELETED 9
#define dds_RETCODE_TIMEOUT 10
#define dds_RETCODE_NO_DATA 11

typedef int32_t dds_DomainId_t;
typedef uint32_t dds_StatusMask;
typedef int64_t dds_InstanceHandle_t;

/* Status bits, as numbered by the DDS standard. */
#define dds_REQUESTED_DEADLINE_MISSED_STATUS (1u << 2)
#define dds_REQUESTED_INCOMPATIBLE_QOS_STATUS (1u << 6)
#define dds_SAMPLE_LOST_STATUS (1u << 7)
#define dds_SAMPLE_REJECTED_STATUS (1u << 8)
#define dds_DATA_AVAILABLE_STATUS (1u << 10)
#define dds_LIVELINESS_CHANGED_STATUS (1u << 12)
#define dds_SUBSCRIPTION_MATCHED_STATUS (1u << 14)

/* Sample, view and instance states (take masks combine these bits). */
#define dds_READ_SAMPLE_STATE 1u
#define dds_NOT_READ_SAMPLE_STATE 2u
#define dds_ANY_SAMPLE_STATE 0xffffu
#define dds_NEW_VIEW_STATE 1u
#define dds_NOT_NEW_VIEW_STATE 2u
#define dds_ANY_VIEW_STATE 0xffffu
#define dds_ALIVE_INSTANCE_STATE 1u
#define dds_NOT_ALIVE_DISPOSED_INSTANCE_STATE 2u
#define dds_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE 4u
#define dds_ANY_INSTANCE_STATE 0xffffu

typedef struct _dds_DomainParticipantFactory dds_DomainParticipantFactory;
typedef struct _dds_DomainParticipant dds_DomainParticipant;
typedef struct _dds_Publisher dds_Publisher;
typedef struct _dds_Subscriber dds_Subscriber;
typedef struct _dds_Topic dds_Topic;
typedef struct _dds_DataReader dds_DataReader;
typedef struct _dds_DataWriter dds_DataWriter;
typedef struct _dds_TypeSupport dds_TypeSupport;
typedef struct _dds_DataSeq dds_DataSeq;
typedef struct _dds_SampleInfoSeq dds_SampleInfoSeq;
typedef struct _dds_UnsignedLongSeq dds_UnsignedLongSeq;

typedef struct dds_Duration_t {
  int32_t sec;
  uint32_t nanosec;
} dds_Duration_t;

typedef struct dds_Time_t {
  int32_t sec;
  uint32_t nanosec;
} dds_Time_t;

#define dds_DURATION_INFINITE_SEC 0x7fffffff
#define dds_DURATION_INFINITE_NSEC 0x7fffffffu

/* ---- QoS policies ---------------------------------------------------- */

typedef struct dds_EntityFactoryQosPolicy {
  bool autoenable_created_entities;
} dds_EntityFactoryQosPolicy;

typedef enum dds_ReliabilityQosPolicyKind {
  dds_BEST_EFFORT_RELIABILITY_QOS = 1,
  dds_RELIABLE_RELIABILITY_QOS = 2
} dds_ReliabilityQosPolicyKind;

typedef struct dds_ReliabilityQosPolicy {
  dds_ReliabilityQosPolicyKind kind;
  dds_Duration_t max_blocking_time;
} dds_ReliabilityQosPolicy;

typedef enum dds_DurabilityQosPolicyKind {
  dds_VOLATILE_DURABILITY_QOS = 0,
  dds_TRANSIENT_LOCAL_DURABILITY_QOS = 1
} dds_DurabilityQosPolicyKind;

typedef struct dds_DurabilityQosPolicy {
  dds_DurabilityQosPolicyKind kind;
} dds_DurabilityQosPolicy;

typedef enum dds_HistoryQosPolicyKind {
  dds_KEEP_LAST_HISTORY_QOS = 0,
  dds_KEEP_ALL_HISTORY_QOS = 1
} dds_HistoryQosPolicyKind;

typedef struct dds_HistoryQosPolicy {
  dds_HistoryQosPolicyKind kind;
  int32_t depth;
} dds_HistoryQosPolicy;

/* What a transient-local writer keeps for readers that join later. */
typedef struct dds_DurabilityServiceQosPolicy {
  dds_HistoryQosPolicyKind history_kind;
  int32_t history_depth;
} dds_DurabilityServiceQosPolicy;

/* -1 means unlimited. */
typedef struct dds_ResourceLimitsQosPolicy {
  int32_t max_samples;
  int32_t max_instances;
  int32_t max_samples_per_instance;
} dds_ResourceLimitsQosPolicy;

/* A sequence of names; the QoS that holds one owns its strings. */
typedef struct dds_StringSeq {
  uint32_t length;
  char** names;
} dds_StringSeq;

typedef struct dds_PartitionQosPolicy {
  dds_StringSeq name;
} dds_PartitionQosPolicy;

typedef struct dds_DomainParticipantQos {
  dds_EntityFactoryQosPolicy entity_factory;
} dds_DomainParticipantQos;

typedef struct dds_PublisherQos {
  dds_PartitionQosPolicy partition;
  dds_EntityFactoryQosPolicy entity_factory;
} dds_PublisherQos;

typedef struct dds_SubscriberQos {
  dds_PartitionQosPolicy partition;
  dds_EntityFactoryQosPolicy entity_factory;
} dds_SubscriberQos;

typedef struct dds_TopicQos {
  dds_DurabilityQosPolicy durability;
  dds_ReliabilityQosPolicy reliability;
  dds_HistoryQosPolicy history;
  dds_ResourceLimitsQosPolicy resource_limits;
} dds_TopicQos;

typedef struct dds_DataReaderQos {
  dds_DurabilityQosPolicy durability;
  dds_ReliabilityQosPolicy reliability;
  dds_HistoryQosPolicy history;
  dds_ResourceLimitsQosPolicy resource_limits;
} dds_DataReaderQos;

typedef struct dds_DataWriterQos {
  dds_DurabilityQosPolicy durability;
  dds_DurabilityServiceQosPolicy durability_service;
  dds_ReliabilityQosPolicy reliability;
  dds_HistoryQosPolicy history;
  dds_ResourceLimitsQosPolicy resource_limits;
} dds_DataWriterQos;

/* The library's defaults, one per entity kind. */
TAMORDDS_EXPORT extern const dds_DomainParticipantQos dds_PARTICIPANT_QOS_DEFAULT;
TAMORDDS_EXPORT extern const dds_PublisherQos dds_PUBLISHER_QOS_DEFAULT;
TAMORDDS_EXPORT extern const dds_SubscriberQos dds_SUBSCRIBER_QOS_DEFAULT;
TAMORDDS_EXPORT extern const dds_TopicQos dds_TOPIC_QOS_DEFAULT;
TAMORDDS_EXPORT extern const dds_DataReaderQos dds_DATAREADER_QOS_DEFAULT;
TAMORDDS_EXPORT extern const dds_DataWriterQos dds_DATAWRITER_QOS_DEFAULT;

/* _copy fills a zero-filled destination from source; _finalize releases what a
 * copy holds.  Both give dds_RETCODE_OK or dds_RETCODE_BAD_PARAMETER. */
TAMORDDS_EXPORT dds_ReturnCode_t dds_DomainParticipantQos_copy(dds_DomainParticipantQos* destination,
                                                               const dds_DomainParticipantQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DomainParticipantQos_finalize(dds_DomainParticipantQos* qos);
TAMORDDS_EXPORT dds_ReturnCode_t dds_PublisherQos_copy(dds_PublisherQos* destination, const dds_PublisherQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_PublisherQos_finalize(dds_PublisherQos* qos);
TAMORDDS_EXPORT dds_ReturnCode_t dds_SubscriberQos_copy(dds_SubscriberQos* destination,
                                                        const dds_SubscriberQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_SubscriberQos_finalize(dds_SubscriberQos* qos);
TAMORDDS_EXPORT dds_ReturnCode_t dds_TopicQos_copy(dds_TopicQos* destination, const dds_TopicQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_TopicQos_finalize(dds_TopicQos* qos);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReaderQos_copy(dds_DataReaderQos* destination,
                                                        const dds_DataReaderQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReaderQos_finalize(dds_DataReaderQos* qos);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataWriterQos_copy(dds_DataWriterQos* destination,
                                                        const dds_DataWriterQos* source);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataWriterQos_finalize(dds_DataWriterQos* qos);

/* ---- Sample information ------------------------------------------------ */

typedef struct dds_SampleInfoEx {
  uint32_t sample_state;
  uint32_t view_state;
  uint32_t instance_state;
  bool valid_data;
  dds_Time_t source_timestamp;
  dds_InstanceHandle_t instance_handle;
  dds_InstanceHandle_t publication_handle;
  int32_t disposed_generation_count;
  int32_t no_writers_generation_count;
  int32_t sample_rank;
  int32_t generation_rank;
  int32_t absolute_generation_rank;
} dds_SampleInfoEx;

/* ---- Listener ---------------------------------------------------------- */

typedef struct dds_RequestedDeadlineMissedStatus {
  int32_t total_count;
  int32_t total_count_change;
  dds_InstanceHandle_t last_instance_handle;
} dds_RequestedDeadlineMissedStatus;

typedef struct dds_RequestedIncompatibleQosStatus {
  int32_t total_count;
  int32_t total_count_change;
  int32_t last_policy_id;
} dds_RequestedIncompatibleQosStatus;

typedef struct dds_SampleRejectedStatus {
  int32_t total_count;
  int32_t total_count_change;
  int32_t last_reason;
  dds_InstanceHandle_t last_instance_handle;
} dds_SampleRejectedStatus;

typedef struct dds_LivelinessChangedStatus {
  int32_t alive_count;
  int32_t not_alive_count;
  int32_t alive_count_change;
  int32_t not_alive_count_change;
  dds_InstanceHandle_t last_publication_handle;
} dds_LivelinessChangedStatus;

typedef struct dds_SubscriptionMatchedStatus {
  int32_t total_count;
  int32_t total_count_change;
  int32_t current_count;
  int32_t current_count_change;
  dds_InstanceHandle_t last_publication_handle;
} dds_SubscriptionMatchedStatus;

typedef struct dds_SampleLostStatus {
  int32_t total_count;
  int32_t total_count_change;
} dds_SampleLostStatus;

/* The seven callbacks in the standard's DataReaderListener order. */
typedef struct dds_DataReaderListener {
  void (*on_requested_deadline_missed)(const dds_DataReader* reader,
                                       const dds_RequestedDeadlineMissedStatus* status);
  void (*on_requested_incompatible_qos)(const dds_DataReader* reader,
                                        const dds_RequestedIncompatibleQosStatus* status);
  void (*on_sample_rejected)(const dds_DataReader* reader, const dds_SampleRejectedStatus* status);
  void (*on_liveliness_changed)(const dds_DataReader* reader, const dds_LivelinessChangedStatus* status);
  void (*on_data_available)(const dds_DataReader* reader);
  void (*on_subscription_matched)(const dds_DataReader* reader, const dds_SubscriptionMatchedStatus* status);
  void (*on_sample_lost)(const dds_DataReader* reader, const dds_SampleLostStatus* status);
} dds_DataReaderListener;

/* ---- Factory and participants ----------------------------------------- */

TAMORDDS_EXPORT dds_DomainParticipantFactory* dds_DomainParticipantFactory_get_instance(void);
/* Listener arguments of the create operations are reserved: pass null and 0. */
TAMORDDS_EXPORT dds_DomainParticipant* dds_DomainParticipantFactory_create_participant(
    dds_DomainParticipantFactory* factory, dds_DomainId_t domain_id, const dds_DomainParticipantQos* qos,
    const void* listener, dds_StatusMask mask);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DomainParticipantFactory_delete_participant(
    dds_DomainParticipantFactory* factory, dds_DomainParticipant* participant);
/* Ends the library's work; call once every entity is gone. */
TAMORDDS_EXPORT dds_ReturnCode_t dds_DomainParticipantFactory_shutdown(void);

TAMORDDS_EXPORT dds_Publisher* dds_DomainParticipant_create_publisher(dds_DomainParticipant* participant,
                                                                      const dds_PublisherQos* qos,
                                                                      const void* listener, dds_StatusMask mask);
TAMORDDS_EXPORT dds_Subscriber* dds_DomainParticipant_create_subscriber(dds_DomainParticipant* participant,
                                                                        const dds_SubscriberQos* qos,
                                                                        const void* listener, dds_StatusMask mask);
TAMORDDS_EXPORT dds_Topic* dds_DomainParticipant_create_topic(dds_DomainParticipant* participant,
                                                              const char* topic_name, const char* type_name,
                                                              const dds_TopicQos* qos, const void* listener,
                                                              dds_StatusMask mask);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DomainParticipant_delete_contained_entities(dds_DomainParticipant* participant);

/* ---- Publishers and subscribers --------------------------------------- */

TAMORDDS_EXPORT dds_DataWriter* dds_Publisher_create_datawriter(dds_Publisher* publisher, dds_Topic* topic,
                                                                const dds_DataWriterQos* qos, const void* listener,
                                                                dds_StatusMask mask);
TAMORDDS_EXPORT dds_ReturnCode_t dds_Publisher_delete_datawriter(dds_Publisher* publisher, dds_DataWriter* writer);
TAMORDDS_EXPORT dds_ReturnCode_t dds_Publisher_delete_contained_entities(dds_Publisher* publisher);

TAMORDDS_EXPORT dds_DataReader* dds_Subscriber_create_datareader(dds_Subscriber* subscriber, dds_Topic* topic,
                                                                 const dds_DataReaderQos* qos, const void* listener,
                                                                 dds_StatusMask mask);
TAMORDDS_EXPORT dds_ReturnCode_t dds_Subscriber_delete_datareader(dds_Subscriber* subscriber, dds_DataReader* reader);
TAMORDDS_EXPORT dds_ReturnCode_t dds_Subscriber_delete_contained_entities(dds_Subscriber* subscriber);

TAMORDDS_EXPORT dds_Subscriber* dds_DataReader_get_subscriber(const dds_DataReader* reader);
TAMORDDS_EXPORT dds_Publisher* dds_DataWriter_get_publisher(const dds_DataWriter* writer);

/* ---- Raw type support ---------------------------------------------------
 * A registered type name carries samples as serialized bytes (the 4-byte
 * encapsulation header included), never decoded.  The registration lives
 * with the participant and outlives the support object. */

TAMORDDS_EXPORT dds_TypeSupport* dds_TypeSupport_raw_create(void);
TAMORDDS_EXPORT dds_ReturnCode_t dds_TypeSupport_register_type(dds_TypeSupport* support,
                                                               dds_DomainParticipant* participant,
                                                               const char* type_name);
TAMORDDS_EXPORT void dds_TypeSupport_delete(dds_TypeSupport* support);

/* ---- Sequences --------------------------------------------------------- */

TAMORDDS_EXPORT dds_DataSeq* dds_DataSeq_create(uint32_t capacity);
TAMORDDS_EXPORT void* dds_DataSeq_get(const dds_DataSeq* sequence, uint32_t index);
TAMORDDS_EXPORT uint32_t dds_DataSeq_length(const dds_DataSeq* sequence);
TAMORDDS_EXPORT void dds_DataSeq_delete(dds_DataSeq* sequence);

TAMORDDS_EXPORT dds_SampleInfoSeq* dds_SampleInfoSeq_create(uint32_t capacity);
TAMORDDS_EXPORT dds_SampleInfoEx* dds_SampleInfoSeq_get(const dds_SampleInfoSeq* sequence, uint32_t index);
TAMORDDS_EXPORT uint32_t dds_SampleInfoSeq_length(const dds_SampleInfoSeq* sequence);
TAMORDDS_EXPORT void dds_SampleInfoSeq_delete(dds_SampleInfoSeq* sequence);

TAMORDDS_EXPORT dds_UnsignedLongSeq* dds_UnsignedLongSeq_create(uint32_t capacity);
TAMORDDS_EXPORT uint32_t dds_UnsignedLongSeq_get(const dds_UnsignedLongSeq* sequence, uint32_t index);
TAMORDDS_EXPORT uint32_t dds_UnsignedLongSeq_length(const dds_UnsignedLongSeq* sequence);
TAMORDDS_EXPORT void dds_UnsignedLongSeq_delete(dds_UnsignedLongSeq* sequence);

/* ---- Raw reading and writing -------------------------------------------
 * take loans up to max_samples samples into the three parallel sequences
 * (bytes, sample information, byte lengths) and gives dds_RETCODE_OK when it
 * took at least one, dds_RETCODE_NO_DATA when there was none.  The masks
 * select sample, view and instance states.  `reserved` must be null.  The
 * loan stays valid until dds_DataReader_raw_return_loan. */
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReader_raw_take_w_sampleinfoex(dds_DataReader* reader, void* reserved,
                                                                        dds_DataSeq* samples,
                                                                        dds_SampleInfoSeq* infos,
                                                                        dds_UnsignedLongSeq* sizes, int32_t max_samples,
                                                                        uint32_t sample_states, uint32_t view_states,
                                                                        uint32_t instance_states);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReader_raw_return_loan(dds_DataReader* reader, dds_DataSeq* samples,
                                                                dds_SampleInfoSeq* infos, dds_UnsignedLongSeq* sizes);
/* Publishes the serialized bytes unchanged, with the source timestamp of
 * `info` (the current time when info is null).  Written from a listener
 * callback, samples share network messages until the library runs out of
 * notifications to deliver; written elsewhere they leave at once. */
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataWriter_raw_write_w_sampleinfoex(dds_DataWriter* writer, const void* bytes,
                                                                         uint32_t length,
                                                                         const dds_SampleInfoEx* info);

/* ---- Reader listener ----------------------------------------------------
 * set_listener keeps its own copy of the listener; callbacks come on library
 * threads.  A reader whose data-available callback returns while the reader
 * still holds samples is notified again.  After set_listener_context returns,
 * no callback still running uses the previous context (unless it is called
 * from that callback itself). */
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReader_set_listener(dds_DataReader* reader,
                                                             const dds_DataReaderListener* listener,
                                                             dds_StatusMask mask);
TAMORDDS_EXPORT dds_ReturnCode_t dds_DataReader_set_listener_context(dds_DataReader* reader, void* context);
TAMORDDS_EXPORT void* dds_DataReader_get_listener_context(const dds_DataReader* reader);

#ifdef __cplusplus
}
#endif

#endif
