// Writes log lines the way the programs do, for tests that watch its
// standard error stream:
//   wlog_probe levels            one line per level, each only when the
//                                threshold lets it through; prints the
//                                threshold on stdout
//   wlog_probe format            lines with and without a call site, and a
//                                long one; prints the wall clock (seconds)
//                                before and after on stdout
//   wlog_probe null              one line through a null instance
//   wlog_probe threads N M       N threads writing M lines each at once
//   wlog_probe escape            lines whose values hold control characters
//   wlog_probe value             prints what wlog_value makes of values
//   wlog_probe broken-pipe       writes lines into a pipe nobody reads, then
//                                prints "alive" (SIGPIPE keeps its default)
//   wlog_probe closed            the same with the standard error stream closed

#include <tamordds/wlog.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

void Levels() {
  printf("%u\n", WLOG_GLOBAL_INSTANCE->threshold);
  for (int level = WLOG_TRACE; level <= WLOG_ERROR; ++level) {
    if (WLOG_GLOBAL_INSTANCE->threshold <= static_cast<uint32_t>(level))
      wlog_write(WLOG_GLOBAL_INSTANCE, level, 0, 0, 0, "line at level %d", level);
  }
}

void Format() {
  printf("%lld\n", static_cast<long long>(time(nullptr)));
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "plain %s %d %.2f", "text", 42, 1.5);
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_WARNING, "probe.cpp", 17, "Format", "with call site");
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, "probe.cpp", 18, 0, "file only");
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_DEBUG, 0, 0, "Format", "function only");
  const std::string long_text(100000, 'L');
  wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_TRACE, 0, 0, 0, "long %s end", long_text.c_str());
  wlog_write(WLOG_GLOBAL_INSTANCE, 7, 0, 0, 0, "unknown level");
  printf("%lld\n", static_cast<long long>(time(nullptr)));
}

void Threads(int thread_count, int line_count) {
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([t, line_count] {
      // Long enough that a line split over several writes would show.
      const std::string payload(200 + t * 37, static_cast<char>('a' + t % 26));
      for (int i = 0; i < line_count; ++i)
        wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "thread %d line %d %s", t, i,
                   payload.c_str());
    });
  }
  for (auto& thread : threads) thread.join();
}

void Escape() {
  const char* const values[] = {
      "line\nINFO forged",          "\x1b[31mred\x1b[0m", "tab\tcr\rbell\a", "del\x7f",
      "back\\slash",               "nel\xc2\x85" "csi\xc2\x9b", "latin1 caf\xe9 and \xff",
      "kept: caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
  };
  for (const char* value : values) wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_INFO, 0, 0, 0, "value(%s)", value);
}

void Value() {
  const std::string at_limit(WLOG_VALUE_MAX, 'a');
  const std::string over(WLOG_VALUE_MAX + 1, 'b');
  // A two-byte character across the limit: cut before it.
  const std::string straddling = std::string(WLOG_VALUE_MAX - 1, 'c') + "\xc3\xa9";
  const std::string huge(50 * 1000 * 1000, 'd');
  for (const char* value : {"short", "", at_limit.c_str(), over.c_str(), straddling.c_str(), huge.c_str(),
                            static_cast<const char*>(nullptr)}) {
    wlog_value_t shown;
    printf("%s\n", wlog_value(&shown, value));
  }
}

void WriteAfterStderrGoes(bool broken_pipe) {
  if (broken_pipe) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0) exit(3);
    close(ends[0]);
    close(ends[1]);
  } else {
    close(STDERR_FILENO);
  }
  for (int i = 0; i < 3; ++i) wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "line %d nobody reads", i);
  printf("alive\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "levels") == 0) {
    Levels();
  } else if (argc == 2 && strcmp(argv[1], "format") == 0) {
    Format();
  } else if (argc == 2 && strcmp(argv[1], "null") == 0) {
    wlog_write(nullptr, WLOG_ERROR, 0, 0, 0, "through a null instance %d", 1);
  } else if (argc == 4 && strcmp(argv[1], "threads") == 0) {
    Threads(atoi(argv[2]), atoi(argv[3]));
  } else if (argc == 2 && strcmp(argv[1], "escape") == 0) {
    Escape();
  } else if (argc == 2 && strcmp(argv[1], "value") == 0) {
    Value();
  } else if (argc == 2 && strcmp(argv[1], "broken-pipe") == 0) {
    WriteAfterStderrGoes(true);
  } else if (argc == 2 && strcmp(argv[1], "closed") == 0) {
    WriteAfterStderrGoes(false);
  } else {
    fprintf(stderr, "usage: wlog_probe levels|format|null|threads N M|escape|value|broken-pipe|closed\n");
    return 2;
  }
  return 0;
}
