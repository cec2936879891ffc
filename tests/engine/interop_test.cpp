// A bridge between two vendors' peers: Fast DDS on one side, Cyclone DDS on
// the other, for the keyless and the keyed type.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

struct InteropCase {
  const char* name;
  const char* pub_program;
  const char* sub_program;
  bool keyed;
  int src;
  int dst;
};

class Interop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(Interop, SamplesCrossTheBridgeIntact) {
  const InteropCase& c = GetParam();
  constexpr int kCount = 40;
  const std::string topic = std::string("interop_") + c.name;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, topic, c.keyed ? kKeyedType : kStringType, c.src, c.dst), manager);
  ASSERT_TRUE(bridge);

  const std::string type = c.keyed ? "keyed" : "string";
  // A Cyclone reader gets in step with a Fast DDS writer only at its first
  // heartbeat; and a Fast DDS writer notices a reader that left only at its
  // lease's end, so the sub stays until everything was acknowledged.
  PubSub peers = StartPubSub(
      c.pub_program,
      TopicArgs("pub", c.src, topic,
                {"--type", type, "--count", D(kCount), "--interval-ms", "5", "--size", "1500", "--keys", "3",
                 "--settle-ms", "300"}),
      c.sub_program,
      TopicArgs("sub", c.dst, topic, {"--type", type, "--count", D(kCount), "--check-order", "--linger-ms", "500"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub) << Output(*peers.pub);
  EXPECT_EQ(LastValue(*peers.sub, "done", "valid"), kCount);
  EXPECT_EQ(LastValue(*peers.sub, "done", "damaged"), 0);
  if (c.keyed) {
    // Each sample keeps its instance: sample i went to id i % 3.
    EXPECT_EQ(CountLines(*peers.sub, "sample index=7 prefix=sample id=1 "), 1) << Output(*peers.sub);
    EXPECT_EQ(CountLines(*peers.sub, "sample index=8 prefix=sample id=2 "), 1) << Output(*peers.sub);
  }
  EXPECT_EQ(peers.pub->Wait(30s), 0) << Output(*peers.pub);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, Interop,
    ::testing::Values(InteropCase{"FastddsToCycloneString", "fastdds-peer", "cyclone-peer", false, 1, 2},
                      InteropCase{"FastddsToCycloneKeyed", "fastdds-peer", "cyclone-peer", true, 3, 4},
                      InteropCase{"CycloneToFastddsString", "cyclone-peer", "fastdds-peer", false, 5, 6},
                      InteropCase{"CycloneToFastddsKeyed", "cyclone-peer", "fastdds-peer", true, 7, 8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
