// Rules and rule files: what one bridge relays, and the reader that turns a
// YAML rule file into a validated list of rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class RuleKind : int32_t {
  Dds = 0,         // plain DDS topic, keyword "dds"
  RosMsg = 1,      // ROS 2 topic, "ros2-msg"
  RosService = 2,  // ROS 2 service, "ros2-service"
  RosAction = 3,   // ROS 2 action, "ros2-action"
};

// One side of a rule.
struct EndpointDescription {
  int32_t domain_id = 0;
  bool reliable = false;
};

// One rule.  For kinds Dds and RosMsg samples are read on src and written on
// dst; for RosService and RosAction src is the clients' side and dst the
// server's side.
struct RuleDescription {
  RuleKind kind = RuleKind::Dds;
  std::string data_type;
  std::string topic;
  EndpointDescription src;
  EndpointDescription dst;
};

// The rules of one rule file, in file order.
class AppConfig {
 public:
  // Empty when the file cannot be opened or its "rules" sequence is missing,
  // cannot be counted or is empty; otherwise every rule that passed its
  // checks (possibly none).  Skipped rules are logged at level 4.
  static std::optional<AppConfig> LoadFromYamlFile(const std::string& path);

  const std::vector<RuleDescription>& GetRuleList() const;

  std::vector<RuleDescription> rules;
};
