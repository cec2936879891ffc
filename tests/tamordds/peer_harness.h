// Running the test peers (tests/peers) on either side of a relay: starting
// them, waiting for their lines, and reading their results.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace velmora_test {

using namespace std::chrono_literals;

// A peer program of tests/peers ("cyclone-peer" or "fastdds-peer") with its
// arguments, e.g. StartPeer("cyclone-peer", {"sub", "--domain", "3", ...}).
std::unique_ptr<Process> StartPeer(const std::string& program, const std::vector<std::string>& args);

// A subscriber that is ready, and a publisher that waits for SIGUSR1 once it
// sees its readers; Go() sends the signal once the subscriber matched too.
// The relay under test must already stand between them.
struct PubSub {
  std::unique_ptr<Process> sub;
  std::unique_ptr<Process> pub;
  // The far subscriber matched `sub_matches` writers and the publisher waits.
  bool Ready(int sub_matches = 1, std::chrono::milliseconds timeout = 20s);
  void Go();
  // The subscriber's exit status once it has its samples (nullopt on timeout).
  std::optional<int> SubResult(std::chrono::milliseconds timeout = 60s);
};

// The publisher writes once `pub_readers` readers matched it.
PubSub StartPubSub(const std::string& pub_program, const std::vector<std::string>& pub_args,
                   const std::string& sub_program, const std::vector<std::string>& sub_args, int pub_readers = 1);

// Number of stdout lines of a process that start with `prefix`.
int CountLines(const Process& process, const std::string& prefix);

// The values of "key=value" in the last stdout line starting with `prefix`
// (e.g. LastValue(sub, "done", "valid")), or -1 when absent.
long LastValue(const Process& process, const std::string& prefix, const std::string& key);

}  // namespace velmora_test
