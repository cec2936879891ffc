// ROS 2 naming conventions on DDS.
#pragma once

#include <string>

// The DDS type name of a ROS 2 type name: "pkg/msg/Name" gives
// "pkg::msg::dds_::Name" (callers append the "_" suffixes).
std::string ConvertRosTypeNameToDdsTypeName(const std::string& ros_type_name);
