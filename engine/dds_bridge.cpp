/*
 * Relays the rule's topic one way, from src to dst, over one channel.
 */
#include "dds_bridge.h"

bool DdsBridge::Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  const ChannelRoute routes[] = {{true, rule.topic, rule.data_type}};
  return InitializeChannels(rule, manager, routes, channels, 1);
}
