// Factory, participants, publishers, subscribers, topics and type support.
#include <algorithm>
#include <cstring>

#include "entities.h"
#include "joined_domains.h"
#include "log.h"
#include "qos.h"
#include "raw_type.h"
#include "read_variants.h"
#include "write_batch.h"

using tamordds::kVariants;

namespace {

// One factory per process, built on first use; its mutex guards the list of participants.
_dds_DomainParticipantFactory& Factory() {
  static _dds_DomainParticipantFactory factory;
  return factory;
}

// Removes the entry owning `item` and hands back its ownership, so the caller can destroy it after
// dropping the lock; a pointer not in the list gives null.
template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const std::unique_ptr<T>& p) { return p.get() == item; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<T> taken = std::move(*it);
  list.erase(it);
  return taken;
}

// A topic qualifies only when it points back at this participant and is the very object registered
// under its name, so a topic of another participant is refused.
bool Owns(const _dds_DomainParticipant* participant, const _dds_Topic* topic) {
  if (topic->participant != participant) return false;
  const auto found = participant->topics.find(topic->name);
  return found != participant->topics.end() && found->second.get() == topic;
}

// Cyclone DDS 0.10 counts a participant's child entities in 14 bits of its
// handle: past 16383 the count runs into the handle's flags and the
// participant can no longer be used.  Each topic here is kTopics Cyclone
// topics, and the participant has a few other children.
constexpr size_t kMaxParticipantChildren = 16383;
// Rounded down to whole hundreds: with kTopics at 3, for instance, (16383 - 183) / 3 = 5400, which
// is already a multiple of 100.
constexpr size_t kMaxTopicsPerParticipant = (kMaxParticipantChildren - 183) / tamordds::kTopics / 100 * 100;

// What Cyclone DDS 0.10 takes as a topic name (dds_create_topic_impl
// refuses anything else without saying why): ASCII letters, digits, '_' and
// '/', not starting with a digit, and nothing starting with "DCPS".
const char* CycloneNameRule(const char* name) {
  // Checked first, so a name such as DCPSFoo is explained by the reservation even though its
  // characters would pass.
  if (std::strncmp(name, "DCPS", 4) == 0) return "names starting with DCPS are reserved for built-in topics";
  // An empty name passes, since the first character is the terminator and the loop never runs; for
  // "1abc" ok starts false, and for "a-b" the loop stops at '-'.
  bool ok = name[0] < '0' || name[0] > '9';
  for (const char* c = name; *c != '\0' && ok; ++c)
    ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' || *c == '/';
  return ok ? nullptr
            : "Cyclone DDS 0.10 takes only ASCII letters, digits, '_' and '/' in a topic name, and no digit first";
}

void LogTopicRefused(const _dds_DomainParticipant* participant, const char* topic_name, const char* type_name,
                     const char* reason) {
  wlog_value_t shown_topic, shown_type;
  TAMORDDS_LOG(WLOG_ERROR, "Cannot create topic '%s' (type '%s') in domain %d: %s", wlog_value(&shown_topic, topic_name),
               wlog_value(&shown_type, type_name), static_cast<int>(participant->domain_id), reason);
}

// A publisher or subscriber: a Cyclone entity of that kind under the participant.
template <typename Group, typename Qos>
Group* AddGroup(_dds_DomainParticipant* participant, const Qos* qos,
                dds_entity_t (*create)(dds_entity_t, const dds_qos_t*, const dds_listener_t*),
                std::vector<std::unique_ptr<Group>>& groups) {
  // The converted QoS is deleted right after the creation call, whether or not the creation
  // succeeded.
  dds_qos_t* cqos = tamordds::ToCycloneQos(qos);
  const dds_entity_t handle = create(participant->handle, cqos, nullptr);
  dds_delete_qos(cqos);
  if (handle < 0) return nullptr;
  auto group = std::make_unique<Group>();
  group->participant = participant;
  group->handle = handle;
  // The participant's mutex covers only the append; the Cyclone entity was created without it.
  std::lock_guard<std::mutex> lock(participant->mutex);
  groups.push_back(std::move(group));
  return groups.back().get();
}

void DeleteWriters(std::vector<std::unique_ptr<_dds_DataWriter>>& writers) { writers.clear(); }

void DeleteReaders(std::vector<std::shared_ptr<_dds_DataReader>>& readers) {
  // Readers are shared and a notification under way may still hold one, so each is destroyed
  // explicitly before the list lets go of its references.
  for (auto& reader : readers) reader->Destroy();
  readers.clear();
}

}  // namespace

_dds_Topic::~_dds_Topic() {
  // A topic whose creation stopped midway holds 0 for the kinds never made, so only the Cyclone
  // topics that exist are deleted.
  for (dds_entity_t handle : handles)
    if (handle > 0) dds_delete(handle);
}

namespace {

// Tells another participant that a reader of this process now receives
// samples of that variant, which its writers of the topic may have to write.
class ReadVariantNews : public tamordds::Task {
 public:
  // Posted to the other participant's discovery dispatcher rather than called in place: the poster
  // holds its own participant's mutex, and OnPeerSeen takes the other one's, which would then be
  // taken with this one held.
  ReadVariantNews(_dds_DomainParticipant* to, tamordds::PeerEndpoint reader) : to_(to), reader_(std::move(reader)) {}
  void Run() override { to_->OnPeerSeen(reader_); }

 private:
  _dds_DomainParticipant* to_;  // alive while its discovery dispatcher runs
  tamordds::PeerEndpoint reader_;
};

// Goes through every publisher or subscriber of the list and visits each endpoint whose topic has
// both that name and that type name.
template <typename Endpoints, typename Each>
void ForEachOnTopic(Endpoints& groups, const std::string& topic, const std::string& type, Each each) {
  for (auto& group : groups)
    for (auto& endpoint : group->Endpoints())
      if (endpoint->topic->name == topic && endpoint->topic->type_name == type) each(endpoint.get());
}

}  // namespace

void _dds_DomainParticipant::OnPeerSeen(const tamordds::PeerEndpoint& peer) {
  std::lock_guard<std::mutex> lock(mutex);
  // A peer writer extends the local readers of the topic; any other peer (a discovered reader, or
  // one announced by ReadVariantNews) extends the local writers, with the depth the peer reports.
  if (peer.role == tamordds::EndpointRole::Writer)
    ForEachOnTopic(subscribers, peer.topic, peer.type,
                   [&](_dds_DataReader* reader) { AddReaderVariant(reader, peer.variant, peer.history_depth); });
  else
    ForEachOnTopic(publishers, peer.topic, peer.type,
                   [&](_dds_DataWriter* writer) { AddWriterVariant(writer, peer.variant, peer.history_depth); });
}

void _dds_DomainParticipant::AddReaderVariant(_dds_DataReader* reader, int variant, int32_t depth) {
  const std::string& topic = reader->topic->name;
  const std::string& type = reader->topic->type_name;
  // Recorded before the reader exists: what it reads at once (a history) may
  // make a writer elsewhere create the variant, which needs the depth.
  const bool first_here = tamordds::ReadVariants::Instance().Add(this, topic, type, variant, depth);
  // News goes out only when the Cyclone reader was just created and Add reported the variant as
  // new for this participant, so a second reader of the same variant does not announce it again.
  if (!reader->AddVariant(variant) || !first_here) return;
  _dds_DomainParticipantFactory& factory = Factory();
  // Taken while the caller holds this participant's mutex, so the lock order is participant, then
  // factory.
  std::lock_guard<std::mutex> lock(factory.mutex);
  // Each other participant gets its own task, carrying a copy of the topic, type, variant and
  // depth.
  for (auto& other : factory.participants)
    if (other.get() != this)
      other->discovery_dispatcher.Post(std::make_shared<ReadVariantNews>(
          other.get(), tamordds::PeerEndpoint{tamordds::EndpointRole::Reader, topic, type, variant, depth}));
}

void _dds_DomainParticipant::AddWriterVariant(_dds_DataWriter* writer, int variant, int32_t depth) {
  // A variant the writer already had stops here; this is what ends the chain of variants spreading
  // between the writers and readers of the process.
  if (!writer->AddVariant(variant, depth)) return;
  // The readers of this participant hear its writers: the next rule of a chain.
  ForEachOnTopic(subscribers, writer->topic->name, writer->topic->type_name, [&](_dds_DataReader* reader) {
    // The depth passed on is the writer's own, read after AddVariant, not the `depth` this call
    // was given.
    AddReaderVariant(reader, variant, writer->history_depth.load());
  });
}

void _dds_DomainParticipant::EnsureWriterVariant(_dds_DataWriter* writer, int variant) {
  // Unlike AddWriterVariant, this takes the participant's mutex itself; the depth comes from what
  // the readers of the other participants in the process recorded.
  std::lock_guard<std::mutex> lock(mutex);
  const std::string& topic = writer->topic->name;
  const std::string& type = writer->topic->type_name;
  AddWriterVariant(writer, variant, tamordds::ReadVariants::Instance().Elsewhere(this, topic, type).history_depth);
}

void _dds_DomainParticipant::DeleteContainedEntities() {
  std::vector<std::unique_ptr<_dds_Publisher>> gone_publishers;
  std::vector<std::unique_ptr<_dds_Subscriber>> gone_subscribers;
  std::unordered_map<std::string, std::unique_ptr<_dds_Topic>> gone_topics;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The lists are swapped out under the mutex and emptied without it, so discovery work arriving
    // meanwhile finds nothing left to extend.
    gone_publishers.swap(publishers);
    gone_subscribers.swap(subscribers);
    gone_topics.swap(topics);
  }
  // Readers first, then writers; the topics go last because every endpoint holds a pointer to its
  // topic.
  for (auto& subscriber : gone_subscribers) {
    DeleteReaders(subscriber->readers);
    dds_delete(subscriber->handle);
  }
  for (auto& publisher : gone_publishers) {
    DeleteWriters(publisher->writers);
    dds_delete(publisher->handle);
  }
  gone_topics.clear();
}

extern "C" {

dds_DomainParticipantFactory* dds_DomainParticipantFactory_get_instance(void) { return &Factory(); }

dds_DomainParticipant* dds_DomainParticipantFactory_create_participant(dds_DomainParticipantFactory* factory,
                                                                       dds_DomainId_t domain_id,
                                                                       const dds_DomainParticipantQos*,
                                                                       const void*, dds_StatusMask) {
  // Every failure after a successful Join calls Leave, which keeps the domain's participant count
  // balanced.
  if (factory == nullptr || !tamordds::JoinedDomains::Instance().Join(domain_id)) return nullptr;
  auto participant = std::make_unique<_dds_DomainParticipant>();
  participant->domain_id = domain_id;
  participant->handle = dds_create_participant(static_cast<dds_domainid_t>(domain_id), nullptr, nullptr);
  if (participant->handle < 0) {
    tamordds::JoinedDomains::Instance().Leave(domain_id);
    return nullptr;
  }
  tamordds::WriteBatch::EnableBatching();
  dds_get_guid(participant->handle, &participant->guid);
  _dds_DomainParticipant* raw = participant.get();
  // The callback captures the raw pointer; it runs on the participant's discovery dispatcher,
  // which deletion stops before the participant goes.
  participant->discovery = tamordds::DiscoveryMonitor::Start(
      participant->handle, participant->discovery_dispatcher,
      [raw](const tamordds::PeerEndpoint& peer) { raw->OnPeerSeen(peer); });
  // Both dispatchers are stopped before the unique_ptr destroys the participant on return.
  if (!participant->discovery) {
    participant->discovery_dispatcher.Stop();
    participant->dispatchers.Stop();
    dds_delete(participant->handle);
    tamordds::JoinedDomains::Instance().Leave(domain_id);
    return nullptr;
  }
  // Listed only once discovery runs, so ReadVariantNews is posted only to participants that are
  // fully set up.
  std::lock_guard<std::mutex> lock(factory->mutex);
  factory->participants.push_back(std::move(participant));
  return raw;
}

dds_ReturnCode_t dds_DomainParticipantFactory_delete_participant(dds_DomainParticipantFactory* factory,
                                                                 dds_DomainParticipant* participant) {
  if (factory == nullptr || participant == nullptr) return dds_RETCODE_BAD_PARAMETER;
  std::unique_ptr<_dds_DomainParticipant> owned;
  {
    std::lock_guard<std::mutex> lock(factory->mutex);
    // A participant not listed, whether from another factory or deleted before, gives
    // BAD_PARAMETER below without being touched.
    owned = TakeOut(factory->participants, participant);
  }
  if (!owned) return dds_RETCODE_BAD_PARAMETER;
  // Discovery work under way may still extend endpoints: let it finish first;
  // later notifications find its dispatcher stopped.
  owned->discovery_dispatcher.Stop();
  owned->discovery->Stop();
  // Runs after discovery is stopped, so no OnPeerSeen can add a variant to an endpoint being
  // deleted.
  owned->DeleteContainedEntities();
  // Forgotten once its readers are gone, so writers created elsewhere no longer count this
  // participant's read variants.
  tamordds::ReadVariants::Instance().Forget(owned.get());
  dds_delete(owned->handle);
  // A notification may still be finishing with a reader of the participant.
  owned->dispatchers.Stop();
  // Last, once the participant's Cyclone entity is deleted, so the domain is deleted only when
  // nothing of this participant remains in it.
  tamordds::JoinedDomains::Instance().Leave(owned->domain_id);
  return dds_RETCODE_OK;
}

dds_ReturnCode_t dds_DomainParticipantFactory_shutdown(void) {
  _dds_DomainParticipantFactory& factory = Factory();
  {
    std::lock_guard<std::mutex> lock(factory.mutex);
    // Shutdown is refused while any participant of the factory remains.
    if (!factory.participants.empty()) return dds_RETCODE_PRECONDITION_NOT_MET;
  }
  // Ends Cyclone's threads and domains; a later participant starts them again.
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return dds_RETCODE_OK;
}

dds_Publisher* dds_DomainParticipant_create_publisher(dds_DomainParticipant* participant, const dds_PublisherQos* qos,
                                                      const void*, dds_StatusMask) {
  return participant != nullptr ? AddGroup(participant, qos, dds_create_publisher, participant->publishers) : nullptr;
}

dds_Subscriber* dds_DomainParticipant_create_subscriber(dds_DomainParticipant* participant,
                                                        const dds_SubscriberQos* qos, const void*, dds_StatusMask) {
  return participant != nullptr ? AddGroup(participant, qos, dds_create_subscriber, participant->subscribers)
                                : nullptr;
}

dds_Topic* dds_DomainParticipant_create_topic(dds_DomainParticipant* participant, const char* topic_name,
                                              const char* type_name, const dds_TopicQos*, const void*,
                                              dds_StatusMask) {
  // The whole creation, Cyclone calls included, runs under the participant's mutex, so two
  // creations of one name cannot both pass the checks below.
  if (participant == nullptr || topic_name == nullptr || type_name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(participant->mutex);
  // Only names passed to dds_TypeSupport_register_type on this same participant are accepted.
  if (participant->type_names.count(type_name) == 0) {
    LogTopicRefused(participant, topic_name, type_name, "the type is not registered");
    return nullptr;
  }
  // A participant holds one topic per name.
  const auto existing = participant->topics.find(topic_name);
  if (existing != participant->topics.end()) {
    wlog_value_t shown_type;
    const std::string reason =
        std::string("the domain has it already, with type '") + wlog_value(&shown_type, existing->second->type_name.c_str()) + "'";
    LogTopicRefused(participant, topic_name, type_name, reason.c_str());
    return nullptr;
  }
  // Checked before any Cyclone topic is made: with a limit of 5400, the 5401st topic is refused.
  if (participant->topics.size() >= kMaxTopicsPerParticipant) {
    const std::string reason = "the domain holds " + std::to_string(kMaxTopicsPerParticipant) +
                               " topics already, the most one Cyclone DDS 0.10 participant can hold";
    LogTopicRefused(participant, topic_name, type_name, reason.c_str());
    return nullptr;
  }
  auto topic = std::make_unique<_dds_Topic>();
  topic->participant = participant;
  topic->name = topic_name;
  topic->type_name = type_name;
  // One Cyclone topic per kind, all under the same name: keyless for kKeylessTopic, keyed for the
  // others, and the key-hash form only for kKeyHashTopic.
  for (int kind = 0; kind < tamordds::kTopics; kind++) {
    ddsi_sertype* sertype =
        tamordds::CreateRawSertype(type_name, kind != tamordds::kKeylessTopic, kind == tamordds::kKeyHashTopic,
                                   static_cast<uint32_t>(participant->domain_id));
    // Returning drops the unique_ptr, whose destructor deletes the Cyclone topics of the kinds
    // already made.
    if (sertype == nullptr) return nullptr;
    dds_entity_t handle = dds_create_topic_sertype(participant->handle, topic_name, &sertype, nullptr, nullptr, nullptr);
    if (handle < 0) {
      // On failure the sertype reference stays with the caller, so it is dropped here.
      ddsi_sertype_unref(sertype);
      // Cyclone gives no reason for a bad name, so the name rule is consulted, and only for
      // BAD_PARAMETER; it may still find nothing wrong.
      const char* rule = handle == DDS_RETCODE_BAD_PARAMETER ? CycloneNameRule(topic_name) : nullptr;
      const std::string reason = std::string("Cyclone DDS refused it (") + dds_strretcode(handle) + ")" +
                                 (rule != nullptr ? std::string(": ") + rule : std::string());
      LogTopicRefused(participant, topic_name, type_name, reason.c_str());
      return nullptr;
    }
    topic->handles[kind] = handle;
    // Read after the call, which may have replaced `sertype` with an equivalent one Cyclone
    // already had.
    topic->sertypes[kind] = sertype;
  }
  _dds_Topic* created = topic.get();
  participant->topics.emplace(created->name, std::move(topic));
  return created;
}

dds_ReturnCode_t dds_DomainParticipant_delete_contained_entities(dds_DomainParticipant* participant) {
  if (participant == nullptr) return dds_RETCODE_BAD_PARAMETER;
  // The participant itself, its discovery and its dispatchers stay; discovery news later finds
  // empty endpoint lists.
  participant->DeleteContainedEntities();
  return dds_RETCODE_OK;
}

// Carries nothing: registration records only the type name on the participant.
dds_TypeSupport* dds_TypeSupport_raw_create(void) { return new _dds_TypeSupport; }

dds_ReturnCode_t dds_TypeSupport_register_type(dds_TypeSupport* support, dds_DomainParticipant* participant,
                                               const char* type_name) {
  if (support == nullptr || participant == nullptr || type_name == nullptr || type_name[0] == '\0')
    return dds_RETCODE_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(participant->mutex);
  participant->type_names.insert(type_name);
  return dds_RETCODE_OK;
}

void dds_TypeSupport_delete(dds_TypeSupport* support) { delete support; }

dds_ReturnCode_t dds_Publisher_delete_contained_entities(dds_Publisher* publisher) {
  if (publisher == nullptr) return dds_RETCODE_BAD_PARAMETER;
  std::vector<std::unique_ptr<_dds_DataWriter>> gone;
  {
    std::lock_guard<std::mutex> lock(publisher->participant->mutex);
    // Swapped out under the participant's mutex, so the writers are destroyed with the lock
    // released.
    gone.swap(publisher->writers);
  }
  DeleteWriters(gone);
  return dds_RETCODE_OK;
}

dds_ReturnCode_t dds_Subscriber_delete_contained_entities(dds_Subscriber* subscriber) {
  if (subscriber == nullptr) return dds_RETCODE_BAD_PARAMETER;
  std::vector<std::shared_ptr<_dds_DataReader>> gone;
  {
    std::lock_guard<std::mutex> lock(subscriber->participant->mutex);
    gone.swap(subscriber->readers);
  }
  DeleteReaders(gone);
  return dds_RETCODE_OK;
}

dds_DataWriter* dds_Publisher_create_datawriter(dds_Publisher* publisher, dds_Topic* topic,
                                                const dds_DataWriterQos* qos, const void*, dds_StatusMask) {
  if (publisher == nullptr || topic == nullptr) return nullptr;
  _dds_DomainParticipant* participant = publisher->participant;
  auto writer = std::make_unique<_dds_DataWriter>();
  writer->publisher = publisher;
  writer->topic = topic;
  // The QoS is copied, so the caller's may go once this returns; null means the default.
  writer->qos = qos != nullptr ? *qos : dds_DATAWRITER_QOS_DEFAULT;
  std::lock_guard<std::mutex> lock(participant->mutex);
  // The topic must belong to the publisher's participant; otherwise the new writer is dropped and
  // null is returned.
  if (!Owns(participant, topic)) return nullptr;
  publisher->writers.push_back(std::move(writer));
  _dds_DataWriter* created = publisher->writers.back().get();
  // Volatile variants of the kinds remote readers use; whatever the readers of
  // the process read elsewhere, durability included.
  const tamordds::ReadVariants::Entry read =
      tamordds::ReadVariants::Instance().Elsewhere(participant, topic->name, topic->type_name);
  // Bit v is set when a remote reader of variant v was discovered or a reader of another
  // participant of the process reads it; 0b0101, for instance, gives variants 0 and 2.
  const unsigned seen =
      participant->discovery->Seen(tamordds::EndpointRole::Reader, topic->name, topic->type_name) | read.variants;
  // All these variants get the same depth, the one recorded by the readers of the other
  // participants.
  for (int variant = 0; variant < kVariants; variant++)
    if (seen & (1u << variant)) participant->AddWriterVariant(created, variant, read.history_depth);
  return created;
}

dds_ReturnCode_t dds_Publisher_delete_datawriter(dds_Publisher* publisher, dds_DataWriter* writer) {
  if (publisher == nullptr || writer == nullptr) return dds_RETCODE_BAD_PARAMETER;
  std::unique_ptr<_dds_DataWriter> gone;
  {
    std::lock_guard<std::mutex> lock(publisher->participant->mutex);
    gone = TakeOut(publisher->writers, writer);
  }
  // A writer not under this publisher gives PRECONDITION_NOT_MET; a found one is destroyed when
  // `gone` leaves scope, after the lock is released.
  return gone ? dds_RETCODE_OK : dds_RETCODE_PRECONDITION_NOT_MET;
}

dds_DataReader* dds_Subscriber_create_datareader(dds_Subscriber* subscriber, dds_Topic* topic,
                                                 const dds_DataReaderQos* qos, const void*, dds_StatusMask) {
  if (subscriber == nullptr || topic == nullptr) return nullptr;
  _dds_DomainParticipant* participant = subscriber->participant;
  auto reader = std::make_shared<_dds_DataReader>();
  reader->subscriber = subscriber;
  reader->topic = topic;
  // The reader keeps this dispatcher from the participant's pool for its whole life.
  reader->dispatcher = participant->dispatchers.Next();
  reader->qos = qos != nullptr ? *qos : dds_DATAREADER_QOS_DEFAULT;
  std::lock_guard<std::mutex> lock(participant->mutex);
  if (!Owns(participant, topic)) return nullptr;
  // Added to the list before asking discovery, so that a variant seen in
  // between reaches it through OnPeerSeen.
  subscriber->readers.push_back(reader);
  unsigned seen = participant->discovery->Seen(tamordds::EndpointRole::Writer, topic->name, topic->type_name);
  // Combined with the local writers below by taking the larger: discovery reporting 5 and a local
  // writer keeping 10 gives 10.
  int32_t depth = participant->discovery->HistoryDepth(topic->name, topic->type_name);
  // Variants the participant's own writers already have count as seen, so the reader also hears
  // writers of its own participant.
  ForEachOnTopic(participant->publishers, topic->name, topic->type_name, [&](_dds_DataWriter* writer) {
    for (int variant = 0; variant < kVariants; variant++)
      if (writer->variants[variant] != 0) seen |= 1u << variant;
    depth = std::max(depth, writer->history_depth.load());
  });
  for (int variant = 0; variant < kVariants; variant++)
    if (seen & (1u << variant)) participant->AddReaderVariant(reader.get(), variant, depth);
  return reader.get();
}

dds_ReturnCode_t dds_Subscriber_delete_datareader(dds_Subscriber* subscriber, dds_DataReader* reader) {
  if (subscriber == nullptr || reader == nullptr) return dds_RETCODE_BAD_PARAMETER;
  std::shared_ptr<_dds_DataReader> gone;
  {
    std::lock_guard<std::mutex> lock(subscriber->participant->mutex);
    auto& readers = subscriber->readers;
    auto it = std::find_if(readers.begin(), readers.end(),
                           [reader](const std::shared_ptr<_dds_DataReader>& r) { return r.get() == reader; });
    // A reader of another subscriber, or one already deleted, is refused without being touched.
    if (it == readers.end()) return dds_RETCODE_PRECONDITION_NOT_MET;
    gone = std::move(*it);
    readers.erase(it);
  }
  // Destroyed outside the lock; a notification still running may hold its own reference, which
  // keeps the object alive after this returns.
  gone->Destroy();
  return dds_RETCODE_OK;
}

dds_Subscriber* dds_DataReader_get_subscriber(const dds_DataReader* reader) {
  return reader != nullptr ? reader->subscriber : nullptr;
}

dds_Publisher* dds_DataWriter_get_publisher(const dds_DataWriter* writer) {
  return writer != nullptr ? writer->publisher : nullptr;
}

}  // extern "C"
