// Bridge::Create and the four bridge kinds, with real ROS 2-style peers:
// topics, services and actions relayed between two domains under the DDS
// names that ROS 2 uses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"
#include "ros.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

// The rows give the rule: each "/" becomes "::" and "dds_::" goes before the last segment, so
// "std_msgs/msg/String" becomes "std_msgs::msg::dds_::String". Empty segments stay empty
// ("pkg//Name" gives "pkg::::dds_::Name"), and a name without "/" only gains the "dds_::" prefix.
TEST(ConvertRosTypeNameToDdsTypeName, FollowsTheRos2Convention) {
  const struct {
    const char* ros;
    const char* dds;
  } cases[] = {
      {"std_msgs/msg/String", "std_msgs::msg::dds_::String"},
      {"example_interfaces/srv/AddTwoInts", "example_interfaces::srv::dds_::AddTwoInts"},
      {"String", "dds_::String"},
      {"pkg//Name", "pkg::::dds_::Name"},
      {"pkg/msg/", "pkg::msg::dds_::"},
      {"", "dds_::"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertRosTypeNameToDdsTypeName(c.ros), c.dds) << "'" << c.ros << "'";
}

// 7 and -1 are cast to RuleKind values outside the known kinds; Create must fail before it asks
// the manager for any domain, as the empty map shows.
TEST(BridgeCreate, UnknownKindGivesNothingAndTouchesNoDomain) {
  auto manager = DdsManager::Create();
  EXPECT_FALSE(Bridge::Create(Rule(static_cast<RuleKind>(7), "/chatter", "std_msgs/msg/String", 1, 2), manager));
  EXPECT_FALSE(Bridge::Create(Rule(static_cast<RuleKind>(-1), "/chatter", "std_msgs/msg/String", 1, 2), manager));
  EXPECT_TRUE(manager->domains.empty());
}

// Creating the source domain before the destination fails must leave the source usable by later
// rules.
TEST(BridgeCreate, DestinationThatCannotBeSetUpKeepsTheSourceForLaterBridges) {
  auto manager = DdsManager::Create();
  // Domain ids from 233 on map to UDP ports out of range.
  EXPECT_FALSE(Bridge::Create(Rule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 3, 233), manager));
  // Only domain 3 is left, so the destination that failed is not kept in the map.
  ASSERT_EQ(manager->domains.size(), 1u);
  ASSERT_EQ(manager->domains.count(3), 1u);
  const std::shared_ptr<DdsDomain> source = manager->domains.at(3);
  // With 233 as the source the rule fails too; the streamed text appears only when the check
  // fails.
  EXPECT_FALSE(Bridge::Create(Rule(RuleKind::RosService, "/add", "example_interfaces/srv/AddTwoInts", 233, 3), manager))
      << "a failing source fails the bridge too";

  // A later rule from domain 3 gets the same DdsDomain object, compared by pointer, instead of a
  // new one.
  auto bridge = Bridge::Create(Rule(RuleKind::RosMsg, "/chatter", "std_msgs/msg/String", 3, 4), manager);
  ASSERT_TRUE(bridge);
  EXPECT_EQ(manager->domains.size(), 2u);
  EXPECT_EQ(manager->domains.at(3), source) << "the later bridge reuses the source domain";

  // ... and it relays.
  PubSub peers = StartPubSub("cyclone-peer", TopicArgs("pub", 3, "rt/chatter", {"--count", "10", "--interval-ms", "2"}),
                             "cyclone-peer", TopicArgs("sub", 4, "rt/chatter", {"--count", "10", "--check-order"}));
  // A peer that did not start fails the test here, with both peers' output, before any samples are
  // sent.
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  EXPECT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
}

// A ROS 2 topic under the name as written in the rule: "rt" goes directly
// in front, with or without the leading "/".
struct RosTopicCase {
  const char* name;
  // The topic as written in the rule; dds_topic is the name the bridge must create for it and the
  // peers use.
  const char* rule_topic;
  const char* dds_topic;
  // Each case has its own pair of domains, so one case's samples do not reach the other's peers.
  int src;
  int dst;
};

class RosMsgBridgeRelays : public ::testing::TestWithParam<RosTopicCase> {};

TEST_P(RosMsgBridgeRelays, OnThePrefixedTopic) {
  const RosTopicCase& c = GetParam();
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::RosMsg, c.rule_topic, "std_msgs/msg/String", c.src, c.dst), manager);
  ASSERT_TRUE(bridge);
  // A domain's topics are keyed by topic name and type name joined by a newline; exactly one entry
  // must exist for the prefixed name with the String type.
  EXPECT_EQ(manager->domains.at(c.src)->topics.count(std::string(c.dds_topic) + "\n" + kStringType), 1u);

  PubSub peers = StartPubSub(
      "cyclone-peer", TopicArgs("pub", c.src, c.dds_topic, {"--count", "30", "--interval-ms", "2", "--size", "120"}),
      "cyclone-peer", TopicArgs("sub", c.dst, c.dds_topic, {"--count", "30", "--check-order"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  // All 30 samples must be counted valid by the subscriber's "done" line, and none damaged.
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), 30);
  EXPECT_EQ(LastValue(*peers.sub, "done", "damaged"), 0);
}

INSTANTIATE_TEST_SUITE_P(Bridge, RosMsgBridgeRelays,
                         ::testing::Values(RosTopicCase{"LeadingSlash", "/chatter", "rt/chatter", 5, 6},
                                           RosTopicCase{"NoLeadingSlash", "chatter", "rtchatter", 7, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reliability of each endpoint follows its own side of the rule; what the
// peers see of the bridge's endpoints shows it.
struct ReliabilityCase {
  // The two flags go to Rule as its last two arguments; src_reliable governs the bridge's endpoint
  // in the source domain, dst_reliable the one in the destination.
  const char* name;
  bool src_reliable;
  bool dst_reliable;
  int src;
  int dst;
};

// The same spelling is passed to the peers as --reliability and looked for in their printed lines.
const char* Reliability(bool reliable) { return reliable ? "reliable" : "best-effort"; }

class PerSideReliability : public ::testing::TestWithParam<ReliabilityCase> {};

TEST_P(PerSideReliability, TopicEndpointsOfferTheirSidesReliability) {
  const ReliabilityCase& c = GetParam();
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(
      Rule(RuleKind::RosMsg, "/qos", "std_msgs/msg/String", c.src, c.dst, c.src_reliable, c.dst_reliable), manager);
  ASSERT_TRUE(bridge);

  // The pub is reliable, which suits either kind of reader; the sub must ask
  // for no more than the bridge's writer offers.
  PubSub peers = StartPubSub(
      "cyclone-peer",
      TopicArgs("pub", c.src, "rt/qos", {"--count", "20", "--show-qos", "--settle-ms", "300"}), "cyclone-peer",
      TopicArgs("sub", c.dst, "rt/qos",
                {"--count", "20", "--show-qos", "--reliability", Reliability(c.dst_reliable)}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  // The publisher must report the bridge's reader with the source side's reliability.
  EXPECT_TRUE(peers.pub->WaitForOutput(std::string("matched-reader reliability=") + Reliability(c.src_reliable), 5s,
                                       Stream::Stdout))
      << Output(*peers.pub);
  // One matched reader and one matched writer: the bridge made exactly one endpoint on each side
  // of the topic.
  EXPECT_EQ(CountLines(*peers.pub, "matched-reader"), 1) << Output(*peers.pub);
  EXPECT_EQ(CountLines(*peers.sub, std::string("matched-writer reliability=") + Reliability(c.dst_reliable)), 1)
      << Output(*peers.sub);
  EXPECT_EQ(CountLines(*peers.sub, "matched-writer"), 1) << Output(*peers.sub);
}

// Adding 50 moves the service case to domains 59 to 62, away from the topic case's domains in the
// same row.
TEST_P(PerSideReliability, ServiceRequestsAndRepliesStillPass) {
  const ReliabilityCase& c = GetParam();
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::RosService, "/qos_sum", "example_interfaces/srv/AddTwoInts", c.src + 50,
                                    c.dst + 50, c.src_reliable, c.dst_reliable),
                               manager);
  ASSERT_TRUE(bridge);
  // The server runs in the destination domain and the client in the source domain, each asking for
  // its own side's reliability.
  auto server = StartPeer("cyclone-peer", {"add-server", "--domain", D(c.dst + 50), "--service", "/qos_sum", "--count",
                                           "10", "--reliability", Reliability(c.dst_reliable)});
  auto client = StartPeer("cyclone-peer", {"add-client", "--domain", D(c.src + 50), "--service", "/qos_sum", "--count",
                                           "10", "--reliability", Reliability(c.src_reliable), "--resend-ms", "300"});
  ASSERT_EQ(client->Wait(60s), 0) << Output(*client) << Output(*server);
  EXPECT_EQ(LastValue(*client, "done", "replies"), 10);
  EXPECT_EQ(LastValue(*client, "done", "wrong"), 0);
  EXPECT_EQ(server->Wait(30s), 0) << Output(*server);
  EXPECT_EQ(LastValue(*server, "done", "requests"), 10);
}

INSTANTIATE_TEST_SUITE_P(Bridge, PerSideReliability,
                         ::testing::Values(ReliabilityCase{"ReliableToBestEffort", true, false, 9, 10},
                                           ReliabilityCase{"BestEffortToReliable", false, true, 11, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// The client in domain 13 and the server in domain 14 meet only through the bridge.
TEST(RosServiceBridge, ClientGetsSumsFromServerInTheOtherDomain) {
  auto manager = DdsManager::Create();
  auto bridge =
      Bridge::Create(Rule(RuleKind::RosService, "/add_two_ints", "example_interfaces/srv/AddTwoInts", 13, 14), manager);
  ASSERT_TRUE(bridge);
  auto server =
      StartPeer("cyclone-peer", {"add-server", "--domain", "14", "--service", "/add_two_ints", "--count", "25"});
  auto client = StartPeer("cyclone-peer",
                          {"add-client", "--domain", "13", "--service", "/add_two_ints", "--count", "25", "--burst"});
  ASSERT_EQ(client->Wait(60s), 0) << Output(*client) << Output(*server);
  EXPECT_EQ(LastValue(*client, "done", "replies"), 25);
  EXPECT_EQ(LastValue(*client, "done", "wrong"), 0);
  EXPECT_EQ(LastValue(*client, "done", "duplicates"), 0);
  // Request 7 asks for 7 + 7007.
  EXPECT_EQ(CountLines(*client, "reply seq=7 sum=7014"), 1) << Output(*client);
  EXPECT_EQ(server->Wait(30s), 0) << Output(*server);
}

TEST(RosActionBridge, ClientCompletesOneGoalAndCancelsAnother) {
  auto manager = DdsManager::Create();
  auto bridge =
      Bridge::Create(Rule(RuleKind::RosAction, "/fibonacci", "example_interfaces/action/Fibonacci", 15, 16), manager);
  ASSERT_TRUE(bridge);
  // The eight action topics exist on both sides; the peers below need each
  // of them relayed in its own direction.
  EXPECT_EQ(manager->domains.at(15)->topics.size(), 8u);
  EXPECT_EQ(manager->domains.at(16)->topics.size(), 8u);

  auto server = StartPeer("cyclone-peer", {"fib-server", "--domain", "16", "--action", "/fibonacci", "--count", "0",
                                           "--timeout", "60", "--step-ms", "30"});
  auto client = StartPeer("cyclone-peer", {"fib-client", "--domain", "15", "--action", "/fibonacci", "--order", "10",
                                           "--cancel-order", "40", "--timeout", "50"});
  ASSERT_EQ(client->Wait(60s), 0) << Output(*client) << Output(*server);
  // Goal 1 (order 10) must succeed with 11 values, goal 2 (order 40) must be accepted for
  // cancelling and end canceled, and the server must have seen the cancel request.
  EXPECT_EQ(CountLines(*client, "result goal=1 status=succeeded length=11"), 1) << Output(*client);
  EXPECT_GE(CountLines(*client, "feedback goal=1"), 1);
  EXPECT_GE(CountLines(*client, "status goal=1 succeeded"), 1);
  EXPECT_EQ(CountLines(*client, "canceling goal=2 return_code=0 canceling=1"), 1) << Output(*client);
  EXPECT_GE(CountLines(*client, "status goal=2 canceled"), 1) << Output(*client);
  EXPECT_GE(CountLines(*server, "cancel_goal"), 1) << Output(*server);
}

// What each side of a bridge offers, seen by discovery: a lone peer on one
// side of the rule matches all of its endpoints only when the bridge made
// the counterparts there, under the right topic names, type names and
// keyedness.  All cases run at once, each on its own pair of domains.
struct SideCase {
  const char* what;
  RuleDescription rule;
  int peer_domain;
  std::vector<std::string> peer_args;  // without --domain
};

TEST(Bridge, EachSideOffersTheEndpointsOfItsKind) {
  // Domains 30 to 45 give each case its own pair, apart from the other tests' domains; dds rules
  // keep the topic name as written ("plain"), ros2-msg rules add "rt".
  const std::vector<SideCase> cases = {
      {"dds keyed reader in src", Rule(RuleKind::Dds, "plain", kKeyedType, 30, 31), 30,
       {"pub", "--topic", "plain", "--type", "keyed", "--wait-readers", "1", "--count", "1"}},
      {"dds keyed writer in dst", Rule(RuleKind::Dds, "plain", kKeyedType, 32, 33), 33,
       {"sub", "--topic", "plain", "--type", "keyed"}},
      {"ros2-msg reader in src", Rule(RuleKind::RosMsg, "/m", "std_msgs/msg/String", 34, 35), 34,
       {"pub", "--topic", "rt/m", "--wait-readers", "1", "--count", "1"}},
      {"ros2-msg writer in dst", Rule(RuleKind::RosMsg, "/m", "std_msgs/msg/String", 36, 37), 37,
       {"sub", "--topic", "rt/m"}},
      {"ros2-service clients' side", Rule(RuleKind::RosService, "/s", "example_interfaces/srv/AddTwoInts", 38, 39), 38,
       {"add-client", "--service", "/s", "--count", "1"}},
      {"ros2-service server's side", Rule(RuleKind::RosService, "/s", "example_interfaces/srv/AddTwoInts", 40, 41), 41,
       {"add-server", "--service", "/s", "--count", "1"}},
      {"ros2-action clients' side", Rule(RuleKind::RosAction, "/a", "example_interfaces/action/Fibonacci", 42, 43), 42,
       {"fib-client", "--action", "/a"}},
      {"ros2-action server's side", Rule(RuleKind::RosAction, "/a", "example_interfaces/action/Fibonacci", 44, 45), 45,
       {"fib-server", "--action", "/a"}},
  };
  auto manager = DdsManager::Create();
  // Holding the shared_ptrs keeps every bridge in existence until the test ends, while the peers
  // are still waiting to match.
  std::vector<std::shared_ptr<Bridge>> bridges;
  std::vector<std::unique_ptr<Process>> peers;
  // Bridges and peers are started case by case and left running; waiting happens only after all
  // are up, so the cases overlap in time.
  for (const SideCase& c : cases) {
    bridges.push_back(Bridge::Create(c.rule, manager));
    ASSERT_TRUE(bridges.back()) << c.what;
    std::vector<std::string> args = c.peer_args;
    // Inserts the domain and timeout options right after the subcommand, which must stay first.
    args.insert(args.begin() + 1, {"--domain", D(c.peer_domain), "--timeout", "20"});
    peers.push_back(StartPeer("cyclone-peer", args));
  }
  // A case fails with its description and its peer's output when the peer prints no "matched" line
  // within 20 s.
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_TRUE(peers[i]->WaitForOutput("matched", 20s, Stream::Stdout)) << cases[i].what << "\n" << Output(*peers[i]);
}

}  // namespace
