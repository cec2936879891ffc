/*
 * Starts a child program with posix_spawnp, with stdin on /dev/null and stdout and stderr sent
 * into pipes or closed, then tracks it with two threads. The drain thread copies pipe data into
 * stdout_ and stderr_. The exit thread waits for the child to end, wakes the drain thread through
 * wake_pipe_, joins it, and only then reaps the child and records exit_status_. All shared fields
 * are guarded by mutex_, and changed_ is notified on every change so that Wait and WaitForOutput
 * can block on it. TempDir, CapturedStderr and the file and path helpers are small standalone
 * tools for the tests.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace velmora_test {
namespace {

// The error number is passed in rather than read here because calls made between the failure and
// this one may overwrite errno.
std::runtime_error SystemError(const std::string& what, int error) {
  return std::runtime_error(what + ": " + strerror(error));
}

// Copies this process's environ, drops every entry whose name appears in env_unset or env_set,
// then appends env_set as NAME=value. For example, inherited A=1 and B=2 with env_set {B,3} and
// env_unset {A} gives B=3. A name in both lists ends up set.
std::vector<std::string> BuildEnvironment(const ProcessOptions& options) {
  auto replaced = [&options](const std::string& entry) {
    // An entry without '=' is compared whole, because find yields npos and substr then takes the
    // full string.
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& unset : options.env_unset) {
      if (unset == name) return true;
    }
    for (const auto& set : options.env_set) {
      if (set.first == name) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) env.emplace_back(*entry);
  }
  for (const auto& set : options.env_set) env.push_back(set.first + "=" + set.second);
  return env;
}

// The pointers point into the strings' buffers, so the vector of strings must outlive the array
// and stay unchanged while it is in use. The trailing nullptr is the terminator that exec-style
// calls expect.
std::vector<char*> PointerArray(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Closed slots become -1, so a second call, or a call on a pair that was never opened, does
// nothing.
void ClosePair(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

// Owns the spawn attribute and file-action objects for the span of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Process::Process(ProcessOptions options) {
  if (options.argv.empty()) throw std::runtime_error("Process: empty argv");
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of the child; only the copies made on descriptors 1 and
  // 2 survive the exec. On any failure every pair is closed, and pairs never opened are still -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    // errno is saved first because the close calls in ClosePair may change it.
    const int error = errno;
    ClosePair(out_pipe);
    ClosePair(err_pipe);
    ClosePair(wake_pipe_);
    throw SystemError("Process: pipe", error);
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  // With Closed the pipes are still created but never attached to the child.
  if (options.output == ChildOutput::Closed) {
    posix_spawn_file_actions_addclose(&setup.actions_, 1);
    posix_spawn_file_actions_addclose(&setup.actions_, 2);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions_, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions_, err_pipe[1], 2);
  }
  if (!options.cwd.empty()) {
    // A chdir that fails makes posix_spawnp return an error, so a bad cwd throws below.
    posix_spawn_file_actions_addchdir_np(&setup.actions_, options.cwd.c_str());
  }
  // The test runner may block or ignore signals on some of its threads; the
  // child must see SIGINT and SIGTERM as a shell-started program would.
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&setup.attr_, &no_signals);
  posix_spawnattr_setsigdefault(&setup.attr_, &all_signals);
  // Without these flags the mask and the default set given above are not applied.
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = BuildEnvironment(options);
  std::vector<char*> envp = PointerArray(env);
  // These pointers point into the by-value options parameter, which lives until the constructor
  // returns.
  std::vector<char*> argv = PointerArray(options.argv);
  // posix_spawnp searches PATH when argv[0] has no slash.
  const int error =
      posix_spawnp(&pid_, argv[0], &setup.actions_, &setup.attr_, argv.data(), envp.data());
  // The parent drops its write ends whether or not the spawn worked, so the read ends reach end of
  // file once every writer in the child's tree has closed them.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (error != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    ClosePair(wake_pipe_);
    throw SystemError("Process: cannot start " + options.argv[0], error);
  }
  // For ReaderGone and Closed the read ends go now. DrainOutput then gets -1 for both streams and
  // only marks them closed.
  if (options.output != ChildOutput::Captured) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    out_pipe[0] = err_pipe[0] = -1;
  }
  // drain_thread_ must be assigned before exit_thread_ starts, because AwaitExit joins it.
  drain_thread_ = std::thread(&Process::DrainOutput, this, out_pipe[0], err_pipe[0]);
  exit_thread_ = std::thread(&Process::AwaitExit, this);
}

Process::~Process() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checking and killing under the lock keeps this atomic against AwaitExit recording the
    // status, so a reaped pid is never signalled. Joining exit_thread_ also covers the drain
    // thread, which AwaitExit joined.
    if (!exit_status_) kill(pid_, SIGKILL);
  }
  exit_thread_.join();
  // The wake pipe is closed only after both threads that use it have finished.
  ClosePair(wake_pipe_);
}

pid_t Process::Pid() const { return pid_; }

void Process::Signal(int signal_number) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Until exit_status_ is set the child is at worst a zombie, so its pid
  // cannot have been given to another process.
  if (!exit_status_) kill(pid_, signal_number);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once if the child has already exited; a zero timeout only samples the state.
  changed_.wait_for(lock, timeout, [this] { return exit_status_.has_value(); });
  return exit_status_;
}

bool Process::WaitForOutput(const std::string& needle, std::chrono::milliseconds timeout,
                            Stream stream) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Stops early once the chosen streams have reached end of file, because the needle can no longer
  // appear. The result is checked again afterwards, so a needle that came with the final bytes
  // still counts. Either waits for both streams to close.
  changed_.wait_for(lock, timeout,
                    [&] { return Contains(needle, stream) || OutputClosed(stream); });
  return Contains(needle, stream);
}

std::string Process::Stdout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
}

std::string Process::Stderr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stderr_;
}

// Runs with mutex_ held and searches the whole captured text each time, so a needle split across
// two reads still matches.
bool Process::Contains(const std::string& needle, Stream stream) const {
  const bool in_out = stdout_.find(needle) != std::string::npos;
  const bool in_err = stderr_.find(needle) != std::string::npos;
  switch (stream) {
    case Stream::Stdout: return in_out;
    case Stream::Stderr: return in_err;
    case Stream::Either: return in_out || in_err;
  }
  return false;
}

bool Process::OutputClosed(Stream stream) const {
  switch (stream) {
    case Stream::Stdout: return stdout_closed_;
    case Stream::Stderr: return stderr_closed_;
    case Stream::Either: return stdout_closed_ && stderr_closed_;
  }
  return true;
}

// Runs on drain_thread_. Either descriptor may be -1 for an uncaptured stream, and poll ignores
// negative descriptors.
void Process::DrainOutput(int out_fd, int err_fd) {
  int fds[2] = {out_fd, err_fd};
  std::string* texts[2] = {&stdout_, &stderr_};
  bool* closed[2] = {&stdout_closed_, &stderr_closed_};
  // This buffer is used only on this thread. read runs before the lock is taken, so waiters are
  // not blocked during a read.
  char buffer[65536];

  // Returns false once the descriptor reached end of file (or would block,
  // after the child has gone and only the final drain is wanted).
  auto read_some = [&](int i) {
    const ssize_t n = read(fds[i], buffer, sizeof buffer);
    // On EINTR the stream stays open and the next poll retries.
    if (n < 0 && errno == EINTR) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n > 0) {
      texts[i]->append(buffer, static_cast<size_t>(n));
    } else {
      *closed[i] = true;
    }
    changed_.notify_all();
    return n > 0;
  };

  bool child_gone = false;
  while (!child_gone && (fds[0] >= 0 || fds[1] >= 0)) {
    // Blocks with no timeout until data arrives, a pipe hangs up, or AwaitExit writes the wake
    // byte.
    pollfd polls[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(polls, 3, -1) < 0) {
      if (errno == EINTR) continue;
      // Any other poll error ends the loop, and the open descriptors still get the final drain
      // below.
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP with no data makes read return 0, so a hang-up goes down the same path as end of
      // file.
      if (fds[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          !read_some(i)) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
    // The wake byte is never read, so once it arrives the pipe stays readable and the loop ends.
    child_gone = (polls[2].revents & POLLIN) != 0;
  }

  // The child has exited, so everything it wrote sits in the pipes; whatever
  // a grandchild may still write later is not waited for.
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    // Non-blocking, so a grandchild that holds the write end cannot make read block. Reading stops
    // at the first empty pipe (EAGAIN) instead of waiting for end of file.
    fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    while (read_some(i)) {
    }
    close(fds[i]);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // This also marks streams that were never captured, so WaitForOutput on them returns without
  // waiting.
  stdout_closed_ = stderr_closed_ = true;
  changed_.notify_all();
}

// Runs on exit_thread_. Waits for the exit without reaping, wakes the drain thread, joins it, then
// reaps and publishes the status under the lock.
void Process::AwaitExit() {
  siginfo_t info;
  // WNOWAIT leaves the child a zombie, which keeps its pid reserved until
  // the status is recorded under the mutex below.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  const char wake = 1;
  // One byte is enough, since the pipe is never read.
  while (write(wake_pipe_[1], &wake, 1) < 0 && errno == EINTR) {
  }
  // Output is complete before the status becomes visible, so a caller that
  // saw Wait() return can read all of it.
  drain_thread_.join();

  int status = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Reaping and setting exit_status_ under the same lock used by Signal and the destructor means
  // neither can signal a freed pid.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a child ended by SIGTERM (15) gives 143, and exit 3 gives 3.
  exit_status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  changed_.notify_all();
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the trailing XXXXXX in place, inside the
  // string's buffer.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/velmora-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw SystemError("TempDir: mkdtemp", errno);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a destructor cannot report; the directory is in /tmp anyway
  std::filesystem::remove_all(path_, ignored);
}

const std::string& TempDir::Path() const { return path_; }

namespace {
// An empty variable counts as unset; the fallback is a macro fixed at build time.
std::string JoinUnder(const char* variable, const char* fallback, const std::string& relative) {
  const char* base = getenv(variable);
  return std::string(base != nullptr && *base != '\0' ? base : fallback) + "/" + relative;
}
}  // namespace

std::string BuildPath(const std::string& relative) {
  return JoinUnder("VELMORA_BUILD_DIR", VELMORA_TEST_DEFAULT_BUILD_DIR, relative);
}

std::string SourcePath(const std::string& relative) {
  return JoinUnder("VELMORA_SOURCE_DIR", VELMORA_TEST_DEFAULT_SOURCE_DIR, relative);
}

// dir_ is declared before path_, so the directory exists before path_ is built from it.
CapturedStderr::CapturedStderr() : path_(dir_.Path() + "/stderr") {
  // Pending stdio output is flushed first so it goes to the real stderr, not into the file.
  fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The file is created or truncated with mode 0600 and then replaces descriptor 2; saved_ keeps
  // the original for the destructor.
  if (saved_ < 0 || fd < 0 || dup2(fd, STDERR_FILENO) < 0) throw SystemError("CapturedStderr", errno);
  close(fd);
}

CapturedStderr::~CapturedStderr() {
  fflush(stderr);
  // The flush above makes buffered text land in the file before the original descriptor comes
  // back.
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

std::string CapturedStderr::Text() const {
  // The flush makes buffered stdio text reach the file; each call reads the whole file again.
  fflush(stderr);
  return ReadFile(path_);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // close flushes, so checking the stream afterwards catches open and write failures alike.
  out.close();
  if (!out) throw std::runtime_error("WriteFile: cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("ReadFile: cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  // bad() reports read errors on the input stream; an empty file yields an empty string.
  if (in.bad()) throw std::runtime_error("ReadFile: cannot read " + path);
  return content.str();
}

}  // namespace velmora_test
