// velmora run with Cyclone DDS's Internal/GenerateKeyhash switched on, as a
// user's configuration may have it: every keyed sample velmora writes then
// carries a key hash, which Fast DDS readers take as the instance.  The hash
// must be the publisher's, so that a keep-last-1 reader keeps every instance.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "velmora_run.h"

namespace {

using namespace velmora_cli_test;
using velmora_test::BuildPath;
using velmora_test::Process;
using velmora_test::ProcessOptions;
using velmora_test::Stream;
using velmora_test::TempDir;
using velmora_test::WriteFile;

constexpr char kConfig[] = R"(<CycloneDDS xmlns="https://cdds.io/config">
  <Domain id="any">
    <General>
      <Interfaces><NetworkInterface name="lo"/></Interfaces>
      <AllowMulticast>false</AllowMulticast>
    </General>
    <Discovery>
      <ParticipantIndex>auto</ParticipantIndex>
      <MaxAutoParticipantIndex>100</MaxAutoParticipantIndex>
      <Peers><Peer address="127.0.0.1"/></Peers>
    </Discovery>
    <Internal><GenerateKeyhash>true</GenerateKeyhash></Internal>
  </Domain>
</CycloneDDS>
)";

constexpr char kRules[] = R"(rules:
  - type: dds
    topic: poses
    data_type: velmora_test::Keyed
    src:
      domain_id: 0
      reliability: reliable
    dst:
      domain_id: 1
      reliability: reliable
)";

std::unique_ptr<Process> Peer(const std::string& program, std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {BuildPath("tests/peers/" + program)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(options);
}

std::set<std::string> InstanceIds(const Process& sub) {
  std::set<std::string> ids;
  std::istringstream lines(sub.Stdout());
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" id=");
    if (line.rfind("sample ", 0) == 0 && at != std::string::npos)
      ids.insert(line.substr(at + 4, line.find(' ', at + 4) - at - 4));
  }
  return ids;
}

TEST(VelmoraKeyHashes, AFastddsReaderKeepsEveryInstanceOfACyclonePublisher) {
  TempDir dir;
  WriteFile(dir.Path() + "/cyclonedds.xml", kConfig);
  WriteFile(dir.Path() + "/rules.yaml", kRules);
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", dir.Path() + "/rules.yaml"};
  options.env_set = {{"CYCLONEDDS_URI", "file://" + dir.Path() + "/cyclonedds.xml"}};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  Process velmora(options);
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), Stream::Stderr)) << velmora.Stderr();

  // The publisher runs with the usual configuration: it sends key hashes
  // only because velmora's reader asks for them.
  auto pub = Peer("cyclone-peer", {"pub", "--domain", "0", "--topic", "poses", "--type", "keyed", "--keys", "20",
                                   "--count", "20", "--transient-local", "--depth", "1", "--wait-readers", "1",
                                   "--linger-ms", "30000", "--timeout", "60"});
  ASSERT_TRUE(pub->WaitForOutput("done wrote=20", std::chrono::seconds(40), Stream::Stdout)) << pub->Stdout();
  // Joins late: the whole history arrives at once, and a keep-last-1 reader
  // keeps one sample per instance it is told.
  auto sub = Peer("fastdds-peer", {"sub", "--domain", "1", "--topic", "poses", "--type", "keyed", "--count", "20",
                                   "--transient-local", "--depth", "1", "--linger-ms", "1000", "--timeout", "20"});
  const std::optional<int> sub_status = sub->Wait(std::chrono::seconds(40));
  EXPECT_EQ(sub_status, 0) << sub->Stdout() << sub->Stderr();
  EXPECT_EQ(InstanceIds(*sub).size(), 20u) << sub->Stdout();

  pub->Signal(SIGTERM);
  velmora.Signal(SIGTERM);
  EXPECT_EQ(velmora.Wait(std::chrono::seconds(60)), 0) << velmora.Stderr();
}

}  // namespace
