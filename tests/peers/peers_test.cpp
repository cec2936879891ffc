// The peer programs on their own, without a bridge: what each side writes
// arrives complete and in order at the other, across Cyclone DDS and Fast
// DDS, and the service and action peers complete their exchanges.  Tests
// of the bridge rely on these programs telling the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace velmora_test {
namespace {

using std::chrono::seconds;

constexpr auto kBound = seconds(60);  // only bounds waits; the peers have their own timeouts

std::string Peer(const std::string& name) { return BuildPath("tests/peers/" + name); }

Process Start(const std::string& program, std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {Peer(program)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return Process(std::move(options));
}

std::string Describe(const Process& process) {
  return "stdout:\n" + process.Stdout() + "\nstderr:\n" + process.Stderr();
}

// The indices of the "sample index=N ..." lines, in the order printed.
std::vector<long> SampleIndices(const std::string& output) {
  static const std::regex line(R"(^sample index=(\d+) )");
  std::vector<long> indices;
  std::istringstream in(output);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch match;
    if (std::regex_search(text, match, line)) indices.push_back(std::stol(match[1]));
  }
  return indices;
}

struct TopicCase {
  const char* name;
  const char* publisher;
  const char* subscriber;
  const char* type;
  const char* reliability;
  int count;
  int size;  // padded text size, 0 for the bare "<prefix> <index>"
  // Both sides transient-local.  A volatile Cyclone reader starts after the
  // last sample of the first heartbeat it sees; a loaded Fast DDS writer has
  // been seen to announce a large first sample in a heartbeat before the
  // sample itself went out, and the reader then skipped it.  A
  // transient-local reader asks for everything from the first sample on.
  bool transient_local = false;
};

std::ostream& operator<<(std::ostream& out, const TopicCase& c) { return out << c.name; }

class TopicPeers : public ::testing::TestWithParam<TopicCase> {};

TEST_P(TopicPeers, DeliverEverySampleOnceAndInOrder) {
  const TopicCase& c = GetParam();
  const std::string domain = "11";
  const std::string count = std::to_string(c.count);
  std::vector<std::string> sub_args = {"sub", "--domain", domain, "--topic", "rt/chatter", "--type",
                                       c.type, "--count", count, "--reliability", c.reliability,
                                       "--check-order", "--show-qos", "--linger-ms", "500",
                                       "--timeout", "30"};
  std::vector<std::string> pub_args = {"pub", "--domain", domain, "--topic", "rt/chatter", "--type", c.type,
                                       "--count", count, "--reliability", c.reliability, "--wait-readers", "1",
                                       "--size", std::to_string(c.size), "--keys", "3", "--start-on-signal",
                                       "--settle-ms", "300", "--show-qos", "--timeout", "30"};
  if (c.transient_local) {
    sub_args.push_back("--transient-local");
    pub_args.push_back("--transient-local");
  }
  Process sub = Start(c.subscriber, sub_args);
  ASSERT_TRUE(sub.WaitForOutput("ready", kBound)) << Describe(sub);
  Process pub = Start(c.publisher, pub_args);
  // Write only once the reader has matched the writer too: a reader learns of a
  // writer independently, and what comes before is not for it.  The pause
  // after the signal lets a Cyclone reader get in step with a Fast DDS writer
  // through its first heartbeat.
  ASSERT_TRUE(pub.WaitForOutput("waiting", kBound)) << Describe(pub);
  ASSERT_TRUE(sub.WaitForOutput("matched", kBound)) << Describe(sub);
  pub.Signal(SIGUSR1);
  EXPECT_EQ(pub.Wait(kBound), 0) << Describe(pub);
  ASSERT_EQ(sub.Wait(kBound), 0) << Describe(sub);

  std::vector<long> expected(c.count);
  for (int i = 0; i < c.count; ++i) expected[i] = i;
  std::vector<long> received = SampleIndices(sub.Stdout());
  if (std::string(c.type) == "keyed") {
    // A reader hands out samples grouped by instance; only the set must match.
    std::sort(received.begin(), received.end());
  }
  EXPECT_EQ(received, expected) << Describe(sub);
  if (c.size > 0) {
    EXPECT_NE(sub.Stdout().find("size=" + std::to_string(c.size)), std::string::npos)
        << Describe(sub);
  }
  // Each side saw the other's reliability as it was asked for.
  const std::string qos = std::string("reliability=") + c.reliability;
  EXPECT_NE(pub.Stdout().find("matched-reader " + qos), std::string::npos) << Describe(pub);
  EXPECT_NE(sub.Stdout().find("matched-writer " + qos), std::string::npos) << Describe(sub);
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, TopicPeers,
    ::testing::Values(
        TopicCase{"CycloneToCycloneString", "cyclone-peer", "cyclone-peer", "string", "reliable", 50, 0},
        TopicCase{"CycloneToCycloneKeyedLarge", "cyclone-peer", "cyclone-peer", "keyed", "reliable", 30, 150000},
        TopicCase{"CycloneToCycloneBestEffort", "cyclone-peer", "cyclone-peer", "string", "best-effort", 20, 0},
        TopicCase{"FastDdsToCycloneString", "fastdds-peer", "cyclone-peer", "string", "reliable", 50, 0},
        TopicCase{"FastDdsToCycloneKeyedLarge", "fastdds-peer", "cyclone-peer", "keyed", "reliable", 30, 150000,
                  true},
        TopicCase{"CycloneToFastDdsString", "cyclone-peer", "fastdds-peer", "string", "reliable", 50, 0},
        TopicCase{"CycloneToFastDdsKeyedLarge", "cyclone-peer", "fastdds-peer", "keyed", "reliable", 30, 150000},
        TopicCase{"CycloneToFastDdsBestEffort", "cyclone-peer", "fastdds-peer", "string", "best-effort", 20, 0}),
    [](const ::testing::TestParamInfo<TopicCase>& info) { return std::string(info.param.name); });

// The subscriber must notice a real duplicate: two publishers that write the
// same texts give every index twice.
TEST(TopicPeerChecks, SubscriberReportsDuplicates) {
  Process sub = Start("cyclone-peer", {"sub", "--domain", "12", "--topic", "twice", "--count", "10",
                                       "--check-order", "--linger-ms", "500", "--timeout", "30"});
  ASSERT_TRUE(sub.WaitForOutput("ready", kBound));
  std::vector<std::string> args = {"pub", "--domain", "12", "--topic", "twice", "--count", "5",
                                   "--wait-readers", "1", "--text", "same", "--start-on-signal",
                                   "--settle-ms", "300", "--timeout", "30"};
  Process first = Start("cyclone-peer", args);
  Process second = Start("fastdds-peer", args);
  ASSERT_TRUE(first.WaitForOutput("waiting", kBound)) << Describe(first);
  ASSERT_TRUE(second.WaitForOutput("waiting", kBound)) << Describe(second);
  ASSERT_TRUE(sub.WaitForOutput("match-count 2", kBound)) << Describe(sub);
  first.Signal(SIGUSR1);
  second.Signal(SIGUSR1);
  EXPECT_EQ(first.Wait(kBound), 0) << Describe(first);
  EXPECT_EQ(second.Wait(kBound), 0) << Describe(second);
  EXPECT_EQ(sub.Wait(kBound), 1) << Describe(sub);
  EXPECT_NE(sub.Stdout().find("duplicate index="), std::string::npos) << Describe(sub);
  EXPECT_NE(sub.Stderr().find("5 duplicates"), std::string::npos) << Describe(sub);
}

TEST(TopicPeerChecks, SubscriberSeesDisposeAndUnregisterWhenAsked) {
  Process sub = Start("cyclone-peer", {"sub", "--domain", "13", "--topic", "inst", "--type", "keyed",
                                       "--count", "8", "--count-invalid", "--timeout", "30"});
  ASSERT_TRUE(sub.WaitForOutput("ready", kBound));
  Process pub = Start("cyclone-peer",
                      {"pub", "--domain", "13", "--topic", "inst", "--type", "keyed", "--count", "6",
                       "--keys", "3", "--dispose", "1", "--unregister", "2", "--wait-readers", "1",
                       "--dispose-after-ms", "500", "--start-on-signal", "--linger-ms", "5000",
                       "--timeout", "30"});
  ASSERT_TRUE(pub.WaitForOutput("waiting", kBound)) << Describe(pub);
  ASSERT_TRUE(sub.WaitForOutput("matched", kBound)) << Describe(sub);
  pub.Signal(SIGUSR1);
  ASSERT_TRUE(sub.WaitForOutput("done valid=6 invalid=2", kBound)) << Describe(sub);
  EXPECT_EQ(sub.Wait(kBound), 0) << Describe(sub);
  EXPECT_NE(sub.Stdout().find("invalid id=1 state=disposed"), std::string::npos) << Describe(sub);
  // Cyclone disposes an instance when its writer unregisters it.
  EXPECT_NE(sub.Stdout().find("invalid id=2 state="), std::string::npos) << Describe(sub);
  EXPECT_NE(pub.Stdout().find("unregistered id=2"), std::string::npos) << Describe(pub);
}

TEST(TopicPeerChecks, SubscriberFailsWhenNothingArrives) {
  for (const char* program : {"cyclone-peer", "fastdds-peer"}) {
    Process sub = Start(program, {"sub", "--domain", "14", "--topic", "silence", "--count", "1",
                                  "--timeout", "1"});
    EXPECT_EQ(sub.Wait(kBound), 1) << program << "\n" << Describe(sub);
    EXPECT_NE(sub.Stderr().find("error: timeout: 0 valid"), std::string::npos) << Describe(sub);
  }
}

TEST(TopicPeerChecks, PublisherFailsWhenNoReaderMatches) {
  for (const char* program : {"cyclone-peer", "fastdds-peer"}) {
    Process pub = Start(program, {"pub", "--domain", "14", "--topic", "nobody", "--wait-readers",
                                  "1", "--timeout", "1"});
    EXPECT_EQ(pub.Wait(kBound), 1) << program << "\n" << Describe(pub);
    EXPECT_NE(pub.Stderr().find("0 of 1 readers matched"), std::string::npos) << Describe(pub);
    EXPECT_EQ(pub.Stdout().find("wrote"), std::string::npos) << Describe(pub);
  }
}

TEST(TopicPeerChecks, BadCommandLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"cyclone-peer"},
      {"cyclone-peer", "nonsense"},
      {"cyclone-peer", "pub", "--topic", "t"},
      {"cyclone-peer", "sub", "--domain", "1", "--topic", "t", "--count", "ten"},
      {"cyclone-peer", "pub", "--domain", "1", "--topic", "t", "--dispose", "1"},
      {"cyclone-peer", "sub", "--domain", "1", "--topic", "t", "--reliability", "sometimes"},
      {"cyclone-peer", "sub", "--domain", "1", "--topic", "t", "--type", "float"},
      {"cyclone-peer", "add-client", "--domain", "1"},
      {"cyclone-peer", "fib-client", "--domain", "1", "--action", "/f", "--order", "47"},
      {"cyclone-peer", "fib-server", "--domain", "1"},
      {"cyclone-peer", "pub", "--domain", "1", "--topic", "t", "--text", "two words"},
      {"fastdds-peer", "pub", "--domain", "1", "--topic", "t", "--bogus"},
      {"fastdds-peer", "sub", "--domain", "1"},
  };
  for (const auto& args : cases) {
    Process process = Start(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(process.Wait(kBound), 2) << joined << "\n" << Describe(process);
    EXPECT_FALSE(process.Stderr().empty()) << joined;
  }
}

// Without the loopback configuration Cyclone would take an external
// interface and multicast; the peer refuses rather than leak test traffic.
TEST(TopicPeerChecks, CyclonePeerRefusesToRunWithoutItsNetworkConfiguration) {
  ProcessOptions options;
  options.argv = {Peer("cyclone-peer"), "sub", "--domain", "14", "--topic", "t", "--timeout", "1"};
  options.env_unset = {"CYCLONEDDS_URI"};
  Process sub(options);
  EXPECT_EQ(sub.Wait(kBound), 2) << Describe(sub);
  EXPECT_NE(sub.Stderr().find("CYCLONEDDS_URI is not set"), std::string::npos) << Describe(sub);
  EXPECT_EQ(sub.Stdout().find("ready"), std::string::npos) << Describe(sub);
}

TEST(ServicePeers, ClientGetsTheSumOfEveryRequest) {
  for (const char* mode : {"--resend-ms", "--burst"}) {
    Process server = Start("cyclone-peer", {"add-server", "--domain", "15", "--service",
                                            "/add_two_ints", "--count", "20", "--timeout", "30"});
    ASSERT_TRUE(server.WaitForOutput("ready", kBound));
    std::vector<std::string> args = {"add-client", "--domain", "15", "--service", "/add_two_ints",
                                     "--count", "20", "--timeout", "30"};
    args.push_back(mode);
    if (std::string(mode) == "--resend-ms") args.push_back("0");
    Process client = Start("cyclone-peer", args);
    EXPECT_EQ(client.Wait(kBound), 0) << Describe(client);
    EXPECT_EQ(server.Wait(kBound), 0) << Describe(server);
    // Request i asks for i + (1000 i + 7).
    for (int i = 1; i <= 20; ++i) {
      const std::string reply =
          "reply seq=" + std::to_string(i) + " sum=" + std::to_string(i + 1000 * i + 7) + "\n";
      EXPECT_NE(client.Stdout().find(reply), std::string::npos) << mode << " " << reply;
    }
    EXPECT_NE(client.Stdout().find("done replies=20 wrong=0"), std::string::npos) << Describe(client);
  }
}

// Replies go to every client of a service; each must keep only its own.
TEST(ServicePeers, TwoClientsOfOneServerKeepTheirOwnReplies) {
  Process server = Start("cyclone-peer", {"add-server", "--domain", "16", "--service", "/sum",
                                          "--count", "20", "--timeout", "30"});
  ASSERT_TRUE(server.WaitForOutput("ready", kBound));
  std::vector<std::string> args = {"add-client", "--domain", "16", "--service", "/sum",
                                   "--count", "10", "--burst", "--timeout", "30"};
  Process first = Start("cyclone-peer", args);
  Process second = Start("cyclone-peer", args);
  EXPECT_EQ(first.Wait(kBound), 0) << Describe(first);
  EXPECT_EQ(second.Wait(kBound), 0) << Describe(second);
  EXPECT_EQ(server.Wait(kBound), 0) << Describe(server);
  for (const Process* client : {&first, &second}) {
    EXPECT_NE(client->Stdout().find("done replies=10 wrong=0 duplicates=0"), std::string::npos)
        << Describe(*client);
  }
  std::set<std::string> guids;
  static const std::regex guid(R"(request guid=([0-9a-f]{16}) )");
  const std::string out = server.Stdout();
  for (std::sregex_iterator it(out.begin(), out.end(), guid), end; it != end; ++it) {
    guids.insert((*it)[1]);
  }
  EXPECT_EQ(guids.size(), 2u) << out;
}

TEST(ActionPeers, GoalSucceedsAndASecondGoalIsCancelled) {
  Process server = Start("cyclone-peer", {"fib-server", "--domain", "17", "--action", "/fibonacci",
                                          "--count", "2", "--step-ms", "100", "--timeout", "40"});
  ASSERT_TRUE(server.WaitForOutput("ready", kBound));
  Process client = Start("cyclone-peer", {"fib-client", "--domain", "17", "--action", "/fibonacci",
                                          "--order", "7", "--cancel-order", "40", "--timeout", "40"});
  ASSERT_EQ(client.Wait(kBound), 0) << Describe(client);
  EXPECT_EQ(server.Wait(kBound), 0) << Describe(server);
  const std::string out = client.Stdout();
  for (const char* line : {"accepted goal=1", "feedback goal=1 length=3", "status goal=1 executing",
                           "status goal=1 succeeded", "result goal=1 status=succeeded length=8",
                           "accepted goal=2", "canceling goal=2 return_code=0 canceling=1",
                           "status goal=2 canceled", "done"}) {
    EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
  }
  EXPECT_NE(out.find("result goal=2 status=canceled length="), std::string::npos) << out;
  // The cancelled goal stopped long before its 40 steps.
  EXPECT_EQ(server.Stdout().find("length=41"), std::string::npos) << server.Stdout();
  EXPECT_NE(server.Stdout().find("done goals=2"), std::string::npos) << Describe(server);
}

// ddsperf's own data stream works in a test's namespace with the loopback
// configuration; bridge tests read its "lost" counter.
TEST(Ddsperf, SubscriberCountsTheStreamWithoutLoss) {
  ProcessOptions pub_options;
  pub_options.argv = {"ddsperf", "-i", "18", "pub", "size", "1k"};
  Process pub(pub_options);
  ProcessOptions sub_options;
  sub_options.argv = {"ddsperf", "-i", "18", "-D", "3", "sub"};
  Process sub(sub_options);
  ASSERT_EQ(sub.Wait(kBound), 0) << Describe(sub);
  pub.Signal(SIGTERM);
  pub.Wait(kBound);
  static const std::regex line(R"(size 1024 total (\d+) lost (\d+) delta)");
  std::smatch match;
  const std::string out = sub.Stdout();
  long total = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    total = std::stol((*it)[1]);
    EXPECT_EQ((*it)[2], "0") << it->str();
  }
  EXPECT_GT(total, 0) << out;
}

}  // namespace
}  // namespace velmora_test
