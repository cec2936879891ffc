// The application object of velmora-gui: the rule list with its ids, the
// current rule file, the running bridges and the one main window.  Windows
// reach it through wxGetApp(); everything here runs on the GUI thread.
#pragma once

#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

#include <atomic>
#include <memory>
#include <vector>

#include "bridge.h"
#include "dds_manager.h"
#include "rule_with_id.h"
#include "user_rule_file.h"

class MainFrame;

class VelmoraGuiApp : public wxApp {
 public:
  VelmoraGuiApp();
  ~VelmoraGuiApp() override;

  bool OnInit() override;
  int OnExit() override;

  // Starts one bridge per rule, all or none.
  void RunVelmora();
  void StopVelmora();
  wxIconBundle GetAppIcon() const;

  // The rule store.  The callers have checked the rules they hand over.
  void CreateRule(RuleDescription&& rule);
  void UpdateRule(RuleWithId&& rule);
  void RemoveRules(const std::vector<unsigned long>& ids);
  // Both pass over the stored rule with the candidate's own id, so an edited
  // rule is not compared with itself.  Reliability is never compared.
  bool IsRuleDuplicated(const RuleWithId& rule) const;
  bool IsRuleConflict(const RuleWithId& rule) const;

  // Rule files.
  void OpenFile(const wxString& path);
  void ImportFromFile(const wxString& path);
  void Save(const wxString& path);
  const wxString& GetCurrentOpenedFilePath() const;
  // False when the text could not be written; the file then keeps its
  // previous content.  A file this user may not write is never written, and
  // one that is written keeps its owner, group, mode and hard links.
  static bool WriteRuleListToFile(const std::vector<RuleWithId>& rules, const wxString& path);

  MainFrame* main_window = nullptr;  // owned by the toolkit
  wxString current_file_path;        // the rule file last opened or saved
  std::vector<RuleWithId> rule_list;
  std::atomic<unsigned long> last_rule_id{0};  // never lowered: ids are never given twice
  std::shared_ptr<DdsManager> manager;         // held exactly while the bridges run
  std::vector<std::shared_ptr<Bridge>> bridges;
  wxIconBundle icons;
  UserRuleFile user_rule_file;  // read at start, written at exit unless left alone

 private:
  unsigned long NextRuleId();
  // ~/.tamornet/velmora, the per-user data directory.
  static wxString UserDataDir();
  static wxString UserRuleFilePath();
};

wxDECLARE_APP(VelmoraGuiApp);
