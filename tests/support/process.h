// Helpers for tests that drive real programs: child processes with their
// output captured, temporary directories and file access.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora_test {

// Where the child's stdout and stderr go.
enum class ChildOutput {
  Captured,    // into pipes that the Process reads
  ReaderGone,  // into pipes whose reading ends are closed at once: writes fail with EPIPE
  Closed,      // nowhere: the child starts with both descriptors closed
};

struct ProcessOptions {
  std::vector<std::string> argv;                             // argv[0] is the program path
  std::vector<std::pair<std::string, std::string>> env_set;  // added to / replacing the inherited environment
  std::vector<std::string> env_unset;                        // removed from the inherited environment
  std::string cwd;                                           // empty: inherit
  ChildOutput output = ChildOutput::Captured;
};

enum class Stream { Stdout, Stderr, Either };

// One child process with stdout and stderr captured (unless its options say
// otherwise).  Its stdin is /dev/null
// so that a child never competes with the test runner for the terminal.
class Process {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started
  // (no such file, not executable, bad working directory).
  explicit Process(ProcessOptions options);
  // Kills the child with SIGKILL if it still runs and reaps it.
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const;
  // Does nothing once the child has been reaped, so that a recycled pid is
  // never hit.
  void Signal(int signal_number);
  // Exit status (0..255), or 128 + signal number when a signal ended the
  // child; nullopt when it still runs after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // True once the captured text of the stream(s) contains needle; false on
  // timeout or as soon as the stream(s) closed without it.
  bool WaitForOutput(const std::string& needle, std::chrono::milliseconds timeout,
                     Stream stream = Stream::Either);
  std::string Stdout() const;  // all captured so far
  std::string Stderr() const;

 private:
  void DrainOutput(int out_fd, int err_fd);
  void AwaitExit();
  bool Contains(const std::string& needle, Stream stream) const;
  bool OutputClosed(Stream stream) const;

  pid_t pid_ = -1;
  int wake_pipe_[2] = {-1, -1};  // wakes the drain thread when we give up on a child
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_;
  std::string stderr_;
  bool stdout_closed_ = false;
  bool stderr_closed_ = false;
  std::optional<int> exit_status_;
  std::thread drain_thread_;
  std::thread exit_thread_;
};

// A fresh directory under $TMPDIR (or /tmp), removed with its content when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const;

 private:
  std::string path_;
};

// This process's standard error stream goes into a file while the object
// lives, for tests that check the lines a library call logged.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();  // puts the stream back
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  std::string Text() const;  // all written so far

 private:
  TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

// $VELMORA_BUILD_DIR/relative; the build directory this library was
// configured in when the variable is not set (a test run by hand).
std::string BuildPath(const std::string& relative);
// $VELMORA_SOURCE_DIR/relative, with the same fallback.
std::string SourcePath(const std::string& relative);
// Both throw std::runtime_error when the file cannot be written or read.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace velmora_test
