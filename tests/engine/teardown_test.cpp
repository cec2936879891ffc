// Bridges and managers made and destroyed again and again while peers
// publish as fast as they can: the relay's notifications race the
// destruction of its readers, writers and participants.  Built with the
// sanitizers this shows races, use after free and leaks; here it shows
// that nothing crashes or hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

constexpr int kDomainA = 1;
constexpr int kDomainB = 2;
constexpr int kRounds = 30;

// Ends the process when a step does not finish in time: a deadlock would
// otherwise only show as the test runner's timeout, without saying where.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Arm(const std::string& step, std::chrono::seconds limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
    changed_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!armed_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                 std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "hang: %s did not finish in time\n", step_.c_str());
        std::abort();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string step_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The last "total N" of ddsperf sub's per-second lines: samples received.
long DdsperfTotal(const std::string& output) {
  long total = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" total ");
    if (at != std::string::npos) total = std::strtol(line.c_str() + at + 7, nullptr, 10);
  }
  return total;
}

std::unique_ptr<Process> Ddsperf(std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {"ddsperf"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(options);
}

TEST(Teardown, BridgesAndManagersGoWhileSamplesPourIn) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> lifetime_ms(0, 400);

  // Keyed samples at full speed, and keyless ones at a steady rate, both
  // with a reader behind the bridge so that the relay writes for real.
  auto far_ddsperf = Ddsperf({"-i", D(kDomainB), "-D", "240", "sub"});
  auto far_sub = StartPeer("cyclone-peer", TopicArgs("sub", kDomainB, "rt/load", {"--count", "1000000", "--timeout", "240"}));
  auto ddsperf = Ddsperf({"-i", D(kDomainA), "-D", "240", "pub", "size", "1k"});
  auto pub = StartPeer("cyclone-peer", TopicArgs("pub", kDomainA, "rt/load",
                                                 {"--count", "1000000", "--interval-ms", "1", "--timeout", "240"}));
  ASSERT_TRUE(pub->WaitForOutput("ready", 20s, Stream::Stdout)) << Output(*pub);

  Watchdog watchdog;
  for (int round = 0; round < kRounds; round++) {
    const std::string name = "round " + std::to_string(round);
    watchdog.Arm(name + ": setting up", 60s);
    auto manager = DdsManager::Create();
    std::vector<std::shared_ptr<Bridge>> bridges = {
        Bridge::Create(Rule(RuleKind::Dds, "DDSPerfRDataKS", "KeyedSeq", kDomainA, kDomainB), manager),
        Bridge::Create(Rule(RuleKind::RosMsg, "/load", "std_msgs/msg/String", kDomainA, kDomainB), manager),
    };
    ASSERT_TRUE(bridges[0] && bridges[1]) << name;
    watchdog.Disarm();

    std::this_thread::sleep_for(std::chrono::milliseconds(lifetime_ms(random)));

    // Bridges go in either order, then the manager with the participants.
    watchdog.Arm(name + ": tearing down", 60s);
    if (random() % 2) std::swap(bridges[0], bridges[1]);
    bridges[0].reset();
    bridges[1].reset();
    manager.reset();
    watchdog.Disarm();
  }

  // The rounds relayed for real: both readers behind the bridge got data.
  ASSERT_EQ(pub->Wait(0ms), std::nullopt) << "the publisher kept publishing\n" << Output(*pub);
  ASSERT_EQ(ddsperf->Wait(0ms), std::nullopt) << ddsperf->Stderr();
  far_ddsperf->Signal(SIGTERM);
  far_ddsperf->Wait(10s);
  const long keyed = DdsperfTotal(far_ddsperf->Stdout());
  const int keyless = CountLines(*far_sub, "sample index=");
  std::printf("relayed over %d rounds: %ld keyed, %d keyless samples\n", kRounds, keyed, keyless);
  EXPECT_GT(keyed, 0) << far_ddsperf->Stdout() << far_ddsperf->Stderr();
  EXPECT_GT(keyless, 0) << Output(*far_sub);
  EXPECT_EQ(CountLines(*far_sub, "corrupt"), 0);
  EXPECT_EQ(CountLines(*far_sub, "malformed"), 0);
}

}  // namespace
