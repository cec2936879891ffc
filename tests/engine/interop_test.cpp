// A bridge between two vendors' peers: Fast DDS on one side, Cyclone DDS on
// the other, for the keyless and the keyed type; and what becomes of the
// out-of-band request identities of ROS 2's Fast DDS middleware.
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

// ROS 2's Fast DDS middleware pairs a reply with its request through sample
// identities that travel beside the payload: the request's own writer GUID
// and sequence number, and the related-sample identity (inline QoS) that
// names the request a reply answers.  A raw relay writes the bytes anew, so
// on the far side the sample comes from the bridge's writer and carries no
// related identity: such requests and replies cannot be paired through it.
// (The Cyclone-style peers carry the request id in the payload, which is why
// their services work through the bridge.)
std::unique_ptr<Process> RequestIdPeer(std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {BuildPath("tests/engine/fastdds-request-id")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(options);
}

// The values of `key=` on every stdout line that starts with `prefix`.
std::vector<std::string> Values(const Process& peer, const std::string& prefix, const std::string& key) {
  std::vector<std::string> values;
  std::istringstream lines(peer.Stdout());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) continue;
    const auto start = at + key.size() + 2;
    values.push_back(line.substr(start, line.find(' ', start) - start));
  }
  return values;
}

TEST(FastddsRequestIds, OutOfBandIdentitiesDoNotCrossTheBridge) {
  constexpr int kDomainA = 9;
  constexpr int kDomainB = 10;
  auto manager = DdsManager::Create();
  auto bridge = Bridge::Create(Rule(RuleKind::Dds, "request_ids", kStringType, kDomainA, kDomainB), manager);
  ASSERT_TRUE(bridge);

  auto near = RequestIdPeer({"read", "--domain", D(kDomainA), "--topic", "request_ids", "--count", "5"});
  auto far = RequestIdPeer({"read", "--domain", D(kDomainB), "--topic", "request_ids", "--count", "5"});
  ASSERT_TRUE(far->WaitForOutput("matched", 20s, Stream::Stdout)) << Output(*far);
  auto writer = RequestIdPeer(
      {"write", "--domain", D(kDomainA), "--topic", "request_ids", "--count", "5", "--wait-readers", "2"});
  ASSERT_EQ(writer->Wait(40s), 0) << Output(*writer);
  ASSERT_EQ(near->Wait(20s), 0) << Output(*near);
  ASSERT_EQ(far->Wait(20s), 0) << Output(*far);

  const std::vector<std::string> writer_guid = Values(*writer, "writer", "guid");
  const std::vector<std::string> sent = Values(*writer, "sent", "related");
  ASSERT_EQ(writer_guid.size(), 1u) << Output(*writer);
  ASSERT_EQ(sent.size(), 5u) << Output(*writer);
  // Directly, both identities arrive.
  EXPECT_EQ(Values(*near, "received", "related"), sent) << Output(*near);
  EXPECT_EQ(Values(*near, "received", "seq"), (std::vector<std::string>{"1000", "1001", "1002", "1003", "1004"}));
  for (const std::string& guid : Values(*near, "received", "writer")) EXPECT_EQ(guid, writer_guid[0]);
  // Through the bridge, all five samples arrive without them.
  EXPECT_EQ(Values(*far, "received", "related"), std::vector<std::string>(5, "none")) << Output(*far);
  const std::vector<std::string> far_writers = Values(*far, "received", "writer");
  ASSERT_EQ(far_writers.size(), 5u);
  EXPECT_EQ(std::set<std::string>(far_writers.begin(), far_writers.end()).size(), 1u);
  EXPECT_NE(far_writers[0], writer_guid[0]) << "the far side sees the bridge's writer";
}

}  // namespace
