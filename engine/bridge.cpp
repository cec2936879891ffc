#include "bridge.h"

#include "dds_bridge.h"
#include "dds_channel.h"
#include "dds_manager.h"
#include "ros_action_bridge.h"
#include "ros_msg_bridge.h"
#include "ros_service_bridge.h"

namespace {

std::shared_ptr<Bridge> MakeBridge(RuleKind kind) {
  switch (kind) {
    case RuleKind::Dds: return std::make_shared<DdsBridge>();
    case RuleKind::RosMsg: return std::make_shared<RosMsgBridge>();
    case RuleKind::RosService: return std::make_shared<RosServiceBridge>();
    case RuleKind::RosAction: return std::make_shared<RosActionBridge>();
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Bridge> Bridge::Create(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  std::shared_ptr<Bridge> bridge = MakeBridge(rule.kind);
  if (!bridge || !bridge->Initialize(rule, manager)) return nullptr;
  return bridge;
}

bool Bridge::InitializeChannels(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager,
                                const ChannelRoute* routes, DdsChannel* channels, std::size_t count) {
  std::shared_ptr<DdsDomain> src = manager->GetDomain(rule.src.domain_id);
  std::shared_ptr<DdsDomain> dst = manager->GetDomain(rule.dst.domain_id);
  if (!src || !dst) return false;
  bool result = true;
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
