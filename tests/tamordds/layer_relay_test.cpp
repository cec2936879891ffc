// The DDS layer on its own, through its C API only: a raw reader in one
// domain and a raw writer in another relay what real peer processes publish
// and subscribe, byte for byte.
#include <gtest/gtest.h>
#include <tamordds/dds.h>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_harness.h"

using namespace velmora_test;

namespace {

constexpr int kDomainA = 11;
constexpr int kDomainB = 12;

// One participant with a publisher, a subscriber and registered raw types.
struct Participant {
  explicit Participant(int domain_id) {
    participant = dds_DomainParticipantFactory_create_participant(dds_DomainParticipantFactory_get_instance(),
                                                                  domain_id, &dds_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    publisher = dds_DomainParticipant_create_publisher(participant, &dds_PUBLISHER_QOS_DEFAULT, nullptr, 0);
    subscriber = dds_DomainParticipant_create_subscriber(participant, &dds_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
  }
  ~Participant() {
    dds_DomainParticipant_delete_contained_entities(participant);
    dds_DomainParticipantFactory_delete_participant(dds_DomainParticipantFactory_get_instance(), participant);
  }
  dds_Topic* Topic(const std::string& name, const std::string& type) {
    dds_TypeSupport* support = dds_TypeSupport_raw_create();
    dds_TypeSupport_register_type(support, participant, type.c_str());
    dds_TypeSupport_delete(support);
    return dds_DomainParticipant_create_topic(participant, name.c_str(), type.c_str(), &dds_TOPIC_QOS_DEFAULT,
                                              nullptr, 0);
  }
  dds_DomainParticipant* participant;
  dds_Publisher* publisher;
  dds_Subscriber* subscriber;
};

dds_DataReaderQos ReliableReader() {
  dds_DataReaderQos qos{};
  dds_DataReaderQos_copy(&qos, &dds_DATAREADER_QOS_DEFAULT);
  qos.reliability.kind = dds_RELIABLE_RELIABILITY_QOS;
  return qos;
}

// Takes at most 8 samples per notification (like the engine's channel) and
// hands each valid one to `sink`.  The first notification can be held back
// until Release(), so that samples pile up in the reader meanwhile.
class Taker {
 public:
  using Sink = std::function<void(const void*, uint32_t, const dds_SampleInfoEx*)>;
  // `sink` is set before the listener: notifications may come at once.
  Taker(Participant& p, dds_Topic* topic, bool hold_first, Sink sink_to = nullptr)
      : sink(std::move(sink_to)), held(hold_first) {
    dds_DataReaderQos qos = ReliableReader();
    reader = dds_Subscriber_create_datareader(p.subscriber, topic, &qos, nullptr, 0);
    samples = dds_DataSeq_create(8);
    infos = dds_SampleInfoSeq_create(8);
    sizes = dds_UnsignedLongSeq_create(8);
    dds_DataReader_set_listener_context(reader, this);
    dds_DataReaderListener listener{};
    // A cleared context means the taker is on its way out.
    listener.on_data_available = [](const dds_DataReader* r) {
      if (auto* taker = static_cast<Taker*>(dds_DataReader_get_listener_context(r))) taker->OnData();
    };
    listener.on_subscription_matched = [](const dds_DataReader* r, const dds_SubscriptionMatchedStatus* status) {
      if (auto* taker = static_cast<Taker*>(dds_DataReader_get_listener_context(r)))
        taker->matched = status->current_count;
    };
    dds_DataReader_set_listener(reader, &listener, dds_DATA_AVAILABLE_STATUS | dds_SUBSCRIPTION_MATCHED_STATUS);
  }
  ~Taker() {
    dds_DataReader_set_listener_context(reader, nullptr);
    dds_Subscriber_delete_datareader(dds_DataReader_get_subscriber(reader), reader);
    dds_DataSeq_delete(samples);
    dds_SampleInfoSeq_delete(infos);
    dds_UnsignedLongSeq_delete(sizes);
  }
  // Clears the listener context as a channel does before it goes.
  void ClearContext() { dds_DataReader_set_listener_context(reader, nullptr); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    held = false;
    gate.notify_all();
  }
  const Sink sink;
  std::atomic<int> notifications{0};
  std::atomic<int> matched{0};  // remote writers
  std::atomic<bool> entered{false};  // a notification reached the callback
  std::atomic<int> taken{0};
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }

 private:
  void OnData() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      gate.wait(lock, [this] { return !held; });
    }
    notifications++;
    if (dds_DataReader_raw_take_w_sampleinfoex(reader, nullptr, samples, infos, sizes, 8, dds_ANY_SAMPLE_STATE,
                                               dds_ANY_VIEW_STATE, dds_ANY_INSTANCE_STATE) != dds_RETCODE_OK)
      return;
    for (uint32_t i = 0; i < dds_DataSeq_length(samples); i++) {
      const dds_SampleInfoEx* info = dds_SampleInfoSeq_get(infos, i);
      if (!info->valid_data) continue;
      const void* bytes = dds_DataSeq_get(samples, i);
      const uint32_t size = dds_UnsignedLongSeq_get(sizes, i);
      taken++;
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.emplace_back(static_cast<const char*>(bytes), size);
      }
      if (sink) sink(bytes, size, info);
    }
    dds_DataReader_raw_return_loan(reader, samples, infos, sizes);
  }

  dds_DataReader* reader;
  dds_DataSeq* samples;
  dds_SampleInfoSeq* infos;
  dds_UnsignedLongSeq* sizes;
  std::mutex mutex;
  std::condition_variable gate;
  bool held;
  std::vector<std::string> received;
};

// A raw relay from domain A to domain B through the layer's C API.
struct LayerRelay {
  LayerRelay(const std::string& topic, const std::string& type, bool hold_first = false)
      : a(kDomainA), b(kDomainB) {
    dds_DataWriterQos qos{};
    dds_DataWriterQos_copy(&qos, &dds_DATAWRITER_QOS_DEFAULT);
    writer = dds_Publisher_create_datawriter(b.publisher, b.Topic(topic, type), &qos, nullptr, 0);
    taker = std::make_unique<Taker>(a, a.Topic(topic, type), hold_first,
                                    [this](const void* bytes, uint32_t size, const dds_SampleInfoEx* info) {
                                      dds_DataWriter_raw_write_w_sampleinfoex(writer, bytes, size, info);
                                    });
  }
  ~LayerRelay() {
    taker.reset();
    dds_Publisher_delete_datawriter(b.publisher, writer);
  }
  Participant a;
  Participant b;
  dds_DataWriter* writer;
  std::unique_ptr<Taker> taker;
};

std::string D(int domain) { return std::to_string(domain); }

TEST(LayerRelay, KeyedDdsperfStreamCrossesDomainsWithoutLoss) {
  LayerRelay relay("DDSPerfRDataKS", "KeyedSeq");
  ProcessOptions sub_options, pub_options;
  sub_options.argv = {"ddsperf", "-i", D(kDomainB), "-D", "6", "sub"};
  pub_options.argv = {"ddsperf", "-i", D(kDomainA), "-D", "5", "pub", "2kHz", "size", "1k"};
  Process sub(sub_options);
  Process pub(pub_options);
  ASSERT_EQ(sub.Wait(30s), 0) << sub.Stderr();
  pub.Wait(10s);
  // Data lines: "... size 1024 total T lost L delta D lost L2 rate ...".
  const std::regex data_line(R"(size 1024 total (\d+) lost (\d+) delta \d+ lost (\d+))");
  std::istringstream lines(sub.Stdout());
  long total = 0;
  int data_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, data_line)) continue;
    data_lines++;
    total = std::stol(m[1]);
    EXPECT_EQ(m[2], "0") << line;
    EXPECT_EQ(m[3], "0") << line;
  }
  EXPECT_GE(data_lines, 2) << sub.Stdout();
  EXPECT_GT(total, 3000) << sub.Stdout();
  // The sub reports once a second, so the relay may have taken a little more by the end.
  EXPECT_GE(relay.taker->taken.load(), total) << "what arrived in B went through the relay";
}

TEST(LayerRelay, KeylessTypedSamplesArriveByteForByte) {
  LayerRelay relay("rt/chatter", "std_msgs::msg::dds_::String_");
  // Two more raw readers, one in each domain, see what the peers exchange.
  Participant watch_a(kDomainA), watch_b(kDomainB);
  Taker seen_in_a(watch_a, watch_a.Topic("rt/chatter", "std_msgs::msg::dds_::String_"), false);
  Taker seen_in_b(watch_b, watch_b.Topic("rt/chatter", "std_msgs::msg::dds_::String_"), false);

  PubSub peers = StartPubSub(
      "cyclone-peer", {"pub", "--domain", D(kDomainA), "--topic", "rt/chatter", "--count", "40", "--size", "700"},
      "cyclone-peer", {"sub", "--domain", D(kDomainB), "--topic", "rt/chatter", "--count", "40", "--check-order"},
      /*pub_readers=*/2);  // the relay's reader and the watcher in A
  ASSERT_TRUE(peers.Ready()) << peers.sub->Stdout() << peers.pub->Stdout();
  for (int i = 0; i < 200 && seen_in_b.matched.load() == 0; i++) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(seen_in_b.matched.load(), 1) << "the watcher in B sees the relay's writer";
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << peers.sub->Stdout() << peers.sub->Stderr();
  EXPECT_EQ(LastValue(*peers.sub, "done", "damaged"), 0);
  ASSERT_EQ(peers.pub->Wait(20s), 0);

  const std::vector<std::string> in_a = seen_in_a.Received();
  const std::vector<std::string> in_b = seen_in_b.Received();
  ASSERT_EQ(in_a.size(), 40u);
  ASSERT_EQ(in_b.size(), 40u);
  for (size_t i = 0; i < in_a.size(); i++) {
    EXPECT_GE(in_a[i].size(), 700u);
    EXPECT_EQ(in_a[i], in_b[i]) << "sample " << i << " changed on its way";
  }
}

TEST(LayerRelay, BurstLargerThanOneTakeArrivesWithoutFurtherPublication) {
  LayerRelay relay("burst", "std_msgs::msg::dds_::String_", /*hold_first=*/true);
  PubSub peers = StartPubSub(
      "cyclone-peer",
      {"pub", "--domain", D(kDomainA), "--topic", "burst", "--count", "20", "--burst", "--linger-ms", "60000"},
      "cyclone-peer", {"sub", "--domain", D(kDomainB), "--topic", "burst", "--count", "20", "--check-order"});
  ASSERT_TRUE(peers.Ready()) << peers.sub->Stdout() << peers.pub->Stdout();
  peers.Go();
  // All 20 are in the relay's reader (acknowledged) before it takes anything.
  ASSERT_TRUE(peers.pub->WaitForOutput("done wrote=20", 20s, Stream::Stdout)) << peers.pub->Stdout();
  EXPECT_EQ(relay.taker->notifications.load(), 0);
  relay.taker->Release();
  ASSERT_EQ(peers.SubResult(30s), 0) << peers.sub->Stdout() << peers.sub->Stderr();
  EXPECT_EQ(relay.taker->taken.load(), 20);
  // 8 per notification: at least three notifications for one arrival.
  EXPECT_GE(relay.taker->notifications.load(), 3);
  EXPECT_EQ(CountLines(*peers.pub, "wrote index="), 20) << "nothing was published after the burst";
}

TEST(LayerRelay, LargeSamplesHoldThePublisherBackLongBeforeThousandsWait) {
  LayerRelay relay("large", "std_msgs::msg::dds_::String_", /*hold_first=*/true);
  constexpr int kSamples = 3000;  // 64 KiB each: 200 MB if the relay kept them all
  PubSub peers = StartPubSub("cyclone-peer",
                             {"pub", "--domain", D(kDomainA), "--topic", "large", "--count", std::to_string(kSamples),
                              "--size", "65536", "--burst", "--linger-ms", "60000", "--timeout", "120"},
                             "cyclone-peer",
                             {"sub", "--domain", D(kDomainB), "--topic", "large", "--count",
                              std::to_string(kSamples), "--check-order", "--timeout", "120"});
  const bool ready = peers.Ready();
  if (!ready) relay.taker->Release();
  ASSERT_TRUE(ready) << peers.sub->Stdout() << peers.pub->Stdout();
  peers.Go();
  // Nothing is taken meanwhile: what the publisher gets rid of waits in the relay.
  std::this_thread::sleep_for(3s);
  const int written = CountLines(*peers.pub, "wrote index=");
  relay.taker->Release();
  EXPECT_LT(written, 1200) << "the relay took in far more than its 32 MiB before holding the publisher back";
  ASSERT_EQ(peers.SubResult(120s), 0) << peers.sub->Stdout() << peers.sub->Stderr();
  EXPECT_EQ(relay.taker->taken.load(), kSamples);
}

}  // namespace

namespace {

TEST(LayerRelay, TransientLocalReadersMatchAndALateOneFindsTheRelayedHistory) {
  LayerRelay relay("latched", "std_msgs::msg::dds_::String_");
  // The publisher keeps all ten for late joiners; so does the relay.
  PubSub peers = StartPubSub(
      "cyclone-peer", {"pub", "--domain", D(kDomainA), "--topic", "latched", "--count", "10", "--text", "state",
                       "--transient-local", "--durability-depth", "10"},
      "cyclone-peer",
      {"sub", "--domain", D(kDomainB), "--topic", "latched", "--count", "10", "--transient-local", "--check-order",
       "--show-qos"});
  ASSERT_TRUE(peers.Ready()) << peers.sub->Stdout() << peers.pub->Stdout();
  EXPECT_TRUE(peers.sub->WaitForOutput("matched-writer reliability=reliable durability=transient-local", 5s,
                                       Stream::Stdout))
      << peers.sub->Stdout();
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << peers.sub->Stdout() << peers.sub->Stderr();
  ASSERT_EQ(peers.pub->Wait(20s), 0);

  // Joins after everything was written: the relay's writer kept what the
  // publisher's durability service declares for readers like this.
  std::unique_ptr<Process> late = StartPeer(
      "cyclone-peer", {"sub", "--domain", D(kDomainB), "--topic", "latched", "--count", "10", "--transient-local",
                       "--check-order", "--timeout", "20"});
  ASSERT_EQ(late->Wait(30s), 0) << late->Stdout() << late->Stderr();
  EXPECT_EQ(CountLines(*late, "sample index="), 10) << late->Stdout();
  EXPECT_EQ(CountLines(*late, "sample index=9 prefix=state"), 1) << late->Stdout();
}

}  // namespace

namespace {

// A notification that read the listener context before it was cleared must
// be over before clearing returns: only then may its owner go.
TEST(LayerListener, ClearingTheContextWaitsForANotificationThatObtainedIt) {
  LayerRelay relay("held", "std_msgs::msg::dds_::String_", /*hold_first=*/true);
  PubSub peers = StartPubSub("cyclone-peer", {"pub", "--domain", D(kDomainA), "--topic", "held", "--count", "3"},
                             "cyclone-peer", {"sub", "--domain", D(kDomainB), "--topic", "held", "--count", "3"});
  const bool ready = peers.Ready();
  if (!ready) relay.taker->Release();
  ASSERT_TRUE(ready) << "sub:\n" << peers.sub->Stdout() << "pub:\n" << peers.pub->Stdout();
  peers.Go();
  for (int i = 0; i < 400 && !relay.taker->entered; i++) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(relay.taker->entered) << "a notification is held in the callback";

  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    relay.taker->ClearContext();
    cleared = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(cleared) << "clearing returned while a notification still used the context";
  relay.taker->Release();
  clearer.join();
  EXPECT_EQ(relay.taker->notifications.load(), 1) << "the held notification finished its take before clearing returned";
  EXPECT_GE(relay.taker->taken.load(), 1);
}

}  // namespace

namespace {

// The text of a velmora_test::Keyed sample as raw bytes: encapsulation (4),
// id (4), text length (4, with its terminating zero), text.
std::string KeyedText(const void* bytes, uint32_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint32_t length = 0;
  if (size < 12) return {};
  std::memcpy(&length, b + 8, 4);  // little-endian encapsulation on this machine
  if (length == 0 || 12 + length > size) return {};
  return std::string(reinterpret_cast<const char*>(b + 12), length - 1);
}

TEST(LayerTake, ATakeByInstanceStateLeavesTheRestWaitingInOrder) {
  Participant a(kDomainA);
  dds_Topic* topic = a.Topic("inst", "velmora_test::Keyed");
  dds_DataReaderQos qos = ReliableReader();
  // No listener: what arrives waits until taken.
  dds_DataReader* reader = dds_Subscriber_create_datareader(a.subscriber, topic, &qos, nullptr, 0);
  dds_DataSeq* samples = dds_DataSeq_create(8);
  dds_SampleInfoSeq* infos = dds_SampleInfoSeq_create(8);
  dds_UnsignedLongSeq* sizes = dds_UnsignedLongSeq_create(8);

  auto pub = StartPeer("cyclone-peer", {"pub", "--domain", D(kDomainA), "--topic", "inst", "--type", "keyed",
                                        "--count", "12", "--keys", "3", "--dispose", "1", "--dispose-after-ms", "300",
                                        "--wait-readers", "1", "--linger-ms", "20000", "--timeout", "30"});
  ASSERT_TRUE(pub->WaitForOutput("disposed id=1", 30s, Stream::Stdout)) << pub->Stdout() << pub->Stderr();

  // Valid data and text of each sample taken.
  auto take = [&](int32_t max_samples, uint32_t sample_states, uint32_t instance_states) {
    std::vector<std::pair<bool, std::string>> got;
    if (dds_DataReader_raw_take_w_sampleinfoex(reader, nullptr, samples, infos, sizes, max_samples, sample_states,
                                               dds_ANY_VIEW_STATE, instance_states) != dds_RETCODE_OK)
      return got;
    for (uint32_t i = 0; i < dds_DataSeq_length(samples); i++)
      got.emplace_back(dds_SampleInfoSeq_get(infos, i)->valid_data,
                       KeyedText(dds_DataSeq_get(samples, i), dds_UnsignedLongSeq_get(sizes, i)));
    dds_DataReader_raw_return_loan(reader, samples, infos, sizes);
    return got;
  };
  // The dispose comes after the twelve samples: take it alone once it is in.
  std::vector<std::pair<bool, std::string>> disposed;
  for (int i = 0; i < 200 && disposed.empty(); i++) {
    disposed = take(8, dds_ANY_SAMPLE_STATE, dds_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    if (disposed.empty()) std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(disposed.size(), 1u) << "exactly the dispose, taken past the twelve samples before it";
  EXPECT_FALSE(disposed[0].first);

  // Nothing was read, so a take of read samples finds nothing; the samples
  // then come out oldest first, at most as many as asked for per take.
  EXPECT_TRUE(take(8, dds_READ_SAMPLE_STATE, dds_ANY_INSTANCE_STATE).empty());
  std::vector<std::string> texts;
  for (auto got = take(5, dds_ANY_SAMPLE_STATE, dds_ANY_INSTANCE_STATE); !got.empty();
       got = take(5, dds_ANY_SAMPLE_STATE, dds_ANY_INSTANCE_STATE)) {
    EXPECT_LE(got.size(), 5u);
    for (const auto& [valid, text] : got) {
      EXPECT_TRUE(valid) << text;
      texts.push_back(text);
    }
  }
  ASSERT_EQ(texts.size(), 12u);
  for (size_t i = 0; i < texts.size(); i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(texts[i], m, std::regex(R"( (\d+)$)"))) << texts[i];
    EXPECT_EQ(std::stoul(m[1].str()), i) << "in publication order";
  }

  dds_Subscriber_delete_datareader(a.subscriber, reader);
  dds_DataSeq_delete(samples);
  dds_SampleInfoSeq_delete(infos);
  dds_UnsignedLongSeq_delete(sizes);
}

}  // namespace
