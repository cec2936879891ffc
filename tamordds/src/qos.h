// Conversion of the library's QoS structures into Cyclone's.
#pragma once

#include <dds/dds.h>
#include <tamordds/dds.h>

#include "discovery.h"

namespace tamordds {

// Nanoseconds, DDS_INFINITY for the infinite duration.
int64_t ToNanoseconds(dds_Duration_t d);

// The longest a writer waits inside Cyclone in one attempt to write.
constexpr int64_t kWriteAttempt = 50 * 1000 * 1000;

// Each gives a new Cyclone QoS (release with dds_delete_qos), or null for a
// null argument, in which case the library default applies.
dds_qos_t* ToCycloneQos(const dds_PublisherQos* qos);
dds_qos_t* ToCycloneQos(const dds_SubscriberQos* qos);
// The reader or writer of one variant, volatile or transient-local whatever
// the durability of `qos`.
dds_qos_t* ToCycloneQos(const dds_DataReaderQos& qos, bool transient_local);
// depth: what the transient-local publishers relayed keep per instance for
// late joiners; a transient-local writer keeps as much (within
// kMaxHistoryDepth), and at least what its QoS's durability service asks.
dds_qos_t* ToCycloneQos(const dds_DataWriterQos& qos, bool transient_local, int32_t depth);
// What such a transient-local writer keeps per instance.
int32_t KeptHistoryDepth(const dds_DataWriterQos& qos, int32_t depth);

}  // namespace tamordds
