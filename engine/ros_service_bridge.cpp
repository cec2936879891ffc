/*
 * Bridges one ROS 2 service as two DDS channels: rq…Request carries requests and rr…Reply carries
 * replies, typed _Request_ and _Response_.
 */
#include "ros_service_bridge.h"

#include "ros.h"

bool RosServiceBridge::Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  const std::string type = ConvertRosTypeNameToDdsTypeName(rule.data_type);
  const ChannelRoute routes[] = {
      {true, "rq" + rule.topic + "Request", type + "_Request_"},
      {false, "rr" + rule.topic + "Reply", type + "_Response_"},
  };
  return InitializeChannels(rule, manager, routes, channels, 2);
}
