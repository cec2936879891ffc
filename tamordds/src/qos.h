// Conversion of the library's QoS structures into Cyclone's.
#pragma once

#include <dds/dds.h>
#include <tamordds/dds.h>

namespace tamordds {

// Nanoseconds, DDS_INFINITY for the infinite duration.
int64_t ToNanoseconds(dds_Duration_t d);

// The longest a writer waits inside Cyclone in one attempt to write.
constexpr int64_t kWriteAttempt = 50 * 1000 * 1000;

// Each gives a new Cyclone QoS (release with dds_delete_qos), or null for a
// null argument, in which case the library default applies.
dds_qos_t* ToCycloneQos(const dds_PublisherQos* qos);
dds_qos_t* ToCycloneQos(const dds_SubscriberQos* qos);
dds_qos_t* ToCycloneQos(const dds_DataReaderQos& qos);
// late_joiner_depth: what transient-local readers seen on the topic ask for;
// a transient-local writer keeps at least that many samples for them.
dds_qos_t* ToCycloneQos(const dds_DataWriterQos& qos, int32_t late_joiner_depth);

}  // namespace tamordds
