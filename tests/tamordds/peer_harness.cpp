/*
 * Launches the peer programs from the build tree's tests/peers directory and coordinates a
 * subscriber and publisher through their stdout lines and one signal. StartPubSub starts the
 * subscriber, waits up to 20s for its "ready" line, then starts the publisher so it waits for
 * readers and for SIGUSR1. Ready checks both sides' lines, Go sends the signal, and CountLines and
 * LastValue scan captured stdout afterwards.
 */
#include "peer_harness.h"

#include <csignal>
#include <sstream>

namespace velmora_test {

std::unique_ptr<Process> StartPeer(const std::string& program, const std::vector<std::string>& args) {
  ProcessOptions options;
  options.argv.push_back(BuildPath("tests/peers/" + program));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return std::make_unique<Process>(options);
}

bool PubSub::Ready(int sub_matches, std::chrono::milliseconds timeout) {
  // With one expected match the subscriber's line is "matched"; with two it is "match-count 2".
  const std::string matched = sub_matches == 1 ? "matched" : "match-count " + std::to_string(sub_matches);
  return pub->WaitForOutput("waiting", timeout, Stream::Stdout) &&
         sub->WaitForOutput(matched, timeout, Stream::Stdout);
}

void PubSub::Go() { pub->Signal(SIGUSR1); }

std::optional<int> PubSub::SubResult(std::chrono::milliseconds timeout) { return sub->Wait(timeout); }

PubSub StartPubSub(const std::string& pub_program, const std::vector<std::string>& pub_args,
                   const std::string& sub_program, const std::vector<std::string>& sub_args, int pub_readers) {
  PubSub pair;
  pair.sub = StartPeer(sub_program, sub_args);
  pair.sub->WaitForOutput("ready", 20s, Stream::Stdout);
  std::vector<std::string> args = pub_args;
  // Appended after the caller's arguments.
  args.insert(args.end(), {"--wait-readers", std::to_string(pub_readers), "--start-on-signal"});
  pair.pub = StartPeer(pub_program, args);
  return pair;
}

int CountLines(const Process& process, const std::string& prefix) {
  std::istringstream lines(process.Stdout());
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) count++;
  return count;
}

long LastValue(const Process& process, const std::string& prefix, const std::string& key) {
  std::istringstream lines(process.Stdout());
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) last = line;
  const std::string needle = " " + key + "=";
  const auto at = last.find(needle);
  // With no line matching the prefix, last stays empty and the result is -1; for "done valid=40
  // damaged=0" and key "damaged" it returns 0.
  if (at == std::string::npos) return -1;
  return std::strtol(last.c_str() + at + needle.size(), nullptr, 10);
}

}  // namespace velmora_test
