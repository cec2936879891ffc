// A ROS 2 service: requests from the clients' side (src) to the server's side (dst), replies back.
#pragma once

#include "bridge.h"
#include "dds_channel.h"

class RosServiceBridge : public Bridge {
 public:
  RosServiceBridge() = default;
  ~RosServiceBridge() override = default;
  bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) override;

 private:
  // Destroyed in reverse order, the last channel first.
  DdsChannel channels[2];
};
