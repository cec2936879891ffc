// Reaching the real application object and main window from the tests, and
// driving them the way the toolkit does when a person clicks.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "main_frame.h"
#include "make_rule.h"
#include "modal_script.h"
#include "rule_edit_dialog.h"
#include "rule_list_view_model.h"
#include "velmora_gui_app.h"

namespace gui_test {

// The main window's protected state, read without a subclass of our own: a
// pointer to a protected member named through a derived class is legal.
struct FrameInternals : MainFrame {
  static Status StatusOf(const MainFrame& frame) { return frame.*(&FrameInternals::status); }
  static wxMenu& ContextMenuOf(MainFrame& frame) { return frame.*(&FrameInternals::context_menu); }
};

// The File menu's Import item; the other commands use stock ids.
constexpr int ID_IMPORT = 1003;

MainFrame& Frame();
wxToolBar& ToolBar();
wxDataViewCtrl& DataView();
RuleListViewModel& Model();
wxButton& StartButton();
wxButton& StopButton();

using velmora_test::MakeRule;
// A topic rule from src to dst, reliable on both sides.
RuleDescription Dds(const std::string& topic, int src_domain, int dst_domain, const std::string& type = "T");

bool SameRule(const RuleDescription& a, const RuleDescription& b);
// What the program writes for these rules.
std::string RuleFileText(const std::vector<RuleDescription>& rules);
// The per-user data directory below a home directory.
std::string DataDir(const std::string& home);
// Makes the directory with that owner, group and mode (no umask applied).
void MakeDirectory(const std::string& path, uid_t uid, gid_t gid, mode_t mode);
std::string Show(const RuleDescription& rule);

// The rows of the list as the model gives them, in row order.
std::vector<RuleWithId> Rows();
// The ids of the stored rules, in list order.
std::vector<unsigned long> StoredIds();
// The five cell texts of a row.
std::vector<std::string> CellTexts(const wxDataViewItem& item);

// A click on a tool of the tool bar, as the toolkit sends it.
void ClickTool(int id);
// A choice in the menu bar (File, Help).
void ChooseMenu(int id);
void ClickButton(wxButton& button);
// Right click on a row: opens the context menu for real and picks the
// command id in it; false when no menu came up.
bool ChooseInContextMenu(const wxDataViewItem& item, int id);
// Selects exactly these rows.
void SelectRows(const std::vector<wxDataViewItem>& items);

// Lets the toolkit paint and run what is pending.
void Settle();
// Saves a picture of the whole X screen under <build>/screenshots/name.png,
// with the main window raised and painted first.
std::string Screenshot(const std::string& name);
// The same picture of the screen as it is, raising nothing.
std::string SaveScreen(const std::string& name);

// Fills the rule dialog's controls as a person would, kind first.
void FillRuleDialog(RuleEditDialog& dialog, const RuleDescription& rule);
void PressOk(RuleEditDialog& dialog);
void PressCancel(RuleEditDialog& dialog);
// The rule the dialog's controls show, read from the controls themselves.
RuleDescription ReadRuleDialog(RuleEditDialog& dialog);

// What a model tells the controls that show it, one line per notification
// ("ItemsAdded 3", "ItemsDeleted 0", "ItemChanged", "Cleared", ...), with
// the items of the last batch of each kind.
class NotificationLog {
 public:
  explicit NotificationLog(wxDataViewModel& model);
  ~NotificationLog();
  NotificationLog(const NotificationLog&) = delete;
  NotificationLog& operator=(const NotificationLog&) = delete;

  struct Record {
    std::vector<std::string> lines;
    std::vector<wxDataViewItem> added;
    std::vector<wxDataViewItem> deleted;
    std::vector<wxDataViewItem> changed;
  };
  const Record& Get() const { return *record_; }
  void Reset() { *record_ = Record(); }

 private:
  wxDataViewModel& model_;
  wxDataViewModelNotifier* notifier_;  // owned by the model
  std::shared_ptr<Record> record_;
};

// Every test that uses the shared application starts from an empty,
// stopped list with no current file.
class AppTest : public testing::Test {
 protected:
  void SetUp() override;
  VelmoraGuiApp& app = wxGetApp();
};

// Runs once in a fresh velmora-gui process of the test program (HOME as the
// parent gives it), after OnInit; OnExit follows when it returns.
using Scenario = std::function<void(VelmoraGuiApp&)>;
std::map<std::string, Scenario>& Scenarios();
struct ScenarioRegistration {
  ScenarioRegistration(const std::string& name, Scenario scenario);
};

// Runs a registered scenario in a fresh process of this program with that
// HOME and these further environment variables; fails the test unless it
// ran to its end with every check passed.  Returns what the process wrote
// on its standard error stream.
using Environment = std::vector<std::pair<std::string, std::string>>;
std::string RunScenario(const std::string& name, const std::string& home, const Environment& environment = {});
// The same without root's rights (uid and gid 65534, "nobody"), so that file
// permissions mean something; HOME must belong to that user.
std::string RunScenarioUnprivileged(const std::string& name, const std::string& home,
                                    const Environment& environment = {});

// Ends a scenario the way the program ends: the toolkit's main loop runs
// until the main window is gone, then OnExit, with the dialogs that the end
// is expected to show.  Returns the loop's result.
int RunUntilProgramEnds(VelmoraGuiApp& app, std::vector<ModalStep> exit_dialogs = {});
bool ProgramEnded();

// Lines that went to the toolkit's log in the shared application.
std::vector<std::string>& LoggedLines();

}  // namespace gui_test
