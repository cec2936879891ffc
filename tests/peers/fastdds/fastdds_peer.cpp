// fastdds-peer: a Fast DDS publisher and subscriber of String_ or Keyed with
// the command line and the output lines of cyclone-peer's pub and sub, so
// that a test can put another vendor's DDS on either side of a bridge.
// Its participant talks UDP on 127.0.0.1 only, finds others through unicast
// to 127.0.0.1 and never uses multicast or shared memory.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/DataWriterListener.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "fastdds_types.h"
#include "peer_common.h"
#include "peer_topic.h"

namespace velmora_peers {
namespace {

namespace dds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;
using Clock = std::chrono::steady_clock;

// Wakes the main thread when a listener thread saw something.
class Events {
 public:
  // Bumps a counter, not a flag, so an event between two waits is never lost. All waiters are
  // woken.
  void Notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    changed_.notify_all();
  }
  // Returns when something happened after `seen` was taken, or at `until`.
  void WaitUntil(uint64_t& seen, Clock::time_point until) {
    // seen is set to the latest generation, so the next wait returns only for newer events. With
    // generation 3 and seen 2, for example, the wait returns at once and seen becomes 3.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, until, [&] { return generation_ != seen; });
    seen = generation_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

// Prints "matched" at the first match and, with show_qos, one line per
// matched remote endpoint with the QoS that discovery announced for it.
class MatchReporter {
 public:
  // Called from Fast DDS listener threads. All state is guarded by mutex_, and Current() reads it
  // from the main thread.
  MatchReporter(bool is_writer, bool show_qos, Events& events)
      : is_writer_(is_writer), show_qos_(show_qos), events_(events) {}

  // Stores the QoS text for a remote GUID, replacing any earlier text for it. It then prints
  // whatever matched endpoints now have both their match and their QoS known.
  void OnDiscovered(const rtps::GUID_t& guid, bool reliable, dds::DurabilityQosPolicyKind durability) {
    std::lock_guard<std::mutex> lock(mutex_);
    static const char* const durability_names[] = {"volatile", "transient-local", "transient",
                                                   "persistent"};
    qos_[guid] = std::string("reliability=") + (reliable ? "reliable" : "best-effort") +
                 " durability=" + durability_names[durability];
    ShowLocked();
  }

  // current_ takes the count from the status. "match-count" is printed on any change. A positive
  // change records the remote GUID and prints "matched" once. Notify wakes the main thread to
  // re-check Current().
  void OnMatchChanged(const dds::InstanceHandle_t& remote, int32_t current, int32_t change) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = current;
    if (change != 0) peer_line("match-count %d", current);
    if (change > 0) {
      matched_.insert(rtps::iHandle2GUID(remote));
      if (!announced_) {
        announced_ = true;
        peer_line("matched");
      }
      ShowLocked();
    }
    events_.Notify();
  }

  int32_t Current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }

 private:
  // Discovery and matching come in either order; a line is printed once both are known.
  void ShowLocked() {
    // Each matched GUID is printed once, and only after its QoS is known. shown_ prevents repeats
    // when this runs again.
    if (!show_qos_) return;
    for (const auto& guid : matched_) {
      const auto qos = qos_.find(guid);
      if (qos == qos_.end() || shown_.count(guid) != 0) continue;
      shown_.insert(guid);
      peer_line("%s %s", is_writer_ ? "matched-reader" : "matched-writer", qos->second.c_str());
    }
  }

  const bool is_writer_;
  const bool show_qos_;
  Events& events_;
  mutable std::mutex mutex_;
  int32_t current_ = 0;
  bool announced_ = false;
  // Remote GUIDs are never removed, so an endpoint that unmatches and matches again is not printed
  // a second time.
  std::set<rtps::GUID_t> matched_;
  std::set<rtps::GUID_t> shown_;
  std::map<rtps::GUID_t, std::string> qos_;
};

// Forwards the participant's discovery of remote readers and writers on the run's topic, with
// their reliability and durability. The reporter prints only those that also match.
class DiscoveryListener : public dds::DomainParticipantListener {
 public:
  DiscoveryListener(const std::string& topic, MatchReporter& reporter)
      : topic_(topic), reporter_(reporter) {}

  void on_subscriber_discovery(dds::DomainParticipant*, rtps::ReaderDiscoveryInfo&& info) override {
    // Removals are ignored, and the stored QoS text of the removed endpoint stays in the reporter.
    if (info.status == rtps::ReaderDiscoveryInfo::REMOVED_READER) return;
    if (info.info.topicName().to_string() != topic_) return;
    const auto& qos = info.info.m_qos;
    reporter_.OnDiscovered(info.info.guid(), qos.m_reliability.kind == dds::RELIABLE_RELIABILITY_QOS,
                           qos.m_durability.kind);
  }

  void on_publisher_discovery(dds::DomainParticipant*, rtps::WriterDiscoveryInfo&& info) override {
    if (info.status == rtps::WriterDiscoveryInfo::REMOVED_WRITER) return;
    if (info.info.topicName().to_string() != topic_) return;
    const auto& qos = info.info.m_qos;
    reporter_.OnDiscovered(info.info.guid(), qos.m_reliability.kind == dds::RELIABLE_RELIABILITY_QOS,
                           qos.m_durability.kind);
  }

 private:
  const std::string topic_;
  MatchReporter& reporter_;
};

class WriterListener : public dds::DataWriterListener {
 public:
  explicit WriterListener(MatchReporter& reporter) : reporter_(reporter) {}
  void on_publication_matched(dds::DataWriter*, const dds::PublicationMatchedStatus& status) override {
    reporter_.OnMatchChanged(status.last_subscription_handle, status.current_count,
                             status.current_count_change);
  }

 private:
  MatchReporter& reporter_;
};

// Also wakes the main thread on data_available so that Subscribe takes the new samples.
class ReaderListener : public dds::DataReaderListener {
 public:
  ReaderListener(MatchReporter& reporter, Events& events) : reporter_(reporter), events_(events) {}
  void on_subscription_matched(dds::DataReader*, const dds::SubscriptionMatchedStatus& status) override {
    reporter_.OnMatchChanged(status.last_publication_handle, status.current_count,
                             status.current_count_change);
  }
  void on_data_available(dds::DataReader*) override { events_.Notify(); }

 private:
  MatchReporter& reporter_;
  Events& events_;
};


// Shared by DataWriterQos and DataReaderQos, which have the same accessors. max_blocking_seconds
// is whole seconds, and a depth of 0 or less selects keep-all.
template <typename Qos>
void ApplyEndpointQos(Qos& qos, const peer_topic_options& o, long max_blocking_seconds) {
  qos.reliability().kind = o.reliable ? dds::RELIABLE_RELIABILITY_QOS : dds::BEST_EFFORT_RELIABILITY_QOS;
  qos.reliability().max_blocking_time = eprosima::fastrtps::Duration_t(static_cast<int32_t>(max_blocking_seconds), 0);
  qos.durability().kind = o.transient_local ? dds::TRANSIENT_LOCAL_DURABILITY_QOS : dds::VOLATILE_DURABILITY_QOS;
  if (o.depth > 0) {
    qos.history().kind = dds::KEEP_LAST_HISTORY_QOS;
    qos.history().depth = static_cast<int32_t>(o.depth);
  } else {
    qos.history().kind = dds::KEEP_ALL_HISTORY_QOS;
  }
  // The defaults cap a keep-all history at a few hundred samples per instance.
  qos.resource_limits().max_instances = 32;
  // max_samples is 32 instances × 100000 per instance = 3200000.
  qos.resource_limits().max_samples_per_instance = 100000;
  qos.resource_limits().max_samples = 3200000;  // Fast DDS wants instances * per instance
  // Only 100 samples are preallocated, and the dynamic reusable memory mode lets the history grow
  // beyond that on demand.
  qos.resource_limits().allocated_samples = 100;
  qos.endpoint().history_memory_policy = rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
}

// One participant with the topic of the run; deletes everything it made.
class Session {
 public:
  // Keeps a reference to the options, so they must outlive the Session.
  explicit Session(const peer_topic_options& o) : options_(o) {}
  // Removes the topic and every publisher, subscriber, writer and reader before deleting the
  // participant. Fast DDS does not delete a participant that still owns entities.
  ~Session() {
    if (participant_ != nullptr) {
      participant_->delete_contained_entities();
      dds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
    }
  }

  // The discovery listener is attached here, so discovery callbacks start as soon as the
  // participant exists. Returns false after printing the reason.
  bool Open(DiscoveryListener* listener) {
    participant_ = dds::DomainParticipantFactory::get_instance()->create_participant(
        static_cast<dds::DomainId_t>(options_.domain), LoopbackParticipantQos(), listener,
        dds::StatusMask::none());
    if (participant_ == nullptr) {
      peer_fail("cannot create a participant in domain %ld", options_.domain);
      return false;
    }
    // The TypeSupport holds the new type object. The type is registered under its own name, and
    // the topic refers to it by that name.
    dds::TypeSupport type(options_.keyed ? static_cast<dds::TopicDataType*>(new KeyedType())
                                         : new StringType());
    type.register_type(participant_);
    topic_ = participant_->create_topic(options_.topic, type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    if (topic_ == nullptr) {
      peer_fail("cannot create topic %s", options_.topic);
      return false;
    }
    return true;
  }

  dds::DomainParticipant* participant() const { return participant_; }
  dds::Topic* topic() const { return topic_; }

 private:
  const peer_topic_options& options_;
  dds::DomainParticipant* participant_ = nullptr;
  dds::Topic* topic_ = nullptr;
};

// Uses the steady clock, so deadlines are unaffected by wall-clock changes.
Clock::time_point After(long milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

// Converts the time left to seconds as a fraction, so 2500 ms becomes 2.5 s. A deadline already
// passed clamps to 0, which checks once without waiting. Returns true only on RETCODE_OK.
bool WaitForAcknowledgments(dds::DataWriter* writer, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const eprosima::fastrtps::Duration_t wait(
      static_cast<long double>(std::max<int64_t>(left.count(), 0)) / 1000.0L);
  return writer->wait_for_acknowledgments(wait) == ReturnCode_t::RETCODE_OK;
}

// Follows the same steps and output lines as the Cyclone publisher. Matches arrive through
// listener callbacks on Fast DDS threads, and the main thread sleeps on events between checks.
int Publish(const peer_topic_options& o) {
  const Clock::time_point deadline = After(o.timeout * 1000);
  Events events;
  MatchReporter reporter(true, o.show_qos, events);
  DiscoveryListener discovery(o.topic, reporter);
  WriterListener listener(reporter);
  // Declared after the listeners, so it is destroyed first and its entities are gone before their
  // listeners.
  Session session(o);
  if (!session.Open(&discovery)) return PEER_EXIT_FAILED;
  dds::Publisher* publisher = session.participant()->create_publisher(dds::PUBLISHER_QOS_DEFAULT);
  dds::DataWriterQos qos = dds::DATAWRITER_QOS_DEFAULT;
  // The writer may block for the whole timeout on a reliable write.
  ApplyEndpointQos(qos, o, o.timeout);
  // Fast DDS serves late joiners from the history; the policy only travels
  // in discovery, where a relay reads what to keep.
  if (o.durability_depth >= 0) {
    // A durability_depth of 0 selects keep-all with the depth field set to 1, and 4 selects
    // keep-last 4.
    qos.durability_service().history_kind = o.durability_depth > 0 ? dds::KEEP_LAST_HISTORY_QOS : dds::KEEP_ALL_HISTORY_QOS;
    qos.durability_service().history_depth = static_cast<int32_t>(o.durability_depth > 0 ? o.durability_depth : 1);
  }
  // Readers acknowledge on a heartbeat; the default period of 3 s would keep
  // wait_for_acknowledgments (and a reader that leaves early) waiting long.
  qos.reliable_writer_qos().times.heartbeatPeriod = eprosima::fastrtps::Duration_t(0, 100000000);
  // A missing publisher becomes a missing writer, so both cases lead to the single failure
  // message. Only publication-matched reaches the writer's listener.
  dds::DataWriter* writer = publisher == nullptr ? nullptr
                                                 : publisher->create_datawriter(
                                                       session.topic(), qos, &listener,
                                                       dds::StatusMask::publication_matched());
  if (writer == nullptr) return peer_fail("cannot create a writer on %s", o.topic);
  peer_line("ready");

  // seen starts at the initial generation, so any match reported since creation ends the first
  // wait at once.
  uint64_t seen = 0;
  // Current() is re-checked after each wake, since the wake can come from any event.
  while (reporter.Current() < o.wait_readers) {
    if (Clock::now() >= deadline) {
      return peer_fail("timeout: %d of %ld readers matched", reporter.Current(), o.wait_readers);
    }
    events.WaitUntil(seen, deadline);
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (o.start_on_signal && !peer_wait_start_signal(static_cast<long>(left.count()))) {
    return peer_fail("timeout: no start signal");
  }
  if (o.settle_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.settle_ms));

  // Both samples are reused across writes. keyed_sample also serves as the key holder for the
  // dispose and unregister below.
  StringSample string_sample;
  KeyedSample keyed_sample;
  for (long i = 0; i < o.count; ++i) {
    char* text = peer_make_text(o.text, i, static_cast<size_t>(o.size));
    bool written;
    if (o.keyed) {
      keyed_sample.id = static_cast<int32_t>(peer_instance_of(&o, i));
      // text is copied into the sample's std::string, so it can be freed right after the write.
      keyed_sample.text = text;
      written = writer->write(&keyed_sample);
    } else {
      string_sample.data = text;
      written = writer->write(&string_sample);
    }
    free(text);
    if (!written) return peer_fail("write %ld failed", i);
    peer_report_written(&o, i);
    if (!o.burst && o.interval_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.interval_ms));
    if (Clock::now() >= deadline) return peer_fail("timeout after writing %ld samples", i + 1);
  }
  if (o.dispose >= 0 || o.unregister >= 0) {
    if (o.reliable && reporter.Current() > 0) WaitForAcknowledgments(writer, deadline);
    if (o.dispose_after_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.dispose_after_ms));
  }
  if (o.dispose >= 0) {
    // Only the id is set. HANDLE_NIL lets Fast DDS find the instance from this key.
    keyed_sample.id = static_cast<int32_t>(o.dispose);
    if (writer->dispose(&keyed_sample, dds::HANDLE_NIL) != ReturnCode_t::RETCODE_OK) {
      return peer_fail("dispose failed");
    }
    peer_line("disposed id=%ld", o.dispose);
  }
  if (o.unregister >= 0) {
    keyed_sample.id = static_cast<int32_t>(o.unregister);
    if (writer->unregister_instance(&keyed_sample, dds::HANDLE_NIL) != ReturnCode_t::RETCODE_OK) {
      return peer_fail("unregister failed");
    }
    peer_line("unregistered id=%ld", o.unregister);
  }
  // Only this final acknowledgement wait can fail the run; the earlier one before dispose is
  // advisory.
  if (o.reliable && reporter.Current() > 0 && !WaitForAcknowledgments(writer, deadline)) {
    return peer_fail("not acknowledged");
  }
  peer_line("done wrote=%ld", o.count);
  // During linger the main thread only sleeps, while listener threads keep printing match changes.
  const Clock::time_point until = std::min(deadline, After(o.linger_ms));
  while (Clock::now() < until) events.WaitUntil(seen, until);
  return PEER_EXIT_OK;
}

const char* InstanceStateName(dds::InstanceStateKind state) {
  switch (state) {
    case dds::ALIVE_INSTANCE_STATE: return "alive";
    case dds::NOT_ALIVE_DISPOSED_INSTANCE_STATE: return "disposed";
    case dds::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE: return "no-writers";
  }
  return "unknown";
}

// Takes one sample at a time into a single reused buffer, until take_next_sample reports no more
// data.
void TakeAll(dds::DataReader* reader, const peer_topic_options& o, peer_sub_counts* counts) {
  StringSample string_sample;
  KeyedSample keyed_sample;
  void* sample = o.keyed ? static_cast<void*>(&keyed_sample) : &string_sample;
  dds::SampleInfo info;
  while (reader->take_next_sample(sample, &info) == ReturnCode_t::RETCODE_OK) {
    if (info.valid_data) {
      const std::string& text = o.keyed ? keyed_sample.text : string_sample.data;
      // A keyless topic reports id 0.
      peer_sub_on_valid(counts, &o, text.c_str(), o.keyed ? keyed_sample.id : 0);
    } else {
      // Fast DDS leaves the sample empty here; the key is in the instance handle.
      peer_sub_on_invalid(counts, &o, o.keyed ? KeyedIdOf(info.instance_handle) : 0,
                          InstanceStateName(info.instance_state));
    }
  }
}

// Mirrors the Cyclone subscriber loop. The reader listener receives both subscription-matched and
// data-available, combined into one mask with operator<<.
int Subscribe(const peer_topic_options& o) {
  const Clock::time_point deadline = After(o.timeout * 1000);
  Events events;
  MatchReporter reporter(false, o.show_qos, events);
  DiscoveryListener discovery(o.topic, reporter);
  ReaderListener listener(reporter, events);
  Session session(o);
  if (!session.Open(&discovery)) return PEER_EXIT_FAILED;
  dds::Subscriber* subscriber = session.participant()->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT);
  dds::DataReaderQos qos = dds::DATAREADER_QOS_DEFAULT;
  // The reader is given a fixed 1 s max-blocking time.
  ApplyEndpointQos(qos, o, 1);
  dds::DataReader* reader =
      subscriber == nullptr
          ? nullptr
          : subscriber->create_datareader(
                session.topic(), qos, &listener,
                dds::StatusMask::subscription_matched() << dds::StatusMask::data_available());
  if (reader == nullptr) return peer_fail("cannot create a reader on %s", o.topic);
  peer_sub_counts counts;
  peer_sub_counts_init(&counts);
  peer_line("ready");

  uint64_t seen = 0;
  Clock::time_point until = deadline;
  bool complete = false;
  for (;;) {
    // Taking before the first wait counts data that arrived before any notification was seen.
    TakeAll(reader, o, &counts);
    if (!complete && peer_sub_complete(&counts, &o)) {
      complete = true;
      until = std::min(deadline, After(o.linger_ms));
    }
    if (Clock::now() >= until) break;
    events.WaitUntil(seen, until);
  }
  return peer_sub_finish(&counts, &o);
}

}  // namespace
}  // namespace velmora_peers

// Picks pub or sub from argv[1] and parses the shared options under the program name
// "fastdds-peer". Anything else prints the usage and exits with PEER_EXIT_USAGE.
int main(int argc, char** argv) {
  peer_topic_options options;
  if (argc >= 2 && std::strcmp(argv[1], "pub") == 0) {
    peer_parse_pub_options(argc, argv, "fastdds-peer", &options);
    return velmora_peers::Publish(options);
  }
  if (argc >= 2 && std::strcmp(argv[1], "sub") == 0) {
    peer_parse_sub_options(argc, argv, "fastdds-peer", &options);
    return velmora_peers::Subscribe(options);
  }
  std::fprintf(stderr,
               "usage: fastdds-peer pub|sub [options]   (pub --help, sub --help for the options)\n");
  return PEER_EXIT_USAGE;
}
