// Rules of one run that relay one topic between several domains: a sample
// reaches every domain its rules lead to, once, and never comes back to a
// domain it has been in, whether the rules form a chain, go both ways or
// close a cycle.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge.h"
#include "dds_manager.h"
#include "engine_peers.h"

using namespace engine_test;
using namespace velmora_test;

namespace {

constexpr int kCount = 1000;

struct RuleGraph {
  const char* name;
  std::vector<std::pair<int, int>> rules;  // src, dst
  int publisher_domain;
};

class RuleGraphs : public ::testing::TestWithParam<RuleGraph> {};

TEST_P(RuleGraphs, EveryDomainGetsEachSampleOnce) {
  const RuleGraph& g = GetParam();
  const std::string topic = std::string("graph_") + g.name;
  auto manager = DdsManager::Create();
  std::vector<std::shared_ptr<Bridge>> bridges;
  std::set<int> domains = {g.publisher_domain};
  for (const auto& [src, dst] : g.rules) {
    bridges.push_back(Bridge::Create(Rule(RuleKind::Dds, topic, kStringType, src, dst), manager));
    ASSERT_TRUE(bridges.back());
    domains.insert({src, dst});
  }
  EXPECT_EQ(manager->domains.size(), domains.size()) << "one participant per domain";

  // A sub in every domain, the publisher's included: it would hear anything
  // relayed back.  Each waits for the writers that serve it: the publisher
  // and the rules that write into its domain.
  std::vector<std::unique_ptr<Process>> subs;
  int publisher_readers = 0;
  for (int domain : domains) {
    subs.push_back(StartPeer("cyclone-peer", TopicArgs("sub", domain, topic,
                                                       {"--count", D(kCount), "--check-order", "--linger-ms", "1500"})));
    ASSERT_TRUE(subs.back()->WaitForOutput("ready", 20s, Stream::Stdout)) << Output(*subs.back());
  }
  for (const auto& [src, dst] : g.rules) publisher_readers += src == g.publisher_domain ? 1 : 0;
  publisher_readers += 1;  // the sub beside it
  auto pub = StartPeer("cyclone-peer", TopicArgs("pub", g.publisher_domain, topic,
                                                 {"--count", D(kCount), "--burst", "--size", "200", "--wait-readers",
                                                  D(publisher_readers), "--start-on-signal"}));
  ASSERT_TRUE(pub->WaitForOutput("waiting", 20s, Stream::Stdout)) << Output(*pub);
  size_t i = 0;
  for (int domain : domains) {
    int writers = domain == g.publisher_domain ? 1 : 0;
    for (const auto& rule : g.rules) writers += rule.second == domain ? 1 : 0;
    const std::string matched = writers == 1 ? "matched" : "match-count " + D(writers);
    ASSERT_TRUE(subs[i]->WaitForOutput(matched, 20s, Stream::Stdout)) << "domain " << domain << Output(*subs[i]);
    i++;
  }
  pub->Signal(SIGUSR1);

  i = 0;
  for (int domain : domains) {
    Process& sub = *subs[i++];
    ASSERT_EQ(sub.Wait(60s), 0) << "domain " << domain << Output(sub);
    EXPECT_EQ(LastValue(sub, "done", "valid"), kCount) << "domain " << domain;
    EXPECT_EQ(LastValue(sub, "done", "duplicates"), 0) << "domain " << domain;
  }
  EXPECT_EQ(pub->Wait(30s), 0) << Output(*pub);
}

INSTANTIATE_TEST_SUITE_P(Bridge, RuleGraphs,
                         ::testing::Values(RuleGraph{"BothWaysFromA", {{1, 2}, {2, 1}}, 1},
                                           RuleGraph{"BothWaysFromB", {{1, 2}, {2, 1}}, 2},
                                           RuleGraph{"Chain", {{1, 2}, {2, 3}}, 1},
                                           // Five hops inside the process, each sharing the first sample's bytes.
                                           RuleGraph{"LongChain", {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 1},
                                           RuleGraph{"Cycle", {{1, 2}, {2, 3}, {3, 1}}, 1},
                                           RuleGraph{"CycleFromItsMiddle", {{1, 2}, {2, 3}, {3, 1}}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
