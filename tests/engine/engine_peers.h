// Shared by the engine's tests: rules built in code, and the peer command
// lines that the tests put on either side of a bridge.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "make_rule.h"
#include "config.h"
#include "peer_harness.h"

namespace engine_test {

using namespace std::chrono_literals;

// The keyless and the keyed type of the test peers, by their DDS names.
inline const std::string kStringType = "std_msgs::msg::dds_::String_";
inline const std::string kKeyedType = "velmora_test::Keyed";

inline std::string D(int domain) { return std::to_string(domain); }

inline RuleDescription Rule(RuleKind kind, const std::string& topic, const std::string& data_type, int src, int dst,
                            bool src_reliable = true, bool dst_reliable = true) {
  return velmora_test::MakeRule(kind, topic, data_type, src, src_reliable, dst, dst_reliable);
}

// Arguments for a pub or sub of the test peers: the required ones first.
inline std::vector<std::string> TopicArgs(const std::string& subcommand, int domain, const std::string& topic,
                                          std::vector<std::string> more = {}) {
  std::vector<std::string> args = {subcommand, "--domain", D(domain), "--topic", topic};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Polls `done` every 20 ms until it holds or the timeout passes.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Everything a peer printed, for failure messages.
inline std::string Output(const velmora_test::Process& peer) {
  return "--- stdout:\n" + peer.Stdout() + "--- stderr:\n" + peer.Stderr();
}

}  // namespace engine_test
