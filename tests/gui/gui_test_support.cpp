/*
 * Drives the shared velmora-gui application from the tests: controls of the main window and the
 * rule dialog are found by fixed window ids (1000 list, 1001 start, 1002 stop, 1004 to 1010 dialog
 * fields) and get the same command events that a click or a choice sends. A notifier writes model
 * notifications into a Record that NotificationLog shares with it. ScenarioRegistration fills a
 * map that main looks up, and RunScenario starts this same program again with VELMORA_GUI_SCENARIO
 * and HOME set, optionally as user 65534 through setpriv with copied binaries. RunUntilProgramEnds
 * sets the flag that tells main that OnExit has already run.
 */
#include "gui_test_support.h"

#include <dlfcn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <climits>
#include <cstdlib>
#include <sstream>

#include <tamordds/wlog.h>

#include "process.h"

namespace gui_test {

MainFrame& Frame() { return *wxGetApp().main_window; }

// Walks only the frame's direct children; when none is a tool bar it throws, which gtest reports
// as a failure of the running test.
wxToolBar& ToolBar() {
  for (wxWindow* child : Frame().GetChildren()) {
    if (auto* tools = dynamic_cast<wxToolBar*>(child)) {
      return *tools;
    }
  }
  throw std::runtime_error("main window without tool bar");
}

wxDataViewCtrl& DataView() { return *wxStaticCast(wxWindow::FindWindowById(1000, &Frame()), wxDataViewCtrl); }

// The cast is static, so it relies on the list holding a RuleListViewModel.
RuleListViewModel& Model() { return *static_cast<RuleListViewModel*>(DataView().GetModel()); }

wxButton& StartButton() { return *wxStaticCast(wxWindow::FindWindowById(1001, &Frame()), wxButton); }

wxButton& StopButton() { return *wxStaticCast(wxWindow::FindWindowById(1002, &Frame()), wxButton); }

// MakeRule takes kind, topic and type, then the domain and reliability of the source, then those
// of the destination.
RuleDescription Dds(const std::string& topic, int src_domain, int dst_domain, const std::string& type) {
  return MakeRule(RuleKind::Dds, topic, type, src_domain, true, dst_domain, true);
}

// Every rule gets id 0. The text comes from the application's own writer, through a file in a
// scratch directory.
std::string RuleFileText(const std::vector<RuleDescription>& rules) {
  std::vector<RuleWithId> with_ids;
  for (const auto& rule : rules) {
    with_ids.emplace_back(0, rule);
  }
  velmora_test::TempDir scratch;
  const std::string path = scratch.Path() + "/f.yaml";
  EXPECT_TRUE(VelmoraGuiApp::WriteRuleListToFile(with_ids, wxString::FromUTF8(path)));
  return velmora_test::ReadFile(path);
}

std::string DataDir(const std::string& home) { return home + "/.tamornet/velmora"; }

// Made with 0700, then given its owner, then its final mode: umask does not touch a chmod, and the
// directory is never more open than 0700 before its owner is set. Each ASSERT returns at its first
// failure.
void MakeDirectory(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Compares kind, topic, type and the domain and reliability of both ends, the same fields that
// Show prints.
bool SameRule(const RuleDescription& a, const RuleDescription& b) {
  return a.kind == b.kind && a.topic == b.topic && a.data_type == b.data_type && a.src.domain_id == b.src.domain_id &&
         a.src.reliable == b.src.reliable && a.dst.domain_id == b.dst.domain_id && a.dst.reliable == b.dst.reliable;
}

// Reliable ends print as "r", others as "b": source domain 2 unreliable and destination 3 reliable
// print as "2b -> 3r".
std::string Show(const RuleDescription& rule) {
  std::ostringstream out;
  out << "{kind " << static_cast<int>(rule.kind) << ", topic \"" << rule.topic << "\", type \"" << rule.data_type
      << "\", " << rule.src.domain_id << (rule.src.reliable ? "r" : "b") << " -> " << rule.dst.domain_id
      << (rule.dst.reliable ? "r" : "b") << "}";
  return out.str();
}

// The rows are the children of the invisible root item; each is turned back into its stored rule
// with its id.
std::vector<RuleWithId> Rows() {
  wxDataViewItemArray items;
  Model().GetChildren(wxDataViewItem(), items);
  std::vector<RuleWithId> rows;
  for (const wxDataViewItem& item : items) {
    rows.push_back(Model().GetItem(item));
  }
  return rows;
}

// Read from the application's rule_list, not the model, so comparing it with Rows shows whether
// the store and the view agree.
std::vector<unsigned long> StoredIds() {
  std::vector<unsigned long> ids;
  for (const RuleWithId& rule : wxGetApp().rule_list) {
    ids.push_back(rule.id);
  }
  return ids;
}

// Columns 0 to 4, each read as the string form of its variant.
std::vector<std::string> CellTexts(const wxDataViewItem& item) {
  std::vector<std::string> texts;
  for (unsigned int col = 0; col < 5; ++col) {
    wxVariant value;
    Model().GetValue(value, item, col);
    texts.push_back(value.GetString().utf8_string());
  }
  return texts;
}

// Calls the tool bar's click handler directly; false is the toggle state passed with the click.
void ClickTool(int id) { ToolBar().OnLeftClick(id, false); }

// ProcessCommand returns false when nothing handles the id, which fails the test.
void ChooseMenu(int id) { ASSERT_TRUE(Frame().ProcessCommand(id)) << "no menu item " << id; }

// The event object is set so that handlers which look at the sender see the button.
void ClickButton(wxButton& button) {
  wxCommandEvent click(wxEVT_BUTTON, button.GetId());
  click.SetEventObject(&button);
  button.ProcessWindowEvent(click);
}

namespace {

// Closes a popup menu the way the toolkit's own menu does when an entry is
// clicked.  GTK is loaded with the toolkit; its headers are not needed.
void PopDown(wxMenu& menu) {
  using PopDownFunction = void (*)(void*);
  // Looked up once per process; the function takes the GTK menu widget that the toolkit keeps in
  // m_menu.
  static const auto pop_down = reinterpret_cast<PopDownFunction>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown"));
  ASSERT_NE(pop_down, nullptr);
  pop_down(menu.m_menu);
}

}  // namespace

bool ChooseInContextMenu(const wxDataViewItem& item, int id) {
  wxMenu& menu = FrameInternals::ContextMenuOf(Frame());
  bool opened = false;
  // The popup runs a loop of its own that only timers reach: take the entry
  // from there, as a click on it does.
  wxTimer pick;
  pick.Bind(wxEVT_TIMER, [&menu, &opened, id](wxTimerEvent&) {
    opened = menu.m_popupShown;
    if (opened) {
      PopDown(menu);
      menu.SendEvent(id);
    }
  });
  // After 100 ms the timer fires inside the popup's own loop. It records whether the menu was
  // shown then, pops the menu down so the popup call returns, and sends the command id as a picked
  // entry would.
  pick.StartOnce(100);
  wxDataViewEvent right_click(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &DataView(), item);
  // A point inside the list, where the menu is asked to open.
  right_click.SetPosition(10, 10);
  DataView().ProcessWindowEvent(right_click);
  // When no menu came up, give the pick its chance to see that.
  while (pick.IsRunning()) {
    Settle();
  }
  return opened;
}

// SetSelections replaces the whole selection; an empty vector clears it.
void SelectRows(const std::vector<wxDataViewItem>& items) {
  wxDataViewItemArray selection;
  for (const auto& item : items) {
    selection.push_back(item);
  }
  DataView().SetSelections(selection);
}

// Five rounds of yielding with 20 ms sleeps give about 100 ms for pending events and paints.
// Yield(true) returns quietly when a yield is already running.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(20);
  }
}

std::string Screenshot(const std::string& name) {
  Frame().Raise();
  Frame().Update();
  Settle();
  return SaveScreen(name);
}

std::string SaveScreen(const std::string& name) {
  const std::string dir = velmora_test::BuildPath("screenshots");
  ::mkdir(dir.c_str(), 0777);
  const std::string file = dir + "/" + name + ".png";
  // The file name goes between single quotes in a shell command, so a name must not contain one.
  const std::string command = "import -window root '" + file + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return file;
}

namespace {

template <typename T>
T& Control(RuleEditDialog& dialog, int id) {
  return *wxStaticCast(wxWindow::FindWindowById(id, &dialog), T);
}

// SetSelection sends no event, so the wxEVT_CHOICE event with the index is built and processed by
// hand, as the dialog's handlers would get it from a real choice.
void Choose(wxChoice& choice, int index) {
  choice.SetSelection(index);
  wxCommandEvent selected(wxEVT_CHOICE, choice.GetId());
  selected.SetEventObject(&choice);
  selected.SetInt(index);
  choice.ProcessWindowEvent(selected);
}

void Press(RuleEditDialog& dialog, int id) {
  auto* button = wxStaticCast(wxWindow::FindWindowById(id, &dialog), wxButton);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

}  // namespace

// Reliable maps to choice index 0 and best effort to index 1; texts and spin values are set
// directly, without events.
void FillRuleDialog(RuleEditDialog& dialog, const RuleDescription& rule) {
  Choose(Control<wxChoice>(dialog, 1004), static_cast<int>(rule.kind));
  Control<wxTextCtrl>(dialog, 1005).SetValue(wxString::FromUTF8(rule.topic));
  Control<wxTextCtrl>(dialog, 1006).SetValue(wxString::FromUTF8(rule.data_type));
  Control<wxSpinCtrl>(dialog, 1007).SetValue(rule.src.domain_id);
  Choose(Control<wxChoice>(dialog, 1008), rule.src.reliable ? 0 : 1);
  Control<wxSpinCtrl>(dialog, 1009).SetValue(rule.dst.domain_id);
  Choose(Control<wxChoice>(dialog, 1010), rule.dst.reliable ? 0 : 1);
}

void PressOk(RuleEditDialog& dialog) { Press(dialog, wxID_OK); }

void PressCancel(RuleEditDialog& dialog) { Press(dialog, wxID_CANCEL); }

// The reverse of FillRuleDialog: selection 0 reads as reliable, any other index as not reliable.
RuleDescription ReadRuleDialog(RuleEditDialog& dialog) {
  return MakeRule(static_cast<RuleKind>(Control<wxChoice>(dialog, 1004).GetSelection()),
                  Control<wxTextCtrl>(dialog, 1005).GetValue().utf8_string(),
                  Control<wxTextCtrl>(dialog, 1006).GetValue().utf8_string(),
                  Control<wxSpinCtrl>(dialog, 1007).GetValue(), Control<wxChoice>(dialog, 1008).GetSelection() == 0,
                  Control<wxSpinCtrl>(dialog, 1009).GetValue(), Control<wxChoice>(dialog, 1010).GetSelection() == 0);
}

namespace {

// Each callback adds a line. A single-item call replaces added, deleted or changed with that one
// item, and a batch call replaces added or deleted with the batch; ItemsChanged, ValueChanged,
// Cleared and Resort only add their line. Returning true tells the model that the notification was
// handled.
class RecordingNotifier : public wxDataViewModelNotifier {
 public:
  explicit RecordingNotifier(std::shared_ptr<NotificationLog::Record> record) : record_(std::move(record)) {}

  bool ItemAdded(const wxDataViewItem&, const wxDataViewItem& item) override {
    record_->lines.push_back("ItemAdded");
    record_->added = {item};
    return true;
  }
  bool ItemDeleted(const wxDataViewItem&, const wxDataViewItem& item) override {
    record_->lines.push_back("ItemDeleted");
    record_->deleted = {item};
    return true;
  }
  bool ItemChanged(const wxDataViewItem& item) override {
    record_->lines.push_back("ItemChanged");
    record_->changed = {item};
    return true;
  }
  bool ItemsAdded(const wxDataViewItem&, const wxDataViewItemArray& items) override {
    record_->lines.push_back("ItemsAdded " + std::to_string(items.size()));
    record_->added.assign(items.begin(), items.end());
    return true;
  }
  bool ItemsDeleted(const wxDataViewItem&, const wxDataViewItemArray& items) override {
    record_->lines.push_back("ItemsDeleted " + std::to_string(items.size()));
    record_->deleted.assign(items.begin(), items.end());
    return true;
  }
  bool ItemsChanged(const wxDataViewItemArray& items) override {
    record_->lines.push_back("ItemsChanged " + std::to_string(items.size()));
    return true;
  }
  bool ValueChanged(const wxDataViewItem&, unsigned int col) override {
    record_->lines.push_back("ValueChanged " + std::to_string(col));
    return true;
  }
  bool Cleared() override {
    record_->lines.push_back("Cleared");
    return true;
  }
  void Resort() override { record_->lines.push_back("Resort"); }

 private:
  std::shared_ptr<NotificationLog::Record> record_;
};

}  // namespace

// The model owns the notifier, so the record is shared: the log reads the same lines that the
// notifier writes.
NotificationLog::NotificationLog(wxDataViewModel& model) : model_(model), record_(std::make_shared<Record>()) {
  notifier_ = new RecordingNotifier(record_);
  model_.AddNotifier(notifier_);
}

NotificationLog::~NotificationLog() { model_.RemoveNotifier(notifier_); }

// Stops the bridges before the list is emptied; SetRuleList then shows the empty list in the view,
// and the current file and logged lines are cleared.
void AppTest::SetUp() {
  app.StopVelmora();
  app.rule_list.clear();
  app.main_window->SetRuleList(app.rule_list);
  app.current_file_path.clear();
  LoggedLines().clear();
}

// A function-local static, so the map exists whenever a registration in another file's static
// object first uses it.
std::map<std::string, Scenario>& Scenarios() {
  static std::map<std::string, Scenario> scenarios;
  return scenarios;
}

ScenarioRegistration::ScenarioRegistration(const std::string& name, Scenario scenario) {
  Scenarios().emplace(name, std::move(scenario));
}

namespace {

// readlink does not add a terminating zero; the zeroed array and the length minus one keep one. On
// failure it reports and returns an empty string.
std::string ThisProgram() {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) ADD_FAILURE() << "cannot find this program";
  return self;
}

// A copy of this program and of the DDS library it loads where any user may
// run them: the build tree may lie below a directory that only root enters.
class ProgramCopy {
 public:
  // The scratch directory is opened to 0755 so that user 65534 can enter it; dladdr on wlog_write
  // finds the file of the library that defines it.
  ProgramCopy() {
    chmod(dir_.Path().c_str(), 0755);
    Dl_info library{};
    if (dladdr(reinterpret_cast<void*>(&wlog_write), &library) == 0 || library.dli_fname == nullptr) {
      ADD_FAILURE() << "cannot find the DDS library";
      return;
    }
    Copy(library.dli_fname);
    program_ = Copy(ThisProgram());
  }
  const std::string& Program() const { return program_; }
  // Searched before the program's own library path.
  std::string LibraryPath() const { return dir_.Path(); }

 private:
  std::string Copy(const std::string& path) {
    // Keeps the name after the last slash; a path with no slash wraps npos plus one to 0 and keeps
    // the whole path.
    const std::string copy = dir_.Path() + "/" + path.substr(path.rfind('/') + 1);
    velmora_test::WriteFile(copy, velmora_test::ReadFile(path));
    EXPECT_EQ(chmod(copy.c_str(), 0755), 0) << copy;
    return copy;
  }

  velmora_test::TempDir dir_;
  std::string program_;
};

// as_user is a command prefix placed before the program. The child gets 120 s; a timeout and a
// non-zero exit both fail, and value_or(-1) makes a missing status fail the exit check too.
std::string RunScenarioAs(const std::vector<std::string>& as_user, const std::string& program, const std::string& name,
                          const std::string& home, Environment environment) {
  std::vector<std::string> argv = as_user;
  argv.push_back(program);
  environment.emplace_back("VELMORA_GUI_SCENARIO", name);
  environment.emplace_back("HOME", home);
  velmora_test::Process child({argv, environment, {}, ""});
  const auto status = child.Wait(std::chrono::seconds(120));
  EXPECT_TRUE(status.has_value()) << "scenario " << name << " did not end:\n" << child.Stdout() << child.Stderr();
  EXPECT_EQ(status.value_or(-1), 0) << "scenario " << name << ":\n" << child.Stdout() << child.Stderr();
  return child.Stderr();
}

}  // namespace

std::string RunScenario(const std::string& name, const std::string& home, const Environment& environment) {
  return RunScenarioAs({}, ThisProgram(), name, home, environment);
}

std::string RunScenarioUnprivileged(const std::string& name, const std::string& home, const Environment& environment) {
  Environment variables = environment;
  // The X server lets in who can read its key, which only root can read.
  if (const char* key = std::getenv("XAUTHORITY")) {
    const std::string copy = home + "/.Xauthority";
    velmora_test::WriteFile(copy, velmora_test::ReadFile(key));
    // Owned by 65534 so that the unprivileged child can read its copy of the key.
    EXPECT_EQ(chown(copy.c_str(), 65534, 65534), 0);
    variables.emplace_back("XAUTHORITY", copy);
  }
  const ProgramCopy copy;
  // Points the loader at the copied library, next to the copied program.
  variables.emplace_back("LD_LIBRARY_PATH", copy.LibraryPath());
  return RunScenarioAs({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, copy.Program(), name, home,
                       variables);
}

namespace {
bool program_ended = false;
}  // namespace

// OnRun runs the main loop until the main window is gone. The ModalScript lives through OnExit, so
// the dialogs shown while exiting are answered; program_ended keeps main from calling OnExit a
// second time.
int RunUntilProgramEnds(VelmoraGuiApp& app, std::vector<ModalStep> exit_dialogs) {
  const int result = app.OnRun();
  ModalScript script(std::move(exit_dialogs));
  app.OnExit();
  program_ended = true;
  // What went wrong at the end is shown before the program is gone.
  wxLog::FlushActive();
  return result;
}

bool ProgramEnded() { return program_ended; }

std::vector<std::string>& LoggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace gui_test
