// A plain DDS topic relayed from src to dst under its own topic and type names.
#pragma once

#include "bridge.h"
#include "dds_channel.h"

class DdsBridge : public Bridge {
 public:
  DdsBridge() = default;
  ~DdsBridge() override = default;
  bool Initialize(const RuleDescription& rule, const std::shared_ptr<DdsManager>& manager) override;

 private:
  // Destroyed in reverse order, the last channel first.
  DdsChannel channels[1];
};
