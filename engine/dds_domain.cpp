/*
 * Owns one participant with one publisher and one subscriber, and caches topics per name-and-type
 * pair. Create builds the domain locally with Init and moves it into shared storage only when all
 * three entities exist. A failed domain is destroyed at once, which deletes whatever Init did
 * make. GetRawTopic serialises lookups with the mutex, registers each type once per domain and
 * creates each topic once.
 */
#include "dds_domain.h"

DdsDomain::DdsDomain(DdsDomain&& other) noexcept
    : participant(other.participant), publisher(other.publisher), subscriber(other.subscriber) {
  std::lock_guard<std::mutex> lock(other.mutex);
  registered_types = std::move(other.registered_types);
  topics = std::move(other.topics);
  // The source's handles are nulled so that its destructor deletes nothing.
  other.participant = nullptr;
  other.publisher = nullptr;
  other.subscriber = nullptr;
  // Clearing after the move leaves the source's map empty, whatever state the move left it in.
  other.topics.clear();
}

DdsDomain::~DdsDomain() {
  // Children go first, readers and writers, then what the participant still holds, before the
  // participant itself.
  if (subscriber != nullptr) dds_Subscriber_delete_contained_entities(subscriber);
  if (publisher != nullptr) dds_Publisher_delete_contained_entities(publisher);
  if (participant != nullptr) {
    dds_DomainParticipant_delete_contained_entities(participant);
    dds_DomainParticipantFactory_delete_participant(dds_DomainParticipantFactory_get_instance(), participant);
  }
}

std::shared_ptr<DdsDomain> DdsDomain::Create(int domain_id, dds_DomainParticipantQos* qos) {
  DdsDomain domain;
  if (!domain.Init(domain_id, qos)) return nullptr;
  // The moved-from local keeps null handles, so its destructor releases nothing.
  return std::make_shared<DdsDomain>(std::move(domain));
}

bool DdsDomain::Init(int domain_id, dds_DomainParticipantQos* qos) {
  participant = dds_DomainParticipantFactory_create_participant(dds_DomainParticipantFactory_get_instance(),
                                                                domain_id, qos, nullptr, 0);
  if (participant == nullptr) return false;

  dds_PublisherQos publisher_qos{};
  dds_PublisherQos_copy(&publisher_qos, &dds_PUBLISHER_QOS_DEFAULT);
  publisher_qos.entity_factory.autoenable_created_entities = true;
  publisher = dds_DomainParticipant_create_publisher(participant, &publisher_qos, nullptr, 0);
  // The QoS copy is finalised before the result is tested, so it is released on both paths.
  dds_PublisherQos_finalize(&publisher_qos);
  if (publisher == nullptr) return false;

  dds_SubscriberQos subscriber_qos{};
  dds_SubscriberQos_copy(&subscriber_qos, &dds_SUBSCRIBER_QOS_DEFAULT);
  subscriber_qos.entity_factory.autoenable_created_entities = true;
  subscriber = dds_DomainParticipant_create_subscriber(participant, &subscriber_qos, nullptr, 0);
  dds_SubscriberQos_finalize(&subscriber_qos);
  return subscriber != nullptr;
}

_dds_Topic* DdsDomain::GetRawTopic(const std::string& topic_name, const std::string& type_name) {
  // Topic 'chatter' of type 'T' gives the key 'chatter\nT', so one name under two types makes two
  // keys.
  const std::string key = topic_name + "\n" + type_name;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = topics.find(key);
  if (found != topics.end()) return found->second;
  if (registered_types.count(type_name) == 0) {
    dds_TypeSupport* support = dds_TypeSupport_raw_create();
    dds_TypeSupport_register_type(support, participant, type_name.c_str());
    dds_TypeSupport_delete(support);
    // Registered once per domain, whether or not the library accepted it.
    registered_types.insert(type_name);
  }
  _dds_Topic* topic = dds_DomainParticipant_create_topic(participant, topic_name.c_str(), type_name.c_str(),
                                                         &dds_TOPIC_QOS_DEFAULT, nullptr, 0);
  // A refused topic is not cached, so the next request tries to create it again.
  if (topic != nullptr) topics.emplace(key, topic);
  return topic;
}
