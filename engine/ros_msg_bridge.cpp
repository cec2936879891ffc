/*
 * Relays one ROS 2 topic as one DDS channel: the rt-prefixed topic, with the converted type plus
 * underscore.
 */
#include "ros_msg_bridge.h"

#include "ros.h"

bool RosMsgBridge::Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  const ChannelRoute routes[] = {{true, "rt" + rule.topic, ConvertRosTypeNameToDdsTypeName(rule.data_type) + "_"}};
  return InitializeChannels(rule, manager, routes, channels, 1);
}
