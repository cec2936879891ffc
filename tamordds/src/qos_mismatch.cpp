/*
 * Turns Cyclone's incompatible-QoS statuses for the library's readers and writers into warnings
 * naming the policy, the topic and the domain. The writer path is a Cyclone listener callback that
 * reaches the topic and participant through its arg. The reader path is called with the reader
 * itself. Both go through LogMismatch, which does no work when warnings are filtered out.
 */
#include "qos_mismatch.h"

#include "entities.h"
#include "log.h"

namespace tamordds {
namespace {

// Names for the policy ids Cyclone reports as last_policy_id; any id not listed is shown as
// "another policy".
const char* PolicyName(uint32_t policy) {
  switch (policy) {
    case DDS_DURABILITY_QOS_POLICY_ID: return "DURABILITY";
    case DDS_PRESENTATION_QOS_POLICY_ID: return "PRESENTATION";
    case DDS_DEADLINE_QOS_POLICY_ID: return "DEADLINE";
    case DDS_LATENCYBUDGET_QOS_POLICY_ID: return "LATENCY_BUDGET";
    case DDS_OWNERSHIP_QOS_POLICY_ID: return "OWNERSHIP";
    case DDS_LIVELINESS_QOS_POLICY_ID: return "LIVELINESS";
    case DDS_PARTITION_QOS_POLICY_ID: return "PARTITION";
    case DDS_RELIABILITY_QOS_POLICY_ID: return "RELIABILITY";
    case DDS_DESTINATIONORDER_QOS_POLICY_ID: return "DESTINATION_ORDER";
    case DDS_DATA_REPRESENTATION_QOS_POLICY_ID: return "DATA_REPRESENTATION";
    case DDS_TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_ID: return "TYPE_CONSISTENCY_ENFORCEMENT";
    default: return "another policy";
  }
}

// participant: the local endpoint's; Cyclone may report while it still
// creates the endpoint, whose own handle cannot be used yet.
void LogMismatch(dds_entity_t participant, const char* topic, uint32_t policy, const char* what) {
  // Checked first, so no domain lookup happens when the warning would be dropped.
  if (WLOG_GLOBAL_INSTANCE->threshold > WLOG_WARNING) return;
  // Stays 0 if the lookup fails.
  dds_domainid_t domain = 0;
  dds_get_domainid(participant, &domain);
  wlog_value_t shown;
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, 0, 0, 0, "Incompatible QoS (%s) on topic '%s' in domain %u: %s",
             PolicyName(policy), wlog_value(&shown, topic), static_cast<unsigned>(domain), what);
}

}  // namespace

void OnOfferedIncompatibleQos(dds_entity_t, const dds_offered_incompatible_qos_status_t status, void* arg) {
  // Only a status with new incompatible matches is logged.
  if (status.total_count_change <= 0) return;
  // arg must be the _dds_DataWriter the listener was installed with.
  const auto* owner = static_cast<const _dds_DataWriter*>(arg);
  LogMismatch(owner->publisher->participant->handle, owner->topic->name.c_str(), status.last_policy_id,
              "a remote reader asks for more than the local writer offers and gets nothing from it");
}

void LogRequestedIncompatibleQos(const _dds_DataReader& reader, const dds_requested_incompatible_qos_status_t& status) {
  if (status.total_count_change <= 0) return;
  LogMismatch(reader.subscriber->participant->handle, reader.topic->name.c_str(), status.last_policy_id,
              "a remote writer offers less than the local reader asks for and nothing of it is read");
}

}  // namespace tamordds
