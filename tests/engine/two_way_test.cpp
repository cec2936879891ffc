// Two rules that relay one topic both ways between the same two domains, in
// one run: every sample crosses once and nothing comes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

constexpr int kDomainA = 1;
constexpr int kDomainB = 2;
constexpr int kCount = 1000;

struct Direction {
  const char* name;
  int publisher_domain;
  int far_domain;
};

class TwoWayRules : public ::testing::TestWithParam<Direction> {};

TEST_P(TwoWayRules, EverySampleCrossesOnceAndNoneComesBack) {
  const Direction& d = GetParam();
  const std::string topic = std::string("both_ways_") + d.name;
  auto manager = DdsManager::Create();
  auto a_to_b = Bridge::Create(Rule(RuleKind::Dds, topic, kStringType, kDomainA, kDomainB), manager);
  auto b_to_a = Bridge::Create(Rule(RuleKind::Dds, topic, kStringType, kDomainB, kDomainA), manager);
  ASSERT_TRUE(a_to_b && b_to_a);
  EXPECT_EQ(manager->domains.size(), 2u);

  // Beside the publisher: a sub that hears it directly and would also hear
  // anything the far bridge sent back.
  auto near_sub = StartPeer("cyclone-peer", TopicArgs("sub", d.publisher_domain, topic,
                                                      {"--count", D(kCount), "--check-order", "--linger-ms", "1500"}));
  ASSERT_TRUE(near_sub->WaitForOutput("ready", 20s, Stream::Stdout)) << Output(*near_sub);
  PubSub peers = StartPubSub(
      "cyclone-peer", TopicArgs("pub", d.publisher_domain, topic, {"--count", D(kCount), "--burst", "--size", "200"}),
      "cyclone-peer",
      TopicArgs("sub", d.far_domain, topic, {"--count", D(kCount), "--check-order", "--linger-ms", "1500"}),
      /*pub_readers=*/2);
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  // The near sub matches the publisher and the returning bridge's writer.
  ASSERT_TRUE(near_sub->WaitForOutput("match-count 2", 20s, Stream::Stdout)) << Output(*near_sub);
  peers.Go();

  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), kCount);
  EXPECT_EQ(LastValue(*peers.sub, "done", "duplicates"), 0);
  ASSERT_EQ(near_sub->Wait(60s), 0) << Output(*near_sub);
  EXPECT_EQ(LastValue(*near_sub, "done", "valid"), kCount) << "none was sent back";
  EXPECT_EQ(LastValue(*near_sub, "done", "duplicates"), 0);
  EXPECT_EQ(peers.pub->Wait(30s), 0) << Output(*peers.pub);
}

INSTANTIATE_TEST_SUITE_P(Bridge, TwoWayRules,
                         ::testing::Values(Direction{"AToB", kDomainA, kDomainB}, Direction{"BToA", kDomainB, kDomainA}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
