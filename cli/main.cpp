// velmora: runs the bridges of one rule file in the foreground until SIGINT,
// SIGTERM or SIGHUP, then releases them in order.
//
// Signals: SIGPIPE is ignored from the start, so that output nobody reads
// any more (a closed terminal, `velmora 2>&1 | head -1`) is a failed write
// and not the relay's end.  SIGUSR1, SIGUSR2 and SIGALRM, whose default
// action would end the relay without its orderly stop, are logged and
// ignored.  SIGINT, SIGTERM and SIGHUP keep their default action until the
// bridges stand, then ask for the orderly stop; a SIGHUP that was ignored
// when velmora started (nohup) stays ignored.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// Signals that were ignored since the main thread last looked, one bit each;
// the main thread logs them.
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static std::atomic<uint32_t> ignored_signals{0};

// The signals that would end velmora by default but are only logged.
struct NamedSignal {
  int number;
  const char* name;
};
static const NamedSignal IGNORED_SIGNALS[] = {{SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};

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

static void OnIgnoredSignal(int signal_number) {
  for (size_t i = 0; i < sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0]; ++i)
    if (IGNORED_SIGNALS[i].number == signal_number) ignored_signals |= 1u << i;
  sem_post(&wake_semaphore);
}

static bool LogEnabled(int level) { return WLOG_GLOBAL_INSTANCE->threshold <= static_cast<uint32_t>(level); }

// Handlers stay installed and interrupted system calls restart.
static void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

static bool IsIgnored(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A closed standard stream would hand its number to the next file or socket
// opened, and log lines or the usage text would land there: such a stream is
// opened on /dev/null instead.
static void KeepStandardStreamsOpen() {
  // open() takes the lowest free number: it fills the closed ones first.
  int fd;
  do {
    fd = open("/dev/null", O_RDWR);
  } while (fd >= 0 && fd <= STDERR_FILENO);
  if (fd > STDERR_FILENO) close(fd);
}

static void LogIgnoredSignals() {
  const uint32_t seen = ignored_signals.exchange(0);
  for (size_t i = 0; i < sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0]; ++i)
    if ((seen & (1u << i)) != 0 && LogEnabled(WLOG_WARNING))
      wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, 0, 0, 0,
                 "Ignored %s: velmora stops only on SIGINT, SIGTERM or SIGHUP", IGNORED_SIGNALS[i].name);
}

// Why a rule-file candidate is missing, for the line that says none was found.
static std::string MissingBecause(const char* what, const std::string& path) {
  const int reason = errno;
  wlog_value_t shown;
  return std::string(what) + " '" + wlog_value(&shown, path.c_str()) + "': " + std::strerror(reason);
}

static void ReleaseInOrder(std::vector<std::shared_ptr<Bridge>>& bridges, std::shared_ptr<DdsManager>& manager) {
  // Every bridge's readers and writers live on the manager's domains, so the
  // bridges go first, first to last, and the manager after the last one.
  for (auto& bridge : bridges) bridge.reset();
  bridges.clear();
  manager.reset();
}

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  // With these arguments neither sem_init nor sigaction can fail.
  sem_init(&wake_semaphore, 0, 0);
  signal(SIGPIPE, SIG_IGN);
  for (const NamedSignal& ignored : IGNORED_SIGNALS) Install(ignored.number, OnIgnoredSignal);
  const bool keep_sighup_ignored = IsIgnored(SIGHUP);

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
      const int reason = errno;
      wlog_value_t shown;
      if (LogEnabled(WLOG_ERROR)) {
        wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Failed to set configuration from user path");
        wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "Rule file '%s': %s", wlog_value(&shown, user_path),
                   std::strerror(reason));
      }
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
      const std::string first =
          MissingBecause(from_env != nullptr ? "VELMORA_CONFIG" : "in the current directory", config_path);
      config_path = DEFAULT_CONFIG_PATH;
      if (!arch_fexists(config_path.c_str())) {
        const std::string second = MissingBecause("default path", config_path);
        if (LogEnabled(WLOG_ERROR))
          wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "No rule file found (%s; %s)", first.c_str(),
                     second.c_str());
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
      LogRuleWithoutBridge(bridges.size(), rules.size(), rule);
      ReleaseInOrder(bridges, manager);
      return 2;
    }
    bridges.push_back(std::move(bridge));
  }

  // Until here SIGINT, SIGTERM and SIGHUP keep their default action and end
  // a start-up at once; from now on they ask for an orderly stop.
  Install(SIGINT, OnSignalHandler);
  Install(SIGTERM, OnSignalHandler);
  if (!keep_sighup_ignored) Install(SIGHUP, OnSignalHandler);

  if (LogEnabled(WLOG_INFO))
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "TamorDDS Velmora v%s is running, please wait...", VERSION);
  if (LogEnabled(WLOG_INFO))
    wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "Press Ctrl + c if you want to leave velmora.");

  // An early return of the wait (EINTR) only leads to the next test of the
  // flag; an ignored signal wakes the wait to be logged.
  LogIgnoredSignals();
  while (is_running) {
    sem_wait(&wake_semaphore);
    LogIgnoredSignals();
  }

  ReleaseInOrder(bridges, manager);
  return 0;
}
