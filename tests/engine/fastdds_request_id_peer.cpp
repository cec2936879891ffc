// fastdds-request-id: writes and reads string samples the way ROS 2's Fast DDS
// middleware tells requests and replies apart: by sample identities carried
// beside the payload (the writer's GUID and sequence number of each sample,
// and the related-sample identity sent as inline QoS), not in it.
//
//   fastdds-request-id write --domain D --topic T --count N --wait-readers R
//     waits for R readers, then writes N samples, sample i with the related
//     identity 01.02.03.04.05.06.07.08.09.0a.0b.0c|0.0.1.4 / 1000 + i, and
//     prints "writer guid=G" and "sent related=G2 seq=S" per sample;
//   fastdds-request-id read --domain D --topic T --count N
//     prints "matched" at the first matched writer, then per sample
//     "received writer=G related=G2 seq=S" or "received writer=G related=none",
//     and exits 0 after N samples.
// Every run ends after 30 s at the latest (status 1).  UDP on 127.0.0.1 only.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "fastdds_types.h"

namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(30);

struct Options {
  std::string role;
  int domain = -1;
  std::string topic;
  int count = 10;
  int wait_readers = 1;
};

int Usage() {
  std::fprintf(stderr, "usage: fastdds-request-id write|read --domain D --topic T [--count N] [--wait-readers R]\n");
  return 2;
}

bool Parse(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.role = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--domain") o.domain = std::atoi(value);
    else if (key == "--topic") o.topic = value;
    else if (key == "--count") o.count = std::atoi(value);
    else if (key == "--wait-readers") o.wait_readers = std::atoi(value);
    else return false;
  }
  return (o.role == "write" || o.role == "read") && o.domain >= 0 && !o.topic.empty() && argc % 2 == 0;
}

void Line(const std::string& text) { std::cout << text << std::endl; }

std::string Text(const rtps::GUID_t& guid) {
  std::ostringstream out;
  out << guid;
  return out.str();
}


// The identity that a ROS 2 requester would name as "reply to this".
rtps::SampleIdentity RelatedIdentity(int index) {
  rtps::SampleIdentity identity;
  for (int i = 0; i < 12; i++) identity.writer_guid().guidPrefix.value[i] = static_cast<rtps::octet>(i + 1);
  identity.writer_guid().entityId = rtps::EntityId_t(0x104);
  identity.sequence_number() = rtps::SequenceNumber_t(0, 1000u + static_cast<uint32_t>(index));
  return identity;
}

int Write(dds::DomainParticipant* participant, dds::Topic* topic, const Options& o, Clock::time_point deadline) {
  dds::DataWriterQos qos = dds::DATAWRITER_QOS_DEFAULT;
  qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  qos.history().kind = dds::KEEP_ALL_HISTORY_QOS;
  qos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
  dds::DataWriter* writer = participant->create_publisher(dds::PUBLISHER_QOS_DEFAULT)->create_datawriter(topic, qos);
  if (writer == nullptr) return 1;
  Line("writer guid=" + Text(writer->guid()));
  dds::PublicationMatchedStatus matched;
  while (writer->get_publication_matched_status(matched) == ReturnCode_t::RETCODE_OK &&
         matched.current_count < o.wait_readers) {
    if (Clock::now() >= deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Cyclone readers get in step with a Fast DDS writer at its first heartbeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < o.count; i++) {
    velmora_peers::StringSample sample{"request " + std::to_string(i)};
    const rtps::SampleIdentity related = RelatedIdentity(i);
    rtps::WriteParams params;
    params.related_sample_identity(related);
    if (!writer->write(&sample, params)) return 1;
    Line("sent related=" + Text(related.writer_guid()) + " seq=" + std::to_string(related.sequence_number().to64long()));
  }
  writer->wait_for_acknowledgments(eprosima::fastrtps::Duration_t(10, 0));
  Line("done");
  return 0;
}

int Read(dds::DomainParticipant* participant, dds::Topic* topic, const Options& o, Clock::time_point deadline) {
  dds::DataReaderQos qos = dds::DATAREADER_QOS_DEFAULT;
  qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  qos.history().kind = dds::KEEP_ALL_HISTORY_QOS;
  dds::DataReader* reader = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT)->create_datareader(topic, qos);
  if (reader == nullptr) return 1;
  bool announced = false;
  int received = 0;
  while (received < o.count) {
    if (Clock::now() >= deadline) return 1;
    dds::SubscriptionMatchedStatus matched;
    if (!announced && reader->get_subscription_matched_status(matched) == ReturnCode_t::RETCODE_OK &&
        matched.current_count > 0) {
      announced = true;
      Line("matched");
    }
    velmora_peers::StringSample sample;
    dds::SampleInfo info;
    if (reader->take_next_sample(&sample, &info) != ReturnCode_t::RETCODE_OK) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!info.valid_data) continue;
    received++;
    const rtps::SampleIdentity& related = info.related_sample_identity;
    std::string line = "received writer=" + Text(info.sample_identity.writer_guid());
    if (related == rtps::SampleIdentity::unknown())
      line += " related=none";
    else
      line += " related=" + Text(related.writer_guid()) + " seq=" + std::to_string(related.sequence_number().to64long());
    Line(line);
  }
  return 0;
}

int Run(const Options& o) {
  const Clock::time_point deadline = Clock::now() + kTimeout;
  auto* factory = dds::DomainParticipantFactory::get_instance();
  dds::DomainParticipant* participant = factory->create_participant(o.domain, velmora_peers::LoopbackParticipantQos());
  if (participant == nullptr) return 1;
  dds::TypeSupport type(new velmora_peers::StringType());
  type.register_type(participant);
  dds::Topic* topic = participant->create_topic(o.topic, type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
  const int status = topic == nullptr ? 1
                     : o.role == "write" ? Write(participant, topic, o, deadline)
                                         : Read(participant, topic, o, deadline);
  participant->delete_contained_entities();
  factory->delete_participant(participant);
  if (status != 0) std::fprintf(stderr, "error: %s did not finish\n", o.role.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return Usage();
  return Run(o);
}
