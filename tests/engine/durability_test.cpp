// Durability and instances across a bridge, tried as a user would: typed
// Cyclone DDS and Fast DDS peers on both sides, readers that join late, and
// what they find compared with the direct path in the publisher's domain.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

// The instance ids of the samples a sub printed ("sample ... id=K ...").
std::set<long> InstanceIds(const Process& sub) {
  std::set<long> ids;
  std::istringstream lines(sub.Stdout());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sample ", 0) != 0) continue;
    const auto at = line.find(" id=");
    if (at != std::string::npos) ids.insert(std::stol(line.substr(at + 4)));
  }
  return ids;
}

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A transient-local publisher writes its samples, then a transient-local
// reader joins on the far side of a bridge; another joins in the
// publisher's own domain.  Both must find the same history.
struct LateJoinerCase {
  const char* name;
  const char* pub_program;
  const char* sub_program;
  bool keyed;
  int keys;
  int count;
  int history_depth;     // of the publisher (0: keep all) and the late readers
  int durability_depth;  // what the publisher's durability service declares
  int expected;          // samples a late joiner finds on the direct path
  bool bridge_after_publisher;  // the /tf_static pattern: velmora starts late
  int src;
  int dst;
};

void PrintTo(const LateJoinerCase& c, std::ostream* os) { *os << c.name; }

class LateJoiner : public ::testing::TestWithParam<LateJoinerCase> {};

TEST_P(LateJoiner, FindsWhatItFindsOnTheDirectPath) {
  const LateJoinerCase& c = GetParam();
  const std::string topic = std::string("late_") + c.name;
  const std::string type = c.keyed ? "keyed" : "string";
  auto manager = DdsManager::Create();
  std::shared_ptr<Bridge> bridge;
  auto make_bridge = [&] {
    bridge = Bridge::Create(Rule(RuleKind::Dds, topic, c.keyed ? kKeyedType : kStringType, c.src, c.dst), manager);
  };
  if (!c.bridge_after_publisher) make_bridge();

  auto pub = StartPeer(c.pub_program,
                       TopicArgs("pub", c.src, topic,
                                 {"--type", type, "--count", D(c.count), "--keys", D(c.keys), "--transient-local",
                                  "--depth", D(c.history_depth), "--durability-depth", D(c.durability_depth),
                                  "--text", "state", "--linger-ms", "60000", "--timeout", "90"}));
  ASSERT_TRUE(pub->WaitForOutput("done wrote=" + D(c.count), 30s, Stream::Stdout)) << Output(*pub);
  if (c.bridge_after_publisher) make_bridge();
  ASSERT_TRUE(bridge);

  const std::vector<std::string> late_args = {"--type", type, "--count", D(c.expected), "--transient-local",
                                              "--depth", D(c.history_depth), "--check-order", "--linger-ms",
                                              "1500", "--timeout", "30"};
  auto direct = StartPeer(c.sub_program, TopicArgs("sub", c.src, topic, late_args));
  auto far = StartPeer(c.sub_program, TopicArgs("sub", c.dst, topic, late_args));
  ASSERT_EQ(direct->Wait(40s), 0) << Output(*direct);
  ASSERT_EQ(far->Wait(40s), 0) << Output(*far) << Output(*pub);
  EXPECT_EQ(LastValue(*direct, "done", "valid"), c.expected) << Output(*direct);
  EXPECT_EQ(LastValue(*far, "done", "valid"), c.expected) << Output(*far);
  // The last sample written is the newest of the history on both paths.
  const std::string last = "sample index=" + D(c.count - 1) + " prefix=state";
  EXPECT_EQ(CountLines(*far, last), 1) << Output(*far);
  if (c.keyed) {
    EXPECT_EQ(InstanceIds(*far).size(), static_cast<size_t>(std::min(c.keys, c.count))) << Output(*far);
    EXPECT_EQ(InstanceIds(*far), InstanceIds(*direct));
  }
  pub->Signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, LateJoiner,
    ::testing::Values(
        // /tf_static: published once before velmora runs, read much later.
        LateJoinerCase{"TfStaticCycloneBeforeVelmora", "cyclone-peer", "cyclone-peer", false, 1, 5, 0, 5, 5, true,
                       50, 51},
        LateJoinerCase{"TfStaticCycloneToFastdds", "cyclone-peer", "fastdds-peer", false, 1, 5, 0, 5, 5, true, 52,
                       53},
        // Keep last 2 for late joiners out of 6 written, with velmora running.
        LateJoinerCase{"DurabilityDepthBounds", "cyclone-peer", "cyclone-peer", false, 1, 6, 0, 2, 2, false, 54, 55},
        // 20 instances of a Cyclone writer written twice, the last of each
        // kept: velmora tells them apart by the key hash it asks for.
        LateJoinerCase{"CycloneKeyedInstances", "cyclone-peer", "fastdds-peer", true, 20, 40, 1, 1, 20, false, 64,
                       65},
        // 20 instances of a Fast DDS writer, the last sample of each kept.
        LateJoinerCase{"FastddsKeyedInstances", "fastdds-peer", "cyclone-peer", true, 20, 20, 1, 1, 20, false, 56,
                       57},
        LateJoinerCase{"FastddsKeyedInstancesToFastdds", "fastdds-peer", "fastdds-peer", true, 20, 40, 1, 1, 20,
                       true, 58, 59}),
    [](const auto& info) { return std::string(info.param.name); });

// A volatile publisher's samples are not kept for anyone: a reader that joins
// after it has gone finds nothing, whatever its vendor (a volatile Fast DDS
// reader does take what a transient-local writer holds).
TEST(VolatilePublisher, LeavesNothingForLateJoiners) {
  constexpr int kSrc = 60;
  constexpr int kDst = 61;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, "news", kStringType, kSrc, kDst), manager);
  ASSERT_TRUE(bridge);
  PubSub peers = StartPubSub("cyclone-peer", TopicArgs("pub", kSrc, "news", {"--count", "10"}), "cyclone-peer",
                             TopicArgs("sub", kDst, "news", {"--count", "10", "--check-order"}));
  ASSERT_TRUE(peers.Ready()) << Output(*peers.pub) << Output(*peers.sub);
  peers.Go();
  ASSERT_EQ(peers.SubResult(), 0) << Output(*peers.sub);
  ASSERT_EQ(peers.pub->Wait(20s), 0) << Output(*peers.pub);

  // Each listens for 3 s after matching the bridge's writer (the volatile ones).
  auto fastdds = StartPeer("fastdds-peer", TopicArgs("sub", kDst, "news", {"--count", "0", "--linger-ms", "3000"}));
  auto cyclone = StartPeer("cyclone-peer", TopicArgs("sub", kDst, "news", {"--count", "0", "--linger-ms", "3000"}));
  auto latched = StartPeer("cyclone-peer", TopicArgs("sub", kDst, "news",
                                                     {"--count", "0", "--linger-ms", "3000", "--transient-local"}));
  for (Process* late : {fastdds.get(), cyclone.get(), latched.get()}) {
    ASSERT_EQ(late->Wait(20s), 0) << Output(*late);
    EXPECT_EQ(LastValue(*late, "done", "valid"), 0) << Output(*late);
  }
  EXPECT_EQ(CountLines(*fastdds, "matched"), 1) << "the volatile readers do see the bridge's writer\n" << Output(*fastdds);
  EXPECT_EQ(CountLines(*latched, "matched"), 0) << "as on the direct path, no writer offers it history\n"
                                                 << Output(*latched);
}

// A volatile and a transient-local publisher on one topic.  The bridge reads
// the transient-local one with a transient-local reader and the volatile one
// with a volatile reader, which also matches the transient-local publisher:
// still every sample crosses once, and only the transient-local publisher's
// history waits for late joiners.
TEST(MixedDurability, EachSampleCrossesOnceAndOnlyKeptHistoryOutlivesIt) {
  constexpr int kSrc = 62;
  constexpr int kDst = 63;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, "mixed", kStringType, kSrc, kDst), manager);
  ASSERT_TRUE(bridge);
  auto sub = StartPeer("cyclone-peer", TopicArgs("sub", kDst, "mixed", {"--count", "60", "--check-order",
                                                                         "--linger-ms", "1500", "--timeout", "60"}));
  ASSERT_TRUE(sub->WaitForOutput("ready", 20s, Stream::Stdout));
  const std::vector<std::string> common = {"--count", "30", "--start-on-signal", "--linger-ms", "60000",
                                           "--timeout", "90"};
  auto live = StartPeer("cyclone-peer",
                        TopicArgs("pub", kSrc, "mixed", Args({"--text", "live", "--wait-readers", "1"}, common)));
  // Matched by the bridge's transient-local and its volatile reader.
  auto state = StartPeer("cyclone-peer", TopicArgs("pub", kSrc, "mixed",
                                                   Args({"--text", "state", "--transient-local", "--durability-depth",
                                                         "3", "--wait-readers", "2"},
                                                        common)));
  ASSERT_TRUE(live->WaitForOutput("waiting", 20s, Stream::Stdout)) << Output(*live);
  ASSERT_TRUE(state->WaitForOutput("waiting", 20s, Stream::Stdout)) << Output(*state);
  ASSERT_TRUE(sub->WaitForOutput("match-count 2", 20s, Stream::Stdout)) << Output(*sub);
  live->Signal(SIGUSR1);
  state->Signal(SIGUSR1);
  ASSERT_EQ(sub->Wait(60s), 0) << Output(*sub);
  EXPECT_EQ(LastValue(*sub, "done", "valid"), 60);
  EXPECT_EQ(LastValue(*sub, "done", "duplicates"), 0) << Output(*sub);
  EXPECT_EQ(CountLines(*sub, "sample index=29 prefix=state"), 1);
  EXPECT_EQ(CountLines(*sub, "sample index=29 prefix=live"), 1);
  ASSERT_TRUE(live->WaitForOutput("done wrote=30", 20s, Stream::Stdout)) << Output(*live);
  ASSERT_TRUE(state->WaitForOutput("done wrote=30", 20s, Stream::Stdout)) << Output(*state);

  auto late = StartPeer("cyclone-peer", TopicArgs("sub", kDst, "mixed",
                                                  {"--count", "3", "--transient-local", "--check-order", "--linger-ms",
                                                   "1500", "--timeout", "30"}));
  ASSERT_EQ(late->Wait(40s), 0) << Output(*late);
  EXPECT_EQ(LastValue(*late, "done", "valid"), 3) << Output(*late);
  for (int index : {27, 28, 29})
    EXPECT_EQ(CountLines(*late, "sample index=" + D(index) + " prefix=state"), 1) << Output(*late);
  EXPECT_EQ(CountLines(*late, "sample index=29 prefix=live"), 0) << Output(*late);
  live->Signal(SIGTERM);
  state->Signal(SIGTERM);
}

}  // namespace
