// A ROS 2 action: goal, cancel and result requests from the clients' side (src) to the server's side (dst); replies, feedback and status back.
#pragma once

#include "bridge.h"
#include "dds_channel.h"

class RosActionBridge : public Bridge {
 public:
  RosActionBridge() = default;
  ~RosActionBridge() override = default;
  bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) override;

 private:
  // Destroyed in reverse order, the last channel first.
  DdsChannel channels[8];
};
