/*
 * Maps one ROS 2 action rule onto eight DDS channels, built from the rule's topic and type and
 * passed to InitializeChannels as one array.
 */
#include "ros_action_bridge.h"

#include "ros.h"

bool RosActionBridge::Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) {
  const std::string type = ConvertRosTypeNameToDdsTypeName(rule.data_type);
  const std::string& name = rule.topic;
  // Each entry is a direction flag (true only on the three requests), a DDS topic with the ROS
  // prefix (rq request, rr reply, rt topic) and a DDS type; cancel and status use fixed
  // action_msgs types.
  const ChannelRoute routes[] = {
      {true, "rq" + name + "/_action/send_goalRequest", type + "_SendGoal_Request_"},
      {true, "rq" + name + "/_action/cancel_goalRequest", "action_msgs::srv::dds_::CancelGoal_Request_"},
      {true, "rq" + name + "/_action/get_resultRequest", type + "_GetResult_Request_"},
      {false, "rr" + name + "/_action/get_resultReply", type + "_GetResult_Response_"},
      {false, "rt" + name + "/_action/feedback", type + "_FeedbackMessage_"},
      {false, "rt" + name + "/_action/status", "action_msgs::msg::dds_::GoalStatusArray_"},
      {false, "rr" + name + "/_action/send_goalReply", type + "_SendGoal_Response_"},
      {false, "rr" + name + "/_action/cancel_goalReply", "action_msgs::srv::dds_::CancelGoal_Response_"},
  };
  return InitializeChannels(rule, manager, routes, channels, 8);
}
