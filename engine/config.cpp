#include "config.h"

#include <tamordds/wlog.h>
#include <tamordds/yconfig.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>

namespace {

// Endpoint key suffixes, indexed by RuleKind: topics name their ends "src"
// and "dst", services and actions "proxy_service" (clients) and "service".
constexpr const char* SRC_DOMAIN_ID_STR[] = {"/src/domain_id", "/src/domain_id",
                                             "/proxy_service/domain_id",
                                             "/proxy_service/domain_id"};
constexpr const char* DST_DOMAIN_ID_STR[] = {"/dst/domain_id", "/dst/domain_id",
                                             "/service/domain_id", "/service/domain_id"};
constexpr const char* SRC_RELIABILITY_STR[] = {"/src/reliability", "/src/reliability",
                                               "/proxy_service/reliability",
                                               "/proxy_service/reliability"};
constexpr const char* DST_RELIABILITY_STR[] = {"/dst/reliability", "/dst/reliability",
                                               "/service/reliability",
                                               "/service/reliability"};

// Group 1 takes part for the ROS 2 keywords, group 3 then names the kind; the
// distribution in group 2 makes no difference to what is relayed.
constexpr const char* RULE_TYPE_PATTERN = "dds|(ros2(-dashing|-eloquent|-foxy)?-(msg|service|action))";

constexpr const char* TYPE_SUFFIX = "/type";
constexpr const char* TOPIC_SUFFIX = "/topic";
constexpr const char* DATA_TYPE_SUFFIX = "/data_type";

constexpr size_t KEY_PATH_SIZE = 256;

constexpr size_t Length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

constexpr size_t LongestSuffix() {
  size_t longest = 0;
  for (const auto* table : {SRC_DOMAIN_ID_STR, DST_DOMAIN_ID_STR, SRC_RELIABILITY_STR,
                            DST_RELIABILITY_STR}) {
    for (size_t kind = 0; kind < 4; ++kind) {
      if (Length(table[kind]) > longest) longest = Length(table[kind]);
    }
  }
  for (const char* suffix : {TYPE_SUFFIX, TOPIC_SUFFIX, DATA_TYPE_SUFFIX}) {
    if (Length(suffix) > longest) longest = Length(suffix);
  }
  return longest;
}

// The longest prefix an int index can give, plus the longest suffix, fits:
// no key path is ever cut short.
static_assert(Length("/rules[-2147483648]") + LongestSuffix() < KEY_PATH_SIZE,
              "key path buffer too small");

// Every message of the reader is an error (level 4); a macro keeps the
// format checked at each call site.
#define LOG_RULE_ERROR(...)                                               \
  do {                                                                    \
    if (WLOG_GLOBAL_INSTANCE->threshold <= WLOG_ERROR)                    \
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, __VA_ARGS__); \
  } while (0)

// "/rules[i]" followed by one key suffix at a time.
class RuleKeyPath {
 public:
  explicit RuleKeyPath(int index) {
    const int written = snprintf(path_, sizeof path_, "/rules[%d]", index);
    prefix_length_ = written > 0 ? static_cast<size_t>(written) : 0;
  }

  const char* With(const char* suffix) {
    snprintf(path_ + prefix_length_, sizeof path_ - prefix_length_, "%s", suffix);
    return path_;
  }

 private:
  char path_[KEY_PATH_SIZE];
  size_t prefix_length_;
};

struct YconfigCloser {
  void operator()(yconfig_t* handle) const { yconfig_destroy(handle); }
};
using YconfigHandle = std::unique_ptr<yconfig_t, YconfigCloser>;

// As std::stoi in base 10: leading white space, a sign, digits, anything
// after them ignored.
bool ParseDomainId(const char* text, int32_t& domain_id) {
  try {
    domain_id = std::stoi(text, nullptr, 10);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::out_of_range&) {
    return false;
  }
}

// Reads one endpoint's domain id; logs and gives false when it is unusable.
bool ReadDomainId(yconfig_t* handle, RuleKeyPath& key_path, const char* suffix,
                  int32_t& domain_id) {
  const char* value = yconfig_get(handle, key_path.With(suffix));
  const char* text = value != nullptr ? value : "";
  if (!ParseDomainId(text, domain_id)) {
    wlog_value_t shown;
    LOG_RULE_ERROR("Invalid domain id(%s)", wlog_value(&shown, text));
    return false;
  }
  return true;
}

// Reads one endpoint's reliability; logs and gives false when it is absent.
bool ReadReliability(yconfig_t* handle, RuleKeyPath& key_path, const char* suffix,
                     bool& reliable) {
  const char* path = key_path.With(suffix);
  const char* value = yconfig_get(handle, path);
  if (value == nullptr) {
    LOG_RULE_ERROR("%s does not exists in config", path);
    return false;
  }
  reliable = std::strcmp(value, "reliable") == 0;
  return true;
}

// Reads a text that must not be empty; logs the key path and gives false
// otherwise.
bool ReadName(yconfig_t* handle, RuleKeyPath& key_path, const char* suffix, std::string& name) {
  const char* path = key_path.With(suffix);
  const char* value = yconfig_get(handle, path);
  if (value != nullptr) name = value;
  if (name.empty()) {
    LOG_RULE_ERROR("Invalid %s", path);
    return false;
  }
  return true;
}

bool ReadKind(yconfig_t* handle, RuleKeyPath& key_path, const std::regex& pattern,
              RuleKind& kind) {
  const char* path = key_path.With(TYPE_SUFFIX);
  const char* value = yconfig_get(handle, path);
  if (value == nullptr) {
    // No text to match (key absent, or a map or sequence given): reported
    // like an absent topic, by the key path, since there is no text to show.
    LOG_RULE_ERROR("Invalid %s", path);
    return false;
  }
  std::cmatch groups;
  if (!std::regex_match(value, groups, pattern)) {
    wlog_value_t shown;
    LOG_RULE_ERROR("Invalid rule's type(%s)", wlog_value(&shown, value));
    return false;
  }
  if (!groups[1].matched) {
    kind = RuleKind::Dds;
  } else if (groups[3] == "msg") {
    kind = RuleKind::RosMsg;
  } else if (groups[3] == "service") {
    kind = RuleKind::RosService;
  } else {
    kind = RuleKind::RosAction;
  }
  return true;
}

// One rule; the checks run in this order and the first failure ends it with
// its one message.
bool ReadRule(yconfig_t* handle, int index, const std::regex& pattern, RuleDescription& rule) {
  RuleKeyPath key_path(index);
  if (!ReadKind(handle, key_path, pattern, rule.kind)) return false;
  if (!ReadName(handle, key_path, TOPIC_SUFFIX, rule.topic)) return false;
  if (!ReadName(handle, key_path, DATA_TYPE_SUFFIX, rule.data_type)) return false;
  const auto kind = static_cast<size_t>(rule.kind);
  return ReadDomainId(handle, key_path, SRC_DOMAIN_ID_STR[kind], rule.src.domain_id) &&
         ReadDomainId(handle, key_path, DST_DOMAIN_ID_STR[kind], rule.dst.domain_id) &&
         ReadReliability(handle, key_path, SRC_RELIABILITY_STR[kind], rule.src.reliable) &&
         ReadReliability(handle, key_path, DST_RELIABILITY_STR[kind], rule.dst.reliable);
}

}  // namespace

std::optional<AppConfig> AppConfig::LoadFromYamlFile(const std::string& path) {
  YconfigHandle handle(yconfig_create(path.c_str()));
  if (!handle) return std::nullopt;

  const int count = yconfig_length(handle.get(), "/rules");
  if (count < 1) {
    LOG_RULE_ERROR("Failed to get count of rule from YAML");
    return std::nullopt;
  }

  const std::regex pattern(RULE_TYPE_PATTERN, std::regex::ECMAScript);
  AppConfig config;
  config.rules.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    RuleDescription rule{};
    if (ReadRule(handle.get(), i, pattern, rule)) config.rules.push_back(std::move(rule));
  }
  return config;
}

const std::vector<RuleDescription>& AppConfig::GetRuleList() const { return rules; }
