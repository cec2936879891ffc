#include "user_rule_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <tamordds/wlog.h>
#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <yaml-cpp/yaml.h>

namespace {

// errno tells why not.
bool ReadWholeFile(const std::string& path, std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  char buffer[8192];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    content.append(buffer, n);
  }
  const bool done = std::ferror(file) == 0;
  const int reason = errno;
  std::fclose(file);
  errno = reason;
  return done;
}

// How many rules the file holds, read or not; none when it is no rule list
// at all.  A file with nothing in it holds no rules.
std::optional<std::size_t> CountRuleEntries(const std::string& content) {
  try {
    const YAML::Node root = YAML::Load(content);
    if (root.IsNull()) {
      return 0;
    }
    if (root.IsMap() && root["rules"].IsSequence()) {
      return root["rules"].size();
    }
  } catch (const YAML::Exception&) {
  }
  return std::nullopt;
}

// The user sees the notice in a box; the log keeps it on one line.
void LogNotice(const wxString& notice) {
  if (WLOG_GLOBAL_INSTANCE->threshold <= WLOG_WARNING) {
    wxString line = notice;
    line.Replace("\n", " ");
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, 0, 0, 0, "%s", line.utf8_str().data());
  }
}

}  // namespace

UserRuleFile::UserRuleFile(const wxString& path) : path_(path) {}

std::vector<RuleDescription> UserRuleFile::Load(wxString& notice) {
  if (!wxFileExists(path_)) {
    return {};
  }
  const std::string path = path_.utf8_string();
  std::string content;
  if (!ReadWholeFile(path, content)) {
    LeaveAlone(wxString::Format("%s cannot be read (%s).", path_, wxSysErrorMsgStr(errno)), notice);
    return {};
  }
  std::vector<RuleDescription> rules;
  const auto config = AppConfig::LoadFromYamlFile(path);
  if (config) {
    rules = config->GetRuleList();
  }
  // The reader refuses an empty rule list as a whole, but nothing is lost.
  const std::optional<std::size_t> entries = CountRuleEntries(content);
  const bool whole = config ? entries == rules.size() : entries == std::size_t{0};
  if (!whole) {
    KeepAside(rules.size(), notice);
  }
  return rules;
}

bool UserRuleFile::MayWrite() const { return may_write_; }

const wxString& UserRuleFile::Path() const { return path_; }

// The name says why the file is there and when it was put aside; an older
// file of the same second keeps its name.
void UserRuleFile::KeepAside(std::size_t rules_read, wxString& notice) {
  const wxString stamp = wxDateTime::Now().Format("%Y%m%d-%H%M%S");
  wxString kept;
  for (int attempt = 1;; ++attempt) {
    kept = path_ + ".damaged-" + stamp + (attempt == 1 ? wxString() : wxString::Format("-%d", attempt));
    if (::renameat2(AT_FDCWD, path_.utf8_str(), AT_FDCWD, kept.utf8_str(), RENAME_NOREPLACE) == 0) {
      break;
    }
    if (errno != EEXIST || attempt == 100) {
      LeaveAlone(wxString::Format("%s could not be read whole, and it could not be moved aside (%s).", path_,
                                  wxSysErrorMsgStr(errno)),
                 notice);
      return;
    }
  }
  const wxString start = rules_read == 0 ? wxString("The rule list starts empty.")
                                         : wxString::Format("The rule list starts with the %zu %s that could be read.",
                                                            rules_read, rules_read == 1 ? "rule" : "rules");
  notice = wxString::Format("%s could not be read whole, so it was moved to %s.\n%s", path_, kept, start);
  LogNotice(notice);
}

void UserRuleFile::LeaveAlone(const wxString& what_happened, wxString& notice) {
  may_write_ = false;
  notice = what_happened + "\nIt is left as it is, and the rule list is not written to it when the program ends.";
  LogNotice(notice);
}
