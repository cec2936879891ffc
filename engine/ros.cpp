/*
 * Every slash becomes '::' and 'dds_::' goes before the last part: 'std_msgs/msg/String' becomes
 * 'std_msgs::msg::dds_::String'.
 */
#include "ros.h"

std::string ConvertRosTypeNameToDdsTypeName(const std::string& ros_type_name) {
  std::string result;
  result.reserve(256);
  std::string::size_type start = 0;
  for (std::string::size_type slash = ros_type_name.find('/'); slash != std::string::npos;
       slash = ros_type_name.find('/', start)) {
    result.append(ros_type_name, start, slash - start).append("::");
    start = slash + 1;
  }
  result.append("dds_::");
  result.append(ros_type_name, start, std::string::npos);
  return result;
}
