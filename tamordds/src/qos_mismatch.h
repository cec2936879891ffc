// A remote endpoint on the topic of a local reader or writer that Cyclone
// DDS would not match for one of its QoS policies is logged as a warning:
// nothing else ever shows why such a peer gets nothing, or gives nothing.
// Cyclone reports each such pair once, when it tries to match them.
#pragma once

#include <dds/dds.h>

struct _dds_DataReader;

namespace tamordds {

// The offered-incompatible-QoS callback of the library's Cyclone writers;
// arg is their _dds_DataWriter.
void OnOfferedIncompatibleQos(dds_entity_t writer, const dds_offered_incompatible_qos_status_t status, void* arg);

// For the library's Cyclone readers, whose listener already has the
// requested-incompatible-QoS callback.
void LogRequestedIncompatibleQos(const _dds_DataReader& reader, const dds_requested_incompatible_qos_status_t& status);

}  // namespace tamordds
