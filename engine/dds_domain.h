// One DDS participant with its only publisher and subscriber, and the raw
// topics and type registrations made on it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <tamordds/dds.h>

class DdsDomain : public std::enable_shared_from_this<DdsDomain> {
 public:
  DdsDomain() = default;
  DdsDomain(DdsDomain&& other) noexcept;
  DdsDomain(const DdsDomain&) = delete;
  DdsDomain& operator=(const DdsDomain&) = delete;
  DdsDomain& operator=(DdsDomain&&) = delete;
  ~DdsDomain();

  // A domain whose participant, publisher and subscriber all exist, or empty.
  static std::shared_ptr<DdsDomain> Create(int domain_id, dds_DomainParticipantQos* qos);

  bool Init(int domain_id, dds_DomainParticipantQos* qos);

  // The topic of that name and type on this participant, registered and
  // created on the first request; null when the library refuses it.
  _dds_Topic* GetRawTopic(const std::string& topic_name, const std::string& type_name);

  _dds_DomainParticipant* participant = nullptr;
  _dds_Publisher* publisher = nullptr;
  _dds_Subscriber* subscriber = nullptr;
  std::mutex mutex;
  std::unordered_set<std::string> registered_types;
  std::unordered_map<std::string, _dds_Topic*> topics;
};
