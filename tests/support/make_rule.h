// A rule written out field by field, for tests of every part that takes one.
#pragma once

#include <cstdint>
#include <string>

#include "config.h"

namespace velmora_test {

inline RuleDescription MakeRule(RuleKind kind, const std::string& topic, const std::string& data_type,
                                int32_t src_domain, bool src_reliable, int32_t dst_domain, bool dst_reliable) {
  RuleDescription rule;
  rule.kind = kind;
  rule.topic = topic;
  rule.data_type = data_type;
  rule.src = {src_domain, src_reliable};
  rule.dst = {dst_domain, dst_reliable};
  return rule;
}

}  // namespace velmora_test
