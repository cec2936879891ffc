// The per-user working rule file: read at start, written at every exit.  A
// file that the program cannot take over whole is never written over: one
// that holds something the reader refuses is moved aside first, one that
// cannot be read at all is left alone and not written at exit.
#pragma once

#include <wx/string.h>

#include <vector>

#include "config.h"

class UserRuleFile {
 public:
  UserRuleFile() = default;
  explicit UserRuleFile(const wxString& path);

  // The rules to start with.  notice: what the user must be told about the
  // file, empty when there is nothing to tell.  A missing file, an empty
  // one, and one that holds an empty rule list (what the program writes for
  // an empty list) give no rules and no notice.
  std::vector<RuleDescription> Load(wxString& notice);
  // False once the file was left alone.
  bool MayWrite() const;
  const wxString& Path() const;

 private:
  void KeepAside(std::size_t rules_read, wxString& notice);
  void LeaveAlone(const wxString& what_happened, wxString& notice);

  wxString path_;
  bool may_write_ = true;
};
