// Untyped samples for Cyclone DDS: a sertype whose samples are the
// serialized bytes exactly as they crossed the wire (encapsulation header
// included), never decoded.
#pragma once

#include <cstdint>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>

namespace tamordds {

// One sample.  The bytes live right behind the struct, padded with zeros to a
// multiple of 4 (the wire rounds up), or in the serdata `backing` refers to
// when a received sample is forwarded to another domain without a copy.
struct RawSerdata {
  ddsi_serdata c;
  uint32_t size;  // serialized size including the 4-byte encapsulation header
  const unsigned char* bytes;
  ddsi_serdata* backing;
};

// Creates the sertype of a type name; keyed decides the entity kinds that
// peers see (keyed and keyless endpoints never match each other).  Ownership
// goes to Cyclone with dds_create_topic_sertype.
ddsi_sertype* CreateRawSertype(const char* type_name, bool keyed);

// A serdata of `type` holding a copy of the bytes.
RawSerdata* CreateRawSerdataCopy(const ddsi_sertype* type, const void* bytes, uint32_t size);

// A serdata of `type` sharing the bytes of `source` (a raw serdata of any
// domain), which it keeps referenced.
RawSerdata* CreateRawSerdataShared(const ddsi_sertype* type, const RawSerdata* source);

}  // namespace tamordds
