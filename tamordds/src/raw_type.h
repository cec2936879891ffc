// Untyped samples for Cyclone DDS: a sertype whose samples are the
// serialized bytes exactly as they crossed the wire (encapsulation header
// included), never decoded.
#pragma once

#include <cstdint>

#include <dds/dds.h>
#include <dds/ddsi/ddsi_serdata.h>
#include <dds/ddsi/ddsi_sertype.h>

namespace tamordds {

// The domains a sample has been in inside this process: where it was first
// read or written, and every domain a relay has written it to since.  A relay
// never takes a sample back into one of them, which ends loops while chains
// of rules still carry it on.
class DomainSet {
 public:
  // Domain ids a participant can have (Cyclone's port mapping ends at 232).
  static constexpr uint32_t kMaxDomainId = 232;

  void Add(uint32_t domain_id) { words[domain_id / 64] |= uint64_t{1} << (domain_id % 64); }
  bool Contains(uint32_t domain_id) const { return (words[domain_id / 64] >> (domain_id % 64)) & 1u; }
  void AddAll(const DomainSet& other) {
    for (size_t i = 0; i < kWords; i++) words[i] |= other.words[i];
  }

 private:
  static constexpr size_t kWords = (kMaxDomainId + 64) / 64;
  uint64_t words[kWords];  // zero-filled with the sample that holds the set
};

// One sample.  The bytes live right behind the struct, padded with zeros to a
// multiple of 4 (the wire rounds up), or in the serdata `backing` refers to
// when a received sample is forwarded to another domain without a copy.
// `backing` always owns its bytes itself, so a sample relayed through many
// domains holds one other sample, never a chain of them.
// A keyed sample keeps its instance where the publisher sent the key hash
// (inline QoS): that decides the instance here, and goes out with the sample.
// Without one, the key is unknown and the sample shares one instance with
// every other such sample of the topic.
struct RawSerdata {
  ddsi_serdata c;
  uint32_t size;  // serialized size including the 4-byte encapsulation header
  const unsigned char* bytes;
  ddsi_serdata* backing;
  DomainSet visited;
  bool key_known;
  ddsi_keyhash keyhash;  // when key_known
};

// Creates the sertype of a type name in one domain; keyed decides the entity
// kinds that peers see (keyed and keyless endpoints never match each other);
// its readers ask Cyclone writers for key hashes when ask_key_hashes.
// Ownership goes to Cyclone with dds_create_topic_sertype.
ddsi_sertype* CreateRawSertype(const char* type_name, bool keyed, bool ask_key_hashes, uint32_t domain_id);

// A serdata of `type` holding a copy of the bytes.
RawSerdata* CreateRawSerdataCopy(const ddsi_sertype* type, const void* bytes, uint32_t size);

// A serdata of `type` sharing the bytes of `source` (a raw serdata of any
// domain), which it keeps referenced; it has been where `source` has been.
RawSerdata* CreateRawSerdataShared(const ddsi_sertype* type, const RawSerdata* source);

}  // namespace tamordds
