// Hand-written Fast DDS type support for the two topic types of the peers,
// serialised as XCDR1 little endian, the way the Cyclone peers' idlc types
// are: std_msgs::msg::dds_::String_ and the keyed velmora_test::Keyed.
#pragma once

#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>

#include <cstdint>
#include <string>

namespace velmora_peers {

struct StringSample {
  std::string data;
};

struct KeyedSample {
  int32_t id = 0;
  std::string text;
};

class StringType : public eprosima::fastdds::dds::TopicDataType {
 public:
  StringType();
  bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override;
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) override;
  std::function<uint32_t()> getSerializedSizeProvider(void* data) override;
  void* createData() override;
  void deleteData(void* data) override;
  bool getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle,
              bool force_md5) override;
};

class KeyedType : public eprosima::fastdds::dds::TopicDataType {
 public:
  KeyedType();
  bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override;
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) override;
  std::function<uint32_t()> getSerializedSizeProvider(void* data) override;
  void* createData() override;
  void deleteData(void* data) override;
  // The key hash of a 4-byte key is the key in big-endian CDR padded with
  // zeros to 16 bytes, which is what Cyclone computes as well.
  bool getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle,
              bool force_md5) override;
};

// The instance id encoded in a key hash made by KeyedType::getKey.
int32_t KeyedIdOf(const eprosima::fastrtps::rtps::InstanceHandle_t& handle);

// A participant that talks UDP on 127.0.0.1 only: no shared memory, no other
// interface, no multicast; it finds others by unicast to the participant
// ports of 127.0.0.1.
eprosima::fastdds::dds::DomainParticipantQos LoopbackParticipantQos();

}  // namespace velmora_peers
