// velmora relaying for real: ddsperf publishes its data stream in domain 0,
// another ddsperf subscribes in domain 1, and only velmora's dds rule joins
// the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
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

// True once velmora says its bridges stand.
bool Running(Process& velmora) {
  return velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr);
}

// True once ddsperf's sub reports data.
bool Receiving(Process& sub) {
  return sub.WaitForOutput(" total ", std::chrono::seconds(60), velmora_test::Stream::Stdout);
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
  ASSERT_TRUE(Running(velmora)) << velmora.Stderr();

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
  ASSERT_TRUE(Running(velmora)) << velmora.Stderr();

  // Both run far longer than the test needs them; their destructors end them.
  Process sub(Ddsperf({"-i", "1", "-D", "120", "sub"}));
  Process pub(Ddsperf({"-i", "0", "-D", "120", "pub", "size", "1k"}));
  ASSERT_TRUE(Receiving(sub))
      << "no data reached domain 1:\n" << sub.Stdout();

  velmora.Signal(SIGTERM);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop while data kept arriving";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
}

// A far reader that stops taking for a while (SIGSTOP on a process) or dies
// without a word (SIGKILL, noticed only when its lease ends): on the direct
// path the publisher waits and nothing is lost, and so it must be through
// velmora on a reliable path.
struct FarReaderFault {
  const char* name;
  int signal;        // sent to the first far subscriber
  int resume_after;  // seconds until SIGCONT, 0 for none
};

class VelmoraFarReaderFault : public ::testing::TestWithParam<FarReaderFault> {};

TEST_P(VelmoraFarReaderFault, ReliablePathLosesNothing) {
  const FarReaderFault& f = GetParam();
  Process velmora(Velmora());
  ASSERT_TRUE(Running(velmora)) << velmora.Stderr();
  // The faulty reader is started without a wrapper, so that the signal
  // reaches ddsperf itself.  The healthy one outlives the dead one's lease.
  Process faulty(Ddsperf({"-i", "1", "-D", "30", "sub"}));
  Process healthy(Ddsperf({"-i", "1", "-D", "24", "sub"}));
  Process pub(Ddsperf({"-i", "0", "-D", "20", "pub", "20kHz", "size", "1k"}));
  ASSERT_TRUE(Receiving(healthy))
      << "no data reached domain 1:\n" << healthy.Stdout();
  ASSERT_TRUE(Receiving(faulty));

  faulty.Signal(f.signal);
  if (f.resume_after > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(f.resume_after));
    faulty.Signal(SIGCONT);
  }
  const std::optional<int> healthy_status = healthy.Wait(std::chrono::seconds(90));
  ASSERT_TRUE(healthy_status.has_value()) << "ddsperf sub did not end";
  // ddsperf exits 1 and says "samples lost" when its sequence had gaps.
  EXPECT_EQ(*healthy_status, 0) << healthy.Stdout() << healthy.Stderr();
  EXPECT_EQ(ReadSubReport(healthy.Stdout()).lost, 0) << healthy.Stdout();
  if (f.resume_after > 0) {
    const std::optional<int> faulty_status = faulty.Wait(std::chrono::seconds(90));
    ASSERT_TRUE(faulty_status.has_value());
    EXPECT_EQ(*faulty_status, 0) << faulty.Stdout() << faulty.Stderr();
    EXPECT_EQ(ReadSubReport(faulty.Stdout()).lost, 0) << faulty.Stdout();
  }

  velmora.Signal(SIGTERM);
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "velmora did not stop";
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, VelmoraFarReaderFault,
                         ::testing::Values(FarReaderFault{"stopped_for_4s", SIGSTOP, 4},
                                           FarReaderFault{"killed", SIGKILL, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelmoraRelay, StopsWhileTheFarReaderIsStalled) {
  Process velmora(Velmora());
  ASSERT_TRUE(Running(velmora)) << velmora.Stderr();
  Process sub(Ddsperf({"-i", "1", "-D", "60", "sub"}));
  Process pub(Ddsperf({"-i", "0", "-D", "60", "pub", "size", "1k"}));
  ASSERT_TRUE(Receiving(sub))
      << "no data reached domain 1:\n" << sub.Stdout();
  sub.Signal(SIGSTOP);
  // Long enough for every relay write to be waiting for the stopped reader.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const auto asked = std::chrono::steady_clock::now();
  velmora.Signal(SIGTERM);
  // Far below the publisher's lease on velmora's reader; a relay that kept
  // retrying after the stop would never end.
  const std::optional<int> status = velmora.Wait(std::chrono::seconds(10));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  ASSERT_TRUE(status.has_value()) << "velmora did not stop while its far reader was stalled";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(StderrLines(velmora.Stderr()), (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
  std::printf("stopped %lld ms after SIGTERM with the far reader stalled\n", static_cast<long long>(took.count()));
  sub.Signal(SIGCONT);
}

// A far reader or writer whose QoS cannot match a rule's side is never
// served; velmora says so, once per pair: two reliable ddsperf subscribers
// against a best-effort destination, and a best-effort ddsperf publisher
// against a reliable source.
TEST(VelmoraRelay, FarEndpointsThatCannotMatchAreNamedOncePerPair) {
  velmora_test::TempDir dir;
  velmora_test::WriteFile(dir.Path() + "/rules.yaml",
                          "rules:\n"
                          "  - {type: dds, topic: DDSPerfRDataKS, data_type: KeyedSeq,\n"
                          "     src: {domain_id: 0, reliability: reliable}, dst: {domain_id: 1, reliability: besteffort}}\n"
                          "  - {type: dds, topic: DDSPerfUDataKS, data_type: KeyedSeq,\n"
                          "     src: {domain_id: 0, reliability: reliable}, dst: {domain_id: 1, reliability: reliable}}\n");
  ProcessOptions options = Velmora();
  options.argv = {VelmoraPath(), "-c", dir.Path() + "/rules.yaml"};
  Process velmora(options);
  ASSERT_TRUE(velmora.WaitForOutput("Press Ctrl + c", std::chrono::seconds(60), velmora_test::Stream::Stderr))
      << velmora.Stderr();

  const std::string reader_line =
      "WARN Incompatible QoS (RELIABILITY) on topic 'DDSPerfRDataKS' in domain 1: a remote reader asks for more than "
      "the local writer offers and gets nothing from it";
  const std::string writer_line =
      "WARN Incompatible QoS (RELIABILITY) on topic 'DDSPerfUDataKS' in domain 0: a remote writer offers less than "
      "the local reader asks for and nothing of it is read";
  auto count = [&](const std::string& wanted) {
    const std::vector<std::string> lines = StderrLines(velmora.Stderr());
    return std::count(lines.begin(), lines.end(), wanted);
  };
  {
    Process sub_one(Ddsperf({"-i", "1", "-D", "4", "sub"}));
    Process sub_two(Ddsperf({"-i", "1", "-D", "4", "sub"}));
    Process reliable_pub(Ddsperf({"-i", "0", "-D", "5", "pub", "1kHz", "size", "1k"}));
    Process best_effort_pub(Ddsperf({"-u", "-i", "0", "-D", "5", "pub", "1kHz", "size", "1k"}));
    EXPECT_TRUE(WaitUntil([&] { return count(reader_line) >= 2 && count(writer_line) >= 1; }, std::chrono::seconds(30)))
        << velmora.Stderr();
    // Cyclone reports a pair when it tries to match it, which it may do twice
    // when the far endpoint shows up just as velmora makes its own: at most
    // twice per pair.  Seconds of data later no line was added, and nothing
    // crossed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long readers_at_match = count(reader_line);
    const long writers_at_match = count(writer_line);
    for (Process* sub : {&sub_one, &sub_two}) {
      ASSERT_TRUE(sub->Wait(std::chrono::seconds(60)).has_value());
      EXPECT_EQ(ReadSubReport(sub->Stdout()).lines, 0) << sub->Stdout();
    }
    EXPECT_EQ(count(reader_line), readers_at_match) << velmora.Stderr();
    EXPECT_EQ(count(writer_line), writers_at_match) << velmora.Stderr();
    EXPECT_LE(readers_at_match, 4) << velmora.Stderr();
    EXPECT_LE(writers_at_match, 2) << velmora.Stderr();
  }
  velmora.Signal(SIGTERM);
  ASSERT_EQ(velmora.Wait(std::chrono::seconds(60)), 0);
  std::vector<std::string> lines = StderrLines(velmora.Stderr());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{USER_PATH_LINE, RUNNING_LINE, PRESS_LINE}));
  for (auto line = lines.begin() + 3; line != lines.end(); ++line)
    EXPECT_TRUE(*line == reader_line || *line == writer_line) << *line;
}

}  // namespace
