/*
 * Tests Process, TempDir, the file helpers and the path helpers by running small /bin/sh scripts.
 * The scripts check exit statuses, how output is kept per stream, waiting for output, signal
 * delivery, environment and working directory, and start failures. The tests wait on Process
 * itself, through Wait and WaitForOutput bounded by kBound, rather than on sleeps in the test.
 */
#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace velmora_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A passing test returns as soon as its condition holds, so this bound only matters when something
// hangs.
constexpr milliseconds kBound = seconds(30);  // only bounds a wait

ProcessOptions Shell(const std::string& script) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

struct ExitCase {
  const char* script;
  int status;
};

class ProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExitTest, ReportsExitStatusOrSignal) {
  Process process(Shell(GetParam().script));
  EXPECT_EQ(process.Wait(kBound), GetParam().status);
}

// With kill $$ the shell signals itself, and the expected value is 128 plus that signal, as
// AwaitExit maps it.
INSTANTIATE_TEST_SUITE_P(Statuses, ProcessExitTest,
                         ::testing::Values(ExitCase{"exit 0", 0}, ExitCase{"exit 3", 3},
                                           ExitCase{"exit 255", 255},
                                           ExitCase{"kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"kill -KILL $$", 128 + SIGKILL}));

TEST(Process, KeepsStdoutAndStderrApart) {
  Process process(Shell("echo to-out; echo to-err >&2"));
  ASSERT_EQ(process.Wait(kBound), 0);
  EXPECT_EQ(process.Stdout(), "to-out\n");
  EXPECT_EQ(process.Stderr(), "to-err\n");
  // Output is complete once Wait has returned, so these return at once. The Stdout case is false
  // because that stream is already closed, not because kBound ran out.
  EXPECT_TRUE(process.WaitForOutput("to-err", kBound, Stream::Stderr));
  EXPECT_FALSE(process.WaitForOutput("to-err", kBound, Stream::Stdout));
  EXPECT_TRUE(process.WaitForOutput("to-out", kBound, Stream::Either));
}

// A child that writes far more than a pipe holds, on both streams, must
// run to its end: the pipes are drained while the test waits elsewhere.
TEST(Process, CapturesLargeOutputOnBothStreams) {
  // 4 << 20 is 4194304 bytes per stream. One writer runs in the background so both pipes fill
  // together, and the child would stall unless both are read while it runs.
  const size_t size = 4u << 20;
  Process process(Shell("head -c " + std::to_string(size) + " /dev/zero | tr '\\0' o & " +
                        "head -c " + std::to_string(size) + " /dev/zero | tr '\\0' e >&2; wait"));
  ASSERT_EQ(process.Wait(kBound), 0);
  const std::string out = process.Stdout();
  const std::string err = process.Stderr();
  EXPECT_EQ(out.size(), size);
  EXPECT_EQ(err.size(), size);
  // Every byte arrived, none is missing, and none ended up on the wrong stream.
  EXPECT_EQ(out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(err.find_first_not_of('e'), std::string::npos);
}

TEST(Process, WaitsForLinesWhileTheChildStillRuns) {
  TempDir dir;
  const std::string go = dir.Path() + "/go";
  // The child prints its first line, then waits for the test to create a
  // file: the test sees the line while the child is still alive.
  Process process(Shell("echo first; while [ ! -e " + go + " ]; do sleep 0.05; done; echo second"));
  ASSERT_TRUE(process.WaitForOutput("first", kBound));
  // A zero timeout only samples: the child is still looping.
  EXPECT_FALSE(process.Wait(milliseconds(0)).has_value());
  EXPECT_EQ(process.Stdout(), "first\n");
  // Creating the file ends the child's loop.
  WriteFile(go, "");
  ASSERT_TRUE(process.WaitForOutput("second", kBound, Stream::Stdout));
  EXPECT_EQ(process.Wait(kBound), 0);
}

TEST(Process, WaitForOutputFailsWhenTheChildEndsWithoutIt) {
  Process process(Shell("echo something-else"));
  // Returns false once both streams close after the echo, long before kBound.
  EXPECT_FALSE(process.WaitForOutput("never printed", kBound));
  EXPECT_EQ(process.Stdout(), "something-else\n");
}

TEST(Process, DeliversSignalsToTheChild) {
  // The trap proves the child caught SIGTERM itself rather than being killed.
  Process process(Shell("trap 'echo got-term; exit 7' TERM; echo ready; "
                        "while :; do sleep 0.05; done"));
  ASSERT_TRUE(process.WaitForOutput("ready", kBound));
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(kBound), 7);
  EXPECT_NE(process.Stdout().find("got-term"), std::string::npos);
  process.Signal(SIGTERM);  // after reaping: must not reach any other process
  EXPECT_EQ(process.Wait(kBound), 7);
}

TEST(Process, ChildSeesDefaultSignalHandlingEvenIfTheParentBlocksSignals) {
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  // posix_spawn passes on the calling thread's mask unless it is reset. SIGINT is blocked here
  // only while the child is started.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previous), 0);
  Process process(Shell("echo ready; while :; do sleep 0.05; done"));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(process.WaitForOutput("ready", kBound));
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(kBound), 128 + SIGINT);
}

// A grandchild that keeps the pipes open must not hold up the report of the
// child's exit, and what the child wrote before exiting is all there.
TEST(Process, ChildExitIsReportedWhileAGrandchildHoldsThePipes) {
  // The background sleep keeps copies of the pipes open for 20 s; Wait must still return when the
  // shell exits. $! prints the sleep's pid on the first line.
  Process process(Shell("sleep 20 & echo $! ; echo done"));
  ASSERT_EQ(process.Wait(kBound), 0);
  const std::string out = process.Stdout();
  EXPECT_NE(out.find("done"), std::string::npos);
  const pid_t grandchild = std::atoi(out.c_str());
  ASSERT_GT(grandchild, 0);
  // The grandchild is killed so it does not outlive the test.
  kill(grandchild, SIGKILL);
}

TEST(Process, DestructorKillsAndReapsARunningChild) {
  pid_t pid = 0;
  {
    // exec replaces the shell, so the pid belongs to sleep itself.
    Process process(Shell("echo ready; exec sleep 60"));
    ASSERT_TRUE(process.WaitForOutput("ready", kBound));
    pid = process.Pid();
    // Signal 0 only checks that the pid names a process.
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // Reaped: the pid no longer names a process (not even a zombie).
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, AppliesEnvironmentAndWorkingDirectory) {
  // The child's environment is built from environ when Process is constructed, so these are
  // inherited.
  setenv("VELMORA_SUPPORT_INHERITED", "kept", 1);
  setenv("VELMORA_SUPPORT_REMOVED", "present", 1);
  setenv("VELMORA_SUPPORT_REPLACED", "old", 1);
  TempDir dir;
  ProcessOptions options = Shell(
      "echo \"$VELMORA_SUPPORT_INHERITED|${VELMORA_SUPPORT_REMOVED-unset}|"
      "$VELMORA_SUPPORT_REPLACED|$VELMORA_SUPPORT_ADDED|$(pwd -P)\"");
  options.env_set = {{"VELMORA_SUPPORT_REPLACED", "new"}, {"VELMORA_SUPPORT_ADDED", "added"}};
  options.env_unset = {"VELMORA_SUPPORT_REMOVED"};
  options.cwd = dir.Path();
  Process process(options);
  ASSERT_EQ(process.Wait(kBound), 0);
  const std::string real_dir = std::filesystem::canonical(dir.Path()).string();
  EXPECT_EQ(process.Stdout(), "kept|unset|new|added|" + real_dir + "\n");
}

TEST(Process, FindsProgramsOnThePath) {
  ProcessOptions options;
  // No slash, so the program is found through PATH.
  options.argv = {"echo", "found"};
  Process process(options);
  ASSERT_EQ(process.Wait(kBound), 0);
  EXPECT_EQ(process.Stdout(), "found\n");
}

TEST(Process, ThrowsWhenTheProgramCannotStart) {
  TempDir dir;
  const std::string not_executable = dir.Path() + "/plain-file";
  // The file holds a valid script, but ofstream creates it without execute permission.
  WriteFile(not_executable, "#!/bin/sh\necho no\n");
  ProcessOptions missing;
  missing.argv = {dir.Path() + "/no-such-program"};
  ProcessOptions bad_cwd = Shell("true");
  bad_cwd.cwd = dir.Path() + "/no-such-dir";
  ProcessOptions no_exec;
  no_exec.argv = {not_executable};
  for (const ProcessOptions* options : {&missing, &bad_cwd, &no_exec}) {
    // argv[0] is streamed into the failure message so the failing case can be named.
    EXPECT_THROW(Process{*options}, std::runtime_error) << options->argv[0];
  }
  // An empty argv throws before any descriptor is opened.
  EXPECT_THROW(Process{ProcessOptions{}}, std::runtime_error);
}

TEST(TempDir, IsCreatedEmptyAndRemovedWithItsContent) {
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    // Nested content checks that removal is recursive.
    std::filesystem::create_directories(path + "/a/b");
    WriteFile(path + "/a/b/file", "x");
    // A second TempDir gets a distinct name from mkdtemp.
    TempDir other;
    EXPECT_NE(other.Path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Files, RoundTripBinaryContent) {
  TempDir dir;
  const std::string path = dir.Path() + "/data";
  std::string content("line one\nline two\r\n");
  // An embedded zero byte and high bytes check that both helpers work in binary mode and do not
  // stop at a zero byte.
  content.push_back('\0');
  content += "\xff\x01 after a zero byte";
  WriteFile(path, content);
  EXPECT_EQ(ReadFile(path), content);
  WriteFile(path, "short");  // replaces, not appends
  EXPECT_EQ(ReadFile(path), "short");
}

TEST(Files, ReportFailuresByThrowing) {
  TempDir dir;
  EXPECT_THROW(ReadFile(dir.Path() + "/missing"), std::runtime_error);
  EXPECT_THROW(WriteFile(dir.Path() + "/no-dir/file", "x"), std::runtime_error);
}

TEST(Paths, PointIntoTheSourceAndBuildTrees) {
  EXPECT_TRUE(std::filesystem::is_regular_file(SourcePath("tests/support/process.h")));
  // The directory comes from VELMORA_BUILD_DIR or the built-in default.
  EXPECT_TRUE(std::filesystem::is_regular_file(BuildPath("CMakeCache.txt")));
}

}  // namespace
}  // namespace velmora_test
