// Domains, the manager and the raw relay channel, with real peer processes
// publishing and subscribing on either side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bridge.h"
#include "dds_channel.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

// How often each index arrived, from a sub's "sample index=I ..." lines.
std::map<long, int> ArrivalsByIndex(const Process& sub) {
  std::map<long, int> arrivals;
  std::istringstream lines(sub.Stdout());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sample index=", 0) == 0) arrivals[std::strtol(line.c_str() + 13, nullptr, 10)]++;
  }
  return arrivals;
}

TEST(DdsChannel, BurstLargerThanManyTakesRelaysCompletely) {
  auto manager = DdsManager::Create();
  auto a = manager->GetDomain(1);
  auto b = manager->GetDomain(2);
  ASSERT_TRUE(a && b);
  DdsChannel channel;
  ASSERT_TRUE(channel.Initialize(a, b, "burst", kStringType, true, true));

  PubSub peers = StartPubSub("cyclone-peer", TopicArgs("pub", 1, "burst", {"--count", "200", "--burst", "--size", "300"}),
                             "cyclone-peer", TopicArgs("sub", 2, "burst", {"--count", "200", "--check-order"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), 200);
  EXPECT_EQ(LastValue(*peers.sub, "done", "damaged"), 0);
  EXPECT_EQ(peers.pub->Wait(20s), 0) << Output(*peers.pub);
}

TEST(DdsChannel, TwoChannelsOnOneTopicShareTheTopicAndTheTypeRegistration) {
  auto manager = DdsManager::Create();
  auto a = manager->GetDomain(3);
  auto b = manager->GetDomain(4);
  auto c = manager->GetDomain(5);
  ASSERT_TRUE(a && b && c);
  DdsChannel to_b;
  DdsChannel to_c;
  ASSERT_TRUE(to_b.Initialize(a, b, "shared", kStringType, true, true));
  ASSERT_TRUE(to_c.Initialize(a, c, "shared", kStringType, true, true));
  EXPECT_EQ(a->topics.size(), 1u);
  EXPECT_EQ(a->registered_types.size(), 1u);
  EXPECT_EQ(a->topics.count("shared\n" + kStringType), 1u);
  EXPECT_EQ(b->topics.size(), 1u);
  EXPECT_EQ(c->topics.size(), 1u);

  // Both channels read the one topic in A, and each feeds its own domain.
  auto sub_c = StartPeer("cyclone-peer", TopicArgs("sub", 5, "shared", {"--count", "50", "--check-order"}));
  ASSERT_TRUE(sub_c->WaitForOutput("ready", 20s, Stream::Stdout)) << Output(*sub_c);
  PubSub peers = StartPubSub("cyclone-peer", TopicArgs("pub", 3, "shared", {"--count", "50", "--interval-ms", "2"}),
                             "cyclone-peer", TopicArgs("sub", 4, "shared", {"--count", "50", "--check-order"}),
                             /*pub_readers=*/2);
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  ASSERT_TRUE(sub_c->WaitForOutput("matched", 20s, Stream::Stdout)) << Output(*sub_c);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  ASSERT_EQ(sub_c->Wait(60s), 0) << Output(*sub_c);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), 50);
  EXPECT_EQ(LastValue(*sub_c, "done", "valid"), 50);
}

TEST(DdsChannel, ChannelWithinOneDomainAddsNoCopy) {
  constexpr int kCount = 60;
  auto manager = DdsManager::Create();
  auto s = manager->GetDomain(6);
  ASSERT_TRUE(s);
  DdsChannel channel;
  ASSERT_TRUE(channel.Initialize(s, s, "echo", kStringType, true, true));
  EXPECT_EQ(s->topics.size(), 1u) << "the second request finds the first topic";

  // Every sample the channel reads has already been in its writer's domain,
  // so it writes none back.  The sub stays a while after the expected
  // samples so that a copy, or an echo of one, would show up.
  PubSub peers = StartPubSub(
      "cyclone-peer", TopicArgs("pub", 6, "echo", {"--count", D(kCount), "--interval-ms", "2"}), "cyclone-peer",
      TopicArgs("sub", 6, "echo", {"--count", D(kCount), "--linger-ms", "1500"}), /*pub_readers=*/2);
  ASSERT_TRUE(peers.Ready(/*sub_matches=*/2)) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), kCount) << Output(*peers.sub);
  const std::map<long, int> arrivals = ArrivalsByIndex(*peers.sub);
  ASSERT_EQ(arrivals.size(), static_cast<size_t>(kCount));
  for (const auto& [index, copies] : arrivals) EXPECT_EQ(copies, 1) << "index " << index;
}

// A keyed publisher in A ends with a dispose or an unregistration; a sub in
// A sees it as a sample without valid data, the sub behind the relay in B
// must not get anything but the valid samples.
struct InvalidSampleCase {
  const char* name;
  const char* pub_option;
  int src;
  int dst;
};

class InvalidSamples : public ::testing::TestWithParam<InvalidSampleCase> {};

TEST_P(InvalidSamples, AreNotRelayed) {
  const InvalidSampleCase& c = GetParam();
  constexpr int kCount = 20;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, "keyed_end", kKeyedType, c.src, c.dst), manager);
  ASSERT_TRUE(bridge);

  auto near_sub = StartPeer("cyclone-peer", TopicArgs("sub", c.src, "keyed_end",
                                                      {"--type", "keyed", "--count", D(kCount + 1), "--count-invalid"}));
  ASSERT_TRUE(near_sub->WaitForOutput("ready", 20s, Stream::Stdout)) << Output(*near_sub);
  PubSub peers = StartPubSub(
      "cyclone-peer",
      TopicArgs("pub", c.src, "keyed_end",
                {"--type", "keyed", "--count", D(kCount), c.pub_option, "0", "--dispose-after-ms", "500"}),
      "cyclone-peer",
      TopicArgs("sub", c.dst, "keyed_end", {"--type", "keyed", "--count", D(kCount), "--linger-ms", "2000"}),
      /*pub_readers=*/2);
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  ASSERT_TRUE(near_sub->WaitForOutput("matched", 20s, Stream::Stdout));
  peers.Go();

  ASSERT_EQ(near_sub->Wait(30s), 0) << Output(*near_sub);
  EXPECT_EQ(LastValue(*near_sub, "done", "invalid"), 1) << "the publisher's end reached A";
  EXPECT_EQ(CountLines(*near_sub, "invalid id=0 state=disposed"), 1) << Output(*near_sub);
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), kCount);
  EXPECT_EQ(LastValue(*peers.sub, "done", "invalid"), 0) << Output(*peers.sub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "damaged"), 0) << Output(*peers.sub);
}

// Cyclone disposes an instance when its writer unregisters it, so both
// show as "disposed" in A.
INSTANTIATE_TEST_SUITE_P(DdsChannel, InvalidSamples,
                         ::testing::Values(InvalidSampleCase{"Dispose", "--dispose", 7, 8},
                                           InvalidSampleCase{"Unregister", "--unregister", 9, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopping a relay is not the publisher's end: on the far side the instances
// lose their writer, as when a publisher loses its network, and are not
// disposed.
TEST(DdsChannel, StoppingLeavesFarInstancesWithoutWriterNotDisposed) {
  constexpr int kKeys = 20;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, "keyed_stop", kKeyedType, 20, 21), manager);
  ASSERT_TRUE(bridge);
  PubSub peers = StartPubSub(
      "cyclone-peer",
      TopicArgs("pub", 20, "keyed_stop", {"--type", "keyed", "--count", D(kKeys), "--keys", D(kKeys), "--linger-ms", "30000"}),
      "cyclone-peer",
      TopicArgs("sub", 21, "keyed_stop",
                {"--type", "keyed", "--count", D(2 * kKeys), "--count-invalid", "--linger-ms", "1000"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_TRUE(Eventually([&] { return CountLines(*peers.sub, "sample ") == kKeys; })) << Output(*peers.sub);

  bridge.reset();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  EXPECT_EQ(CountLines(*peers.sub, "invalid "), kKeys) << Output(*peers.sub);
  for (int id = 0; id < kKeys; id++)
    EXPECT_EQ(CountLines(*peers.sub, "invalid id=" + D(id) + " state=no-writers"), 1) << Output(*peers.sub);
  EXPECT_EQ(CountLines(*peers.sub, "invalid id=0 state=disposed"), 0);
}

TEST(DdsManager, TwoBridgesOnOnePairOfDomainsShareTwoParticipants) {
  auto manager = DdsManager::Create();
  auto first = Bridge::Create(Rule(RuleKind::Dds, "first", kStringType, 11, 12), manager);
  auto second = Bridge::Create(Rule(RuleKind::RosMsg, "/second", "std_msgs/msg/String", 11, 12), manager);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(manager->domains.size(), 2u);
  EXPECT_EQ(manager->domains.at(11)->topics.size(), 2u);
  EXPECT_EQ(manager->domains.at(11)->registered_types.size(), 1u) << "both rules relay the one string type";

  // Both relay over the shared participants.
  PubSub one = StartPubSub("cyclone-peer", TopicArgs("pub", 11, "first", {"--count", "20", "--interval-ms", "2"}),
                           "cyclone-peer", TopicArgs("sub", 12, "first", {"--count", "20", "--check-order"}));
  PubSub two = StartPubSub("cyclone-peer", TopicArgs("pub", 11, "rt/second", {"--count", "20", "--interval-ms", "2"}),
                           "cyclone-peer", TopicArgs("sub", 12, "rt/second", {"--count", "20", "--check-order"}));
  ASSERT_TRUE(one.Ready()) << Output(*one.pub) << Output(*one.sub);
  ASSERT_TRUE(two.Ready()) << Output(*two.pub) << Output(*two.sub);
  one.Go();
  two.Go();
  EXPECT_EQ(one.SubResult(), 0) << Output(*one.sub);
  EXPECT_EQ(two.SubResult(), 0) << Output(*two.sub);
}

// A participant holds one topic per name: a second type name for it is
// refused, every time it is asked for, and the bridge that asked for it
// fails (rather than standing and relaying nothing) without disturbing the
// first.
TEST(DdsDomain, SecondTypeNameForATopicIsRefusedEachTimeAndNotCached) {
  auto manager = DdsManager::Create();
  auto first = Bridge::Create(Rule(RuleKind::Dds, "clash", kStringType, 16, 17), manager);
  auto second = Bridge::Create(Rule(RuleKind::Dds, "clash", kKeyedType, 16, 17), manager);
  ASSERT_TRUE(first);
  EXPECT_FALSE(second) << "a refused topic fails its bridge";
  const std::shared_ptr<DdsDomain> a = manager->domains.at(16);
  EXPECT_EQ(a->registered_types.size(), 2u);
  EXPECT_EQ(a->topics.size(), 1u);
  EXPECT_EQ(a->topics.count("clash\n" + kKeyedType), 0u);
  for (int attempt = 0; attempt < 2; attempt++) {
    EXPECT_EQ(a->GetRawTopic("clash", kKeyedType), nullptr) << "attempt " << attempt;
    EXPECT_EQ(a->topics.size(), 1u);
  }
  EXPECT_EQ(a->GetRawTopic("clash", kStringType), a->topics.at("clash\n" + kStringType));

  PubSub peers = StartPubSub("cyclone-peer", TopicArgs("pub", 16, "clash", {"--count", "20", "--interval-ms", "2"}),
                             "cyclone-peer", TopicArgs("sub", 17, "clash", {"--count", "20", "--check-order"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  EXPECT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
}

// Sets an environment variable for the span of a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(DdsManager, DomainThatCannotBeSetUpIsNotKeptAndIsTriedAgain) {
  auto manager = DdsManager::Create();
  auto good = manager->GetDomain(13);
  ASSERT_TRUE(good);
  // Domain ids from 233 on map to UDP ports out of range.
  for (int attempt = 0; attempt < 3; attempt++) {
    EXPECT_FALSE(manager->GetDomain(233)) << "attempt " << attempt;
    EXPECT_EQ(manager->domains.count(233), 0u);
  }
  EXPECT_EQ(manager->domains.size(), 1u);
  EXPECT_EQ(manager->GetDomain(13), good) << "the good domain stays";

  // A domain that fails under a broken DDS configuration comes up once the
  // configuration is repaired: the failure was not remembered.
  {
    TempDir dir;
    const std::string broken = dir.Path() + "/broken.xml";
    WriteFile(broken, "<CycloneDDS><Domain id=\"any\"><General><Interfaces>"
                      "<NetworkInterface name=\"no-such-interface\"/></Interfaces></General></Domain></CycloneDDS>");
    ScopedEnv env("CYCLONEDDS_URI", "file://" + broken);
    EXPECT_FALSE(manager->GetDomain(14));
    EXPECT_EQ(manager->domains.count(14), 0u);
  }
  auto repaired = manager->GetDomain(14);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(manager->domains.size(), 2u);
  EXPECT_EQ(manager->GetDomain(14), repaired);
}

}  // namespace
