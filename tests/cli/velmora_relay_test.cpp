// velmora relaying for real: ddsperf publishes its data stream in domain 0,
// another ddsperf subscribes in domain 1, and only velmora's dds rule joins
// the two.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "velmora_run.h"

namespace {

using namespace velmora_cli_test;
using velmora_test::Process;
using velmora_test::ProcessOptions;

// velmora with one dds rule for ddsperf's stream, domain 0 to domain 1.
ProcessOptions Velmora() {
  ProcessOptions options;
  options.argv = {VelmoraPath(), "-c", Fixture("one_dds_rule.yaml")};
  options.env_unset = {"VELMORA_CONFIG", "TAMORDDS_LOG_LEVEL"};
  return options;
}

ProcessOptions Ddsperf(std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {"ddsperf"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return options;
}

// ddsperf sub's per-second lines: "... size 1024 total N lost L delta ...",
// where N and L count from its start.
struct SubReport {
  long lines = 0;
  long total = 0;  // samples received, as of the last line
  long lost = 0;   // samples missing from the sequence, as of the last line
};

SubReport ReadSubReport(const std::string& output) {
  SubReport report;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" total ");
    long total = 0;
    long lost = 0;
    if (at == std::string::npos || std::sscanf(line.c_str() + at, " total %ld lost %ld", &total, &lost) != 2)
      continue;
    ++report.lines;
    report.total = total;
    report.lost = lost;
  }
  return report;
}

TEST(VelmoraRelay, DdsperfStreamArrivesWithoutLoss) {
  Process velmora(Velmora());
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();

  Process sub(Ddsperf({"-i", "1", "-D", "8", "sub"}));
  // Rate-limited so that the check is about what arrives, not about how
  // fast a loaded machine relays.
  Process pub(Ddsperf({"-i", "0", "-D", "12", "pub", "5kHz", "size", "1k"}));

  const std::optional<int> sub_status = sub.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(sub_status.has_value()) << "ddsperf sub did not end";
  const SubReport report = ReadSubReport(sub.Stdout());
  EXPECT_EQ(*sub_status, 0) << sub.Stdout() << sub.Stderr();
  EXPECT_GT(report.lines, 0) << "no data reached domain 1:\n" << sub.Stdout();
  EXPECT_GT(report.total, 0);
  EXPECT_EQ(report.lost, 0) << sub.Stdout();

  velmora.Signal(SIGTERM);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

TEST(VelmoraRelay, NothingCrossesWithoutVelmora) {
  // The same two ddsperf processes with no bridge between their domains:
  // the subscriber never reports data, so what the test above sees came
  // through velmora.
  Process sub(Ddsperf({"-i", "1", "-D", "4", "sub"}));
  Process pub(Ddsperf({"-i", "0", "-D", "6", "pub", "5kHz", "size", "1k"}));
  const std::optional<int> sub_status = sub.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(sub_status.has_value()) << "ddsperf sub did not end";
  EXPECT_EQ(ReadSubReport(sub.Stdout()).lines, 0) << sub.Stdout();
}

TEST(VelmoraRelay, SigtermUnderFullLoadStopsInOrder) {
  Process velmora(Velmora());
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();

  // Both run far longer than the test needs them; their destructors end them.
  Process sub(Ddsperf({"-i", "1", "-D", "120", "sub"}));
  Process pub(Ddsperf({"-i", "0", "-D", "120", "pub", "size", "1k"}));
  ASSERT_TRUE(sub.WaitForOutput(" total ", std::chrono::seconds(60), velmora_test::Stream::Stdout))
      << "no data reached domain 1:\n" << sub.Stdout();

  velmora.Signal(SIGTERM);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop while data kept arriving";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

}  // namespace
