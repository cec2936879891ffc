// A bridge carries out one rule: it joins the rule's two domains and relays
// everything the rule's kind needs until it is released.
#pragma once

#include <memory>

#include "config.h"

class DdsManager;

class Bridge {
 public:
  virtual ~Bridge() = default;
  virtual bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) = 0;

  // A relaying bridge for the rule, or empty when the kind is not 0..3 or a
  // domain cannot be set up.  Every bridge must be released before its manager.
  static std::shared_ptr<Bridge> Create(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager);
};
