/*
 * Keeps one shared DdsDomain per domain id, created with participant QoS that enables entities on
 * creation.
 */
#include "dds_manager.h"

std::shared_ptr<DdsManager> DdsManager::Create() {
  // The result is unused; the call makes the library's participant factory exist before the first
  // domain.
  dds_DomainParticipantFactory_get_instance();
  return std::make_shared<DdsManager>();
}

std::shared_ptr<DdsDomain> DdsManager::GetDomain(int domain_id) {
  auto found = domains.find(domain_id);
  if (found != domains.end()) return found->second;

  dds_DomainParticipantQos qos{};
  dds_DomainParticipantQos_copy(&qos, &dds_PARTICIPANT_QOS_DEFAULT);
  qos.entity_factory.autoenable_created_entities = true;
  std::shared_ptr<DdsDomain> domain = DdsDomain::Create(domain_id, &qos);
  dds_DomainParticipantQos_finalize(&qos);
  // A failed id is not remembered: the next request tries again.
  if (domain) domains.emplace(domain_id, domain);
  return domain;
}
