/*
 * Fast DDS type support that encodes and decodes two sample structs as CDR with a 4-byte
 * encapsulation header, plus a QoS builder for a participant bound to 127.0.0.1. Each type's
 * serialize asks its own size provider for the exact encoded size and hands a field-writing lambda
 * to the shared Serialize helper, which writes little endian only. Deserialize accepts either
 * endianness from the header and records it on the payload. KeyedType::getKey puts the id
 * big-endian in the first four handle bytes unless MD5 is forced, and KeyedIdOf reads only those
 * four bytes back.
 */
#include "fastdds_types.h"

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/Exception.h>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastrtps/utils/md5.h>

#include <cstring>
#include <memory>

namespace velmora_peers {
namespace {

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;
using eprosima::fastrtps::rtps::InstanceHandle_t;
using eprosima::fastrtps::rtps::SerializedPayload_t;

// The encapsulation header: a representation id and options, counted in every size computed below.
constexpr uint32_t kEncapsulationSize = 4;

// A CDR string: 32-bit length including the terminating zero, the bytes, the zero.
uint32_t StringSize(const std::string& text) { return 4 + static_cast<uint32_t>(text.size()) + 1; }

template <typename Write>
bool Serialize(SerializedPayload_t* payload, uint32_t size, Write write) {
  // A payload smaller than the computed size is refused before any byte is written.
  if (payload->max_size < size) return false;  // the writer sizes payloads by the size provider
  FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->max_size);
  Cdr cdr(buffer, Cdr::LITTLE_ENDIANNESS, Cdr::DDS_CDR);
  payload->encapsulation = CDR_LE;
  try {
    cdr.serialize_encapsulation();
    write(cdr);
  } catch (eprosima::fastcdr::exception::Exception&) {
    return false;
  }
  // The length includes the 4 header bytes; "hi" gives 4 + (4 + 2 + 1) = 11.
  payload->length = static_cast<uint32_t>(cdr.getSerializedDataLength());
  return true;
}

template <typename Read>
bool Deserialize(SerializedPayload_t* payload, Read read) {
  FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->length);
  // DEFAULT_ENDIAN is only provisional: read_encapsulation switches to the header's endianness, so
  // big-endian payloads decode too.
  Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
  try {
    cdr.read_encapsulation();
    payload->encapsulation = cdr.endianness() == Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
    read(cdr);
  } catch (eprosima::fastcdr::exception::Exception&) {
    return false;  // a truncated or malformed payload
  }
  return true;
}

}  // namespace

StringType::StringType() {
  setName("std_msgs::msg::dds_::String_");
  // The type bound is the header, a 4-byte string length and 256 text bytes.
  m_typeSize = kEncapsulationSize + 4 + 256;
  m_isGetKeyDefined = false;
  // Type objects would be of no use to the Cyclone side and only risk a mismatch.
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

bool StringType::serialize(void* data, SerializedPayload_t* payload) {
  const auto* sample = static_cast<const StringSample*>(data);
  return Serialize(payload, getSerializedSizeProvider(data)(),
                   [sample](Cdr& cdr) { cdr << sample->data; });
}

bool StringType::deserialize(SerializedPayload_t* payload, void* data) {
  auto* sample = static_cast<StringSample*>(data);
  return Deserialize(payload, [sample](Cdr& cdr) { cdr >> sample->data; });
}

std::function<uint32_t()> StringType::getSerializedSizeProvider(void* data) {
  const auto* sample = static_cast<const StringSample*>(data);
  return [sample] { return kEncapsulationSize + StringSize(sample->data); };
}

void* StringType::createData() { return new StringSample(); }
void StringType::deleteData(void* data) { delete static_cast<StringSample*>(data); }
// The type is unkeyed (m_isGetKeyDefined is false), so no handle is ever produced.
bool StringType::getKey(void*, InstanceHandle_t*, bool) { return false; }

KeyedType::KeyedType() {
  setName("velmora_test::Keyed");
  m_typeSize = kEncapsulationSize + 4 + 4 + 256;
  m_isGetKeyDefined = true;
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

bool KeyedType::serialize(void* data, SerializedPayload_t* payload) {
  const auto* sample = static_cast<const KeyedSample*>(data);
  return Serialize(payload, getSerializedSizeProvider(data)(),
                   [sample](Cdr& cdr) { cdr << sample->id << sample->text; });
}

bool KeyedType::deserialize(SerializedPayload_t* payload, void* data) {
  auto* sample = static_cast<KeyedSample*>(data);
  // The full length, including the header, is captured so the reader can tell after the id whether
  // text follows; an 8-byte payload (header plus id) stops there.
  const uint32_t length = payload->length;
  return Deserialize(payload, [sample, length](Cdr& cdr) {
    cdr >> sample->id;
    // A dispose or unregister from Cyclone carries the key fields alone.
    sample->text.clear();
    if (cdr.getSerializedDataLength() < length) cdr >> sample->text;
  });
}

std::function<uint32_t()> KeyedType::getSerializedSizeProvider(void* data) {
  const auto* sample = static_cast<const KeyedSample*>(data);
  // The id adds 4 bytes with no padding needed after the header; id 5 with text "ab" gives 4 + 4 +
  // 7 = 15.
  return [sample] { return kEncapsulationSize + 4 + StringSize(sample->text); };
}

void* KeyedType::createData() { return new KeyedSample(); }
void KeyedType::deleteData(void* data) { delete static_cast<KeyedSample*>(data); }

bool KeyedType::getKey(void* data, InstanceHandle_t* handle, bool force_md5) {
  const auto* sample = static_cast<const KeyedSample*>(data);
  const uint32_t id = static_cast<uint32_t>(sample->id);
  // Id 258 gives the bytes 00 00 01 02; the other 12 handle bytes stay zero from the memset.
  const unsigned char key[4] = {static_cast<unsigned char>(id >> 24),
                                static_cast<unsigned char>(id >> 16),
                                static_cast<unsigned char>(id >> 8),
                                static_cast<unsigned char>(id)};
  std::memset(handle->value, 0, sizeof handle->value);
  // With force_md5 the handle holds the digest of the four key bytes instead, which KeyedIdOf
  // cannot turn back into an id.
  if (force_md5) {
    MD5 md5;
    md5.init();
    md5.update(key, sizeof key);
    md5.finalize();
    std::memcpy(handle->value, md5.digest, 16);
  } else {
    std::memcpy(handle->value, key, sizeof key);
  }
  return true;
}

int32_t KeyedIdOf(const InstanceHandle_t& handle) {
  // Reverses the non-MD5 branch of getKey: bytes 00 00 01 02 give 258, and a negative id such as
  // -1 round-trips through FF FF FF FF.
  const uint32_t id = (uint32_t{handle.value[0]} << 24) | (uint32_t{handle.value[1]} << 16) |
                      (uint32_t{handle.value[2]} << 8) | uint32_t{handle.value[3]};
  return static_cast<int32_t>(id);
}

eprosima::fastdds::dds::DomainParticipantQos LoopbackParticipantQos() {
  namespace dds = eprosima::fastdds::dds;
  namespace rtps = eprosima::fastrtps::rtps;
  dds::DomainParticipantQos qos = dds::PARTICIPANT_QOS_DEFAULT;
  qos.name("velmora fastdds-peer");
  // With builtin transports off, the UDP descriptor pushed below is the only transport.
  qos.transport().use_builtin_transports = false;  // no shared memory, no other interfaces
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  udp->interfaceWhiteList.push_back("127.0.0.1");
  // Port 0 in an initial peer means "the ports of participant ids 0..range-1";
  // enough for every participant a test starts in one domain.
  udp->maxInitialPeersRange = 32;
  qos.transport().user_transports.push_back(udp);

  // The same loopback locator serves as initial peer, discovery unicast locator and default data
  // locator.
  rtps::Locator_t loopback;
  loopback.kind = LOCATOR_KIND_UDPv4;
  rtps::IPLocator::setIPv4(loopback, 127, 0, 0, 1);
  auto& builtin = qos.wire_protocol().builtin;
  builtin.initialPeersList.push_back(loopback);
  // Given unicast locators and no multicast ones, discovery stays unicast.
  builtin.metatrafficUnicastLocatorList.push_back(loopback);
  builtin.metatrafficMulticastLocatorList.clear();
  builtin.avoid_builtin_multicast = true;
  qos.wire_protocol().default_unicast_locator_list.push_back(loopback);
  // Clearing the default multicast list keeps user data on loopback unicast as well.
  qos.wire_protocol().default_multicast_locator_list.clear();
  return qos;
}

}  // namespace velmora_peers
