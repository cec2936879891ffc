// A bridge carries out one rule: it joins the rule's two domains and relays
// everything the rule's kind needs until it is released.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "config.h"

class DdsChannel;
class DdsManager;

// Logs, as an error, which rule got no bridge from Bridge::Create: its place
// in the list being run (from 1, of count), kind, names and domains.  Why it
// failed was logged by the DDS library as it happened.
void LogRuleWithoutBridge(std::size_t index, std::size_t count, const RuleDescription& rule);

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) = 0;

  // A relaying bridge for the rule, or empty when the kind is not 0..3 or a
  // domain cannot be set up.  Every bridge must be released before its manager.
  static std::shared_ptr<Bridge> Create(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager);

 protected:
  // One channel of a kind: which side it reads on (the other side is written)
  // and the DDS topic and type names it relays.
  struct ChannelRoute {
    bool reads_src;
    std::string topic_name;
    std::string type_name;
  };

  // Joins both domains of the rule (both requested before either is tested),
  // then initialises channels[i] along routes[i] in order.
  static bool InitializeChannels(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager,
                                 const ChannelRoute* routes, DdsChannel* channels, std::size_t count);
};
