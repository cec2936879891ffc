// velmora: runs the bridges of one rule file in the foreground until SIGINT
// or SIGTERM, then releases them in order.
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tamordds/arch.h>
#include <tamordds/wlog.h>

#include "bridge.h"
#include "config.h"
#include "dds_manager.h"
#include "xgetopt.h"

// The signal handler touches only this flag and the semaphore, both safe to
// use there; a lock-free atomic never hides a lock the handler could
// deadlock on.
static_assert(std::atomic<bool>::is_always_lock_free);
static std::atomic<bool> is_running{true};
// Posted by the handler so the main thread sleeps instead of polling; a
// signal between the flag test and the wait leaves a count behind, so it is
// never missed.
static sem_t wake_semaphore;

static const char* const VERSION = "2.1.0";
static const char* const DEFAULT_CONFIG_PATH = "/etc/tamornet/fieldkit/bridge/bridge.yaml";

static const x_option LONG_OPTIONS[] = {
    {"help", 0, nullptr, 'h'},
    {"config", 1, nullptr, 'c'},
    {nullptr, 0, nullptr, 0},
};

static void PrintUsage() {
  std::fputs(
      "Usage: ./velmora [OPTION]\n"
      "\n"
      "OPTIONAL ARGUMENTS:\n"
      "  -h, --help\n"
      "  -c, --config <config_path>\n"
      "    If velmora is implemented without option, it will check below paths\n"
      "      1. Environment variable: VELMORA_CONFIG\n"
      "      2. Current directory: ./bridge.yaml\n"
      "      3. Default path: /etc/tamornet/fieldkit/bridge/bridge.yaml\n",
      stdout);
}

static void OnSignalHandler(int) {
  is_running = false;
  sem_post(&wake_semaphore);
}

static bool LogEnabled(int level) { return WLOG_GLOBAL_INSTANCE->threshold <= static_cast<uint32_t>(level); }

static void ReleaseInOrder(std::vector<std::shared_ptr<Bridge>>& bridges, std::shared_ptr<DdsManager>& manager) {
  // Every bridge's readers and writers live on the manager's domains, so the
  // bridges go first, first to last, and the manager after the last one.
  for (auto& bridge : bridges) bridge.reset();
  bridges.clear();
  manager.reset();
}

int main(int argc, char** argv) {
  const char* user_path = nullptr;
  for (;;) {
    const int option = x_getopt_long(argc, argv, "hc:", LONG_OPTIONS, nullptr);
    if (option == -1) break;
    if (option == 'c') {
      user_path = x_optarg;
      continue;
    }
    // 'h' ends here at once: later words are not read and an earlier -c is
    // not tested.  Anything else was already explained by the parser.
    PrintUsage();
    return option == 'h' ? 0 : 1;
  }

  std::string config_path;
  if (user_path != nullptr) {
    if (!arch_fexists(user_path)) {
      if (LogEnabled(WLOG_ERROR))
        wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Failed to set configuration from user path");
      PrintUsage();
      return 1;
    }
    if (LogEnabled(WLOG_INFO))
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "Bridge configures are referenced by user path");
    config_path = user_path;
  } else {
    // A set variable, even an empty one, replaces ./bridge.yaml as the
    // candidate rather than coming before it.
    const char* from_env = std::getenv("VELMORA_CONFIG");
    config_path = from_env != nullptr ? from_env : "bridge.yaml";
    if (!arch_fexists(config_path.c_str())) {
      config_path = DEFAULT_CONFIG_PATH;
      if (!arch_fexists(config_path.c_str())) {
        PrintUsage();
        return -1;
      }
    }
  }

  const std::optional<AppConfig> config = AppConfig::LoadFromYamlFile(config_path);
  if (!config) {
    if (LogEnabled(WLOG_ERROR))
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Cannot parse config File. Please check config file format");
    return 1;
  }
  const std::vector<RuleDescription>& rules = config->GetRuleList();
  if (rules.empty()) {
    if (LogEnabled(WLOG_WARNING))
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, 0, 0, 0, "There are no rules in the config file for Velmora.");
    return 1;
  }

  std::shared_ptr<DdsManager> manager = DdsManager::Create();
  std::vector<std::shared_ptr<Bridge>> bridges;
  bridges.reserve(rules.size());
  for (const RuleDescription& rule : rules) {
    std::shared_ptr<Bridge> bridge = Bridge::Create(rule, manager);
    if (!bridge) {
      // All or nothing: no bridge keeps running when one cannot be made.
      if (LogEnabled(WLOG_ERROR))
        wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0,
                   "Failed to initialize Velmora; cannot create a bridge instance");
      ReleaseInOrder(bridges, manager);
      return 2;
    }
    bridges.push_back(std::move(bridge));
  }

  // Until here SIGINT and SIGTERM keep their default action and end a start-up
  // at once; from now on they ask for an orderly stop.  With these arguments
  // neither sem_init nor sigaction can fail.
  sem_init(&wake_semaphore, 0, 0);
  struct sigaction action {};
  action.sa_handler = OnSignalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (LogEnabled(WLOG_INFO))
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "TamorDDS Velmora v%s is running, please wait...", VERSION);
  if (LogEnabled(WLOG_INFO))
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "Press Ctrl + c if you want to leave velmora.");

  // An early return of the wait (EINTR) only leads to the next test of the flag.
  while (is_running) sem_wait(&wake_semaphore);

  ReleaseInOrder(bridges, manager);
  return 0;
}
