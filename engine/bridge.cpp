/*
 * Turns one rule into a running bridge: Create picks the subclass for the rule's kind and calls
 * its Initialize, and InitializeChannels, for subclasses, gets both domains from the manager and
 * sets up each channel along its route. LogRuleWithoutBridge names a rule that got no bridge,
 * using its kind's rule-file words.
 */
#include "bridge.h"

#include <iterator>

#include <tamordds/wlog.h>

#include "dds_bridge.h"
#include "dds_channel.h"
#include "dds_manager.h"
#include "ros_action_bridge.h"
#include "ros_msg_bridge.h"
#include "ros_service_bridge.h"

namespace {

// A kind outside the four enumerators falls through the switch to null, which Create passes on as
// an empty result.
std::shared_ptr<Bridge> MakeBridge(RuleKind kind) {
  switch (kind) {
    case RuleKind::Dds: return std::make_shared<DdsBridge>();
    case RuleKind::RosMsg: return std::make_shared<RosMsgBridge>();
    case RuleKind::RosService: return std::make_shared<RosServiceBridge>();
    case RuleKind::RosAction: return std::make_shared<RosActionBridge>();
  }
  return nullptr;
}

// The rule-file keyword of each kind, and the names of its two sides.
struct KindWords {
  const char* keyword;
  const char* name_key;
  const char* src_key;
  const char* dst_key;
};
// Indexed by the numeric value of RuleKind, so the rows must stay in enumerator order.
constexpr KindWords KIND_WORDS[] = {
    {"dds", "topic", "src", "dst"},
    {"ros2-msg", "topic", "src", "dst"},
    {"ros2-service", "service", "proxy_service", "service"},
    {"ros2-action", "action", "proxy_service", "service"},
};

}  // namespace

void LogRuleWithoutBridge(std::size_t index, std::size_t count, const RuleDescription& rule) {
  // Nothing would be written when the global threshold is above the error level, so no work is
  // done.
  if (WLOG_GLOBAL_INSTANCE->threshold > WLOG_ERROR) return;
  const auto kind = static_cast<std::size_t>(rule.kind);
  // A kind cast from a value outside 0..3 would index past the table, so only its number is
  // logged.
  if (kind >= std::size(KIND_WORDS)) {
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Rule %zu of %zu has no bridge: unknown kind %d", index + 1,
               count, static_cast<int>(rule.kind));
    return;
  }
  const KindWords& words = KIND_WORDS[kind];
  wlog_value_t name, type;
  // Example: index 0 of 3 shows as 'Rule 1 of 3', and a RosService rule reads 'proxy_service
  // domain 5 -> service domain 7'.
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0,
             "Rule %zu of %zu has no bridge: %s, %s '%s', type '%s', %s domain %d -> %s domain %d", index + 1, count,
             words.keyword, words.name_key, wlog_value(&name, rule.topic.c_str()), wlog_value(&type, rule.data_type.c_str()),
             words.src_key, rule.src.domain_id, words.dst_key, rule.dst.domain_id);
}

std::shared_ptr<Bridge> Bridge::Create(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  std::shared_ptr<Bridge> bridge = MakeBridge(rule.kind);
  // A bridge whose Initialize fails is released here along with any channels it set up, so callers
  // get either empty or a fully initialised bridge.
  if (!bridge || !bridge->Initialize(rule, manager)) return nullptr;
  return bridge;
}

bool Bridge::InitializeChannels(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager,
                                const ChannelRoute* routes, DdsChannel* channels, std::size_t count) {
  // Equal src and dst ids give the same DdsDomain from the manager's map.
  std::shared_ptr<DdsDomain> src = manager->GetDomain(rule.src.domain_id);
  std::shared_ptr<DdsDomain> dst = manager->GetDomain(rule.dst.domain_id);
  if (!src || !dst) return false;
  bool result = true;
  // Stops at the first failing channel; later channels stay uninitialised, with null handles that
  // their destructors skip.
  for (std::size_t i = 0; i < count && result; i++) {
    const ChannelRoute& route = routes[i];
    // Each endpoint keeps the reliability of the side it is on.
    result = route.reads_src ? channels[i].Initialize(src, dst, route.topic_name, route.type_name, rule.src.reliable,
                                                      rule.dst.reliable)
                             : channels[i].Initialize(dst, src, route.topic_name, route.type_name, rule.dst.reliable,
                                                      rule.src.reliable);
  }
  return result;
}
