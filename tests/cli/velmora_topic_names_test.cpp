// Topic names through velmora.  Cyclone DDS 0.10, under the layer, takes
// ASCII letters, digits, '_' and '/' (no digit first, nothing starting with
// "DCPS"); such names relay from a Fast DDS publisher to a Cyclone DDS
// subscriber.  Other names are valid DDS names that Fast DDS peers use on
// the wire, but Cyclone refuses the topic: the rule's bridge fails, status 2,
// with a line naming the topic and why.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "peer_harness.h"
#include "process.h"
#include "velmora_run.h"

namespace {

using namespace velmora_cli_test;
using velmora_test::Process;
using velmora_test::ProcessOptions;
using velmora_test::PubSub;
using velmora_test::StartPubSub;
using velmora_test::TempDir;

const char STRING_TYPE[] = "std_msgs::msg::dds_::String_";

std::string RuleFile(const std::string& topic) {
  return "rules:\n  - type: dds\n    topic: \"" + topic + "\"\n    data_type: " + STRING_TYPE +
         "\n    src: {domain_id: 0, reliability: reliable}\n    dst: {domain_id: 1, reliability: reliable}\n";
}

std::unique_ptr<Process> StartVelmora(const TempDir& dir, const std::string& topic) {
  velmora_test::WriteFile(dir.Path() + "/rules.yaml", RuleFile(topic));
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", dir.Path() + "/rules.yaml"};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  return std::make_unique<Process>(options);
}

std::vector<std::string> PeerArgs(const std::string& subcommand, int domain, const std::string& topic,
                                  std::vector<std::string> more) {
  std::vector<std::string> args = {subcommand, "--domain", std::to_string(domain), "--topic", topic,
                                   "--type",   "string",   "--timeout",           "30"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A test name for each name: characters other than letters and digits as
// their hexadecimal code.
std::string TestName(const std::string& topic) {
  static const char HEX[] = "0123456789abcdef";
  std::string name;
  for (const unsigned char c : topic) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      name += HEX[c >> 4];
      name += HEX[c & 0xF];
    }
  }
  return name;
}

class AcceptedName : public ::testing::TestWithParam<std::string> {};

TEST_P(AcceptedName, RelaysFromFastDdsToCycloneDds) {
  const std::string& topic = GetParam();
  TempDir dir;
  const std::unique_ptr<Process> velmora = StartVelmora(dir, topic);
  ASSERT_TRUE(velmora->WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora->Stderr();
  // A Cyclone reader gets in step with a Fast DDS writer at its first
  // heartbeat: the pub pauses before writing.
  PubSub peers = StartPubSub("fastdds-peer", PeerArgs("pub", 0, topic, {"--count", "10", "--settle-ms", "300"}),
                             "cyclone-peer", PeerArgs("sub", 1, topic, {"--count", "10", "--check-order"}));
  ASSERT_TRUE(peers.Ready()) << peers.pub->Stdout() << peers.pub->Stderr() << peers.sub->Stdout()
                             << peers.sub->Stderr();
  peers.Go();
  EXPECT_EQ(peers.SubResult(), 0) << peers.sub->Stdout() << peers.sub->Stderr();
  velmora->Signal(SIGTERM);
  EXPECT_EQ(velmora->Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(StderrLines(velmora->Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedName,
                         ::testing::Values("Sensor_Data9", "/robot1/cmd_vel", "_private/x_Y", "DCP_S"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestName(info.param); });

class RefusedName : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedName, FastDdsPeersUseItVelmoraSaysWhyItCannot) {
  const std::string& topic = GetParam();
  // The name is fine on the wire: two Fast DDS peers talk over it.
  PubSub direct = StartPubSub("fastdds-peer", PeerArgs("pub", 2, topic, {"--count", "5"}), "fastdds-peer",
                              PeerArgs("sub", 2, topic, {"--count", "5"}));
  ASSERT_TRUE(direct.Ready()) << direct.pub->Stderr() << direct.sub->Stderr();
  direct.Go();
  EXPECT_EQ(direct.SubResult(), 0) << direct.sub->Stdout() << direct.sub->Stderr();

  TempDir dir;
  const std::unique_ptr<Process> velmora = StartVelmora(dir, topic);
  EXPECT_EQ(velmora->Wait(std::chrono::seconds(60)), 2);
  const std::string reason = topic.rfind("DCPS", 0) == 0
                                 ? "names starting with DCPS are reserved for built-in topics"
                                 : "Cyclone DDS 0.10 takes only ASCII letters, digits, '_' and '/' in a topic name, "
                                   "and no digit first";
  EXPECT_EQ(StderrLines(velmora->Stderr()),
            (std::vector<std::string>{
                USER_PATH_LINE,
                "ERROR Cannot create topic '" + topic + "' (type '" + STRING_TYPE +
                    "') in domain 0: Cyclone DDS refused it (Bad Parameter): " + reason,
                "ERROR Failed to initialize Velmora; cannot create a bridge instance",
                "ERROR Rule 1 of 1 has no bridge: dds, topic '" + topic + "', type '" + STRING_TYPE +
                    "', src domain 0 -> dst domain 1"}));
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         ::testing::Values("sensor-data", "sensor.data", "sensor data", "9lives", "température",
                                           "DCPSMine"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return TestName(info.param); });

}  // namespace
