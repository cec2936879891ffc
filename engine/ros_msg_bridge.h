// A ROS 2 topic relayed from src to dst.
#pragma once

#include "bridge.h"
#include "dds_channel.h"

class RosMsgBridge : public Bridge {
 public:
  RosMsgBridge() = default;
  ~RosMsgBridge() override = default;
  bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) override;

 private:
  // Destroyed in reverse order, the last channel first.
  DdsChannel channels[1];
};
