#include "velmora_gui_app.h"

#include <algorithm>
#include <string>
#include <utility>

#include <tamordds/dds.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <yaml-cpp/yaml.h>

#include "app_icon.h"
#include "file_content.h"
#include "main_frame.h"

VelmoraGuiApp& wxGetApp() { return *static_cast<VelmoraGuiApp*>(wxApp::GetInstance()); }

namespace {

const char PRODUCT_TITLE[] = "TamorDDS Velmora";
const char RULE_FILE_NAME[] = "bridge.yaml";

// Bridges go first to last, and all of them before the manager they use.
void ReleaseBridges(std::vector<std::shared_ptr<Bridge>>& bridges) {
  for (auto& bridge : bridges) {
    bridge.reset();
  }
  bridges.clear();
}

// Makes the directory and every missing parent, nearest the existing
// ancestor first; stops at the first failure.
bool MakeDirectoryWithParents(const wxString& dir) {
  wxFileName name;
  name.AssignDir(dir);
  wxArrayString missing;
  while (name.GetDirCount() > 0 && !wxDirExists(name.GetFullPath())) {
    missing.push_back(name.GetDirs().Last());
    name.RemoveLastDir();
  }
  for (auto component = missing.rbegin(); component != missing.rend(); ++component) {
    name.AppendDir(*component);
    if (!wxMkdir(name.GetFullPath(), 0777)) {
      return false;
    }
  }
  return true;
}

void EmitEndpoint(YAML::Emitter& out, const char* key, const EndpointDescription& endpoint) {
  out << YAML::Key << key << YAML::Value << YAML::BeginMap;
  out << YAML::Key << "domain_id" << YAML::Value << endpoint.domain_id;
  out << YAML::Key << "reliability" << YAML::Value << (endpoint.reliable ? "reliable" : "besteffort");
  out << YAML::EndMap;
}

std::string EmitRuleFile(const std::vector<RuleWithId>& rules) {
  static const char* const TYPE_STR_TABLE[] = {"dds", "ros2-msg", "ros2-service", "ros2-action"};
  static const char* const SRC_STR[] = {"src", "src", "proxy_service", "proxy_service"};
  static const char* const DST_STR[] = {"dst", "dst", "service", "service"};
  YAML::Emitter out;
  out << YAML::BeginMap << YAML::Key << "rules" << YAML::Value;
  // This yaml-cpp puts an empty block sequence on a line of its own; the
  // flow form keeps an empty list to the one line "rules: []".
  if (rules.empty()) {
    out << YAML::Flow;
  }
  out << YAML::BeginSeq;
  for (const auto& rule : rules) {
    // Every stored rule has a kind of 0..3: the reader and the dialog make no other.
    const auto kind = static_cast<std::size_t>(rule.kind);
    out << YAML::BeginMap;
    out << YAML::Key << "type" << YAML::Value << TYPE_STR_TABLE[kind];
    out << YAML::Key << "topic" << YAML::Value << rule.topic;
    out << YAML::Key << "data_type" << YAML::Value << rule.data_type;
    EmitEndpoint(out, SRC_STR[kind], rule.src);
    EmitEndpoint(out, DST_STR[kind], rule.dst);
    out << YAML::EndMap;
  }
  out << YAML::EndSeq << YAML::EndMap << YAML::Newline;
  return std::string(out.c_str(), out.size());
}

void ShowWarning(const wxString& message, wxWindow* parent) {
  wxMessageBox(message, PRODUCT_TITLE, wxOK | wxICON_WARNING | wxCENTRE, parent);
}

}  // namespace

VelmoraGuiApp::VelmoraGuiApp() = default;

VelmoraGuiApp::~VelmoraGuiApp() = default;

bool VelmoraGuiApp::OnInit() {
  if (!wxApp::OnInit()) {
    return false;
  }
  // The icon holds ICO images, some of them stored as PNG.
  wxInitAllImageHandlers();
  icons = LoadAppIcon();
  SetVendorName("tamornet");
  SetAppName("velmora");
  SetAppDisplayName(PRODUCT_TITLE);

  const wxString dir = UserDataDir();
  user_rule_file = UserRuleFile(UserRuleFilePath());
  wxString notice;
  if (!wxDirExists(dir) && !MakeDirectoryWithParents(dir)) {
    wxLogError("Failed to create directory");
  } else {
    for (const auto& rule : user_rule_file.Load(notice)) {
      rule_list.emplace_back(NextRuleId(), rule);
    }
  }

  main_window = new MainFrame();
  main_window->Show(true);
  main_window->SetIcons(icons);
  main_window->SetRuleList(rule_list);
  // Told over the window, once the program runs.
  if (!notice.empty()) {
    CallAfter([this, notice] { ShowWarning(notice, main_window); });
  }
  return true;
}

int VelmoraGuiApp::OnExit() {
  ReleaseBridges(bridges);
  manager.reset();
  dds_DomainParticipantFactory_shutdown();
  // A failure was logged by the writer; nobody is left to tell at this point.
  if (user_rule_file.MayWrite()) {
    WriteRuleListToFile(rule_list, user_rule_file.Path());
  }
  return wxApp::OnExit();
}

void VelmoraGuiApp::RunVelmora() {
  if (manager) {
    return;
  }
  auto new_manager = DdsManager::Create();
  std::vector<std::shared_ptr<Bridge>> new_bridges;
  new_bridges.reserve(rule_list.size());
  for (const auto& rule : rule_list) {
    auto bridge = Bridge::Create(rule, new_manager);
    if (!bridge) {
      LogRuleWithoutBridge(new_bridges.size(), rule_list.size(), rule);
      ShowWarning("Failed to initialize Velmora; cannot create a bridge instance", nullptr);
      // All or nothing: what stood so far goes again.
      ReleaseBridges(new_bridges);
      return;
    }
    new_bridges.push_back(std::move(bridge));
  }
  manager = std::move(new_manager);
  bridges = std::move(new_bridges);
  main_window->UpdateUi(Running);
}

void VelmoraGuiApp::StopVelmora() {
  ReleaseBridges(bridges);
  manager.reset();
  main_window->UpdateUi(Stopped);
}

wxIconBundle VelmoraGuiApp::GetAppIcon() const { return icons; }

void VelmoraGuiApp::CreateRule(RuleDescription&& rule) {
  rule_list.emplace_back(NextRuleId(), std::move(rule));
  main_window->SetRuleList(rule_list);
}

void VelmoraGuiApp::UpdateRule(RuleWithId&& rule) {
  const auto stored = std::find(rule_list.begin(), rule_list.end(), rule.id);
  if (stored == rule_list.end()) {
    return;
  }
  *stored = rule;
  main_window->UpdateUiRule(*stored);
}

void VelmoraGuiApp::RemoveRules(const std::vector<unsigned long>& ids) {
  for (const unsigned long id : ids) {
    const auto stored = std::find(rule_list.begin(), rule_list.end(), id);
    if (stored != rule_list.end()) {
      rule_list.erase(stored);
    }
  }
  main_window->RemoveUiRuleList(ids);
}

bool VelmoraGuiApp::IsRuleDuplicated(const RuleWithId& rule) const {
  return std::any_of(rule_list.begin(), rule_list.end(), [&](const RuleWithId& stored) {
    return stored != rule.id && stored.kind == rule.kind && stored.dst.domain_id == rule.dst.domain_id &&
           stored.src.domain_id == rule.src.domain_id && stored.topic == rule.topic &&
           stored.data_type == rule.data_type;
  });
}

bool VelmoraGuiApp::IsRuleConflict(const RuleWithId& rule) const {
  // A rule must join two different domains.
  if (rule.src.domain_id == rule.dst.domain_id) {
    return true;
  }
  // The same relay the other way round would send every sample back.
  return std::any_of(rule_list.begin(), rule_list.end(), [&](const RuleWithId& stored) {
    return stored != rule.id && stored.kind == rule.kind && stored.dst.domain_id == rule.src.domain_id &&
           stored.src.domain_id == rule.dst.domain_id && stored.topic == rule.topic &&
           stored.data_type == rule.data_type;
  });
}

void VelmoraGuiApp::OpenFile(const wxString& path) {
  const auto config = AppConfig::LoadFromYamlFile(path.utf8_string());
  if (!config) {
    ShowWarning("Failed to open the yaml file", main_window);
    return;
  }
  current_file_path = path;
  rule_list.clear();
  for (const auto& rule : config->GetRuleList()) {
    rule_list.emplace_back(NextRuleId(), rule);
  }
  main_window->SetRuleList(rule_list);
}

void VelmoraGuiApp::ImportFromFile(const wxString& path) {
  const auto config = AppConfig::LoadFromYamlFile(path.utf8_string());
  if (!config) {
    ShowWarning("Failed to open the yaml file", main_window);
    return;
  }
  std::vector<RuleWithId> accepted;
  for (const auto& rule : config->GetRuleList()) {
    // Every candidate uses up an id, accepted or not.
    RuleWithId candidate(NextRuleId(), rule);
    if (IsRuleConflict(candidate) || IsRuleDuplicated(candidate)) {
      continue;
    }
    accepted.push_back(candidate);
    // Stored at once, so later rules of the same file are checked against it.
    rule_list.push_back(candidate);
  }
  main_window->AddRuleList(accepted);
}

void VelmoraGuiApp::Save(const wxString& path) {
  if (WriteRuleListToFile(rule_list, path)) {
    current_file_path = path;
  } else {
    ShowWarning("Failed to write the yaml file", main_window);
  }
}

const wxString& VelmoraGuiApp::GetCurrentOpenedFilePath() const { return current_file_path; }

bool VelmoraGuiApp::WriteRuleListToFile(const std::vector<RuleWithId>& rules, const wxString& path) {
  if (!ReplaceFileContent(path.utf8_string(), EmitRuleFile(rules))) {
    wxLogSysError("Cannot write the rule file '%s'", path);
    return false;
  }
  return true;
}

unsigned long VelmoraGuiApp::NextRuleId() { return last_rule_id.fetch_add(1) + 1; }

wxString VelmoraGuiApp::UserDataDir() {
  // The toolkit names it ~/.<vendor>/<app>, after SetVendorName and SetAppName.
  wxStandardPaths& paths = wxStandardPaths::Get();
  paths.UseAppInfo(wxStandardPaths::AppInfo_VendorName | wxStandardPaths::AppInfo_AppName);
  paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
  return paths.GetUserDataDir();
}

wxString VelmoraGuiApp::UserRuleFilePath() { return wxFileName(UserDataDir(), RULE_FILE_NAME).GetFullPath(); }
