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

#include <tamordds/wlog.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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
  } else {
    fprintf(stderr, "usage: wlog_probe levels|format|null|threads N M\n");
    return 2;
  }
  return 0;
}
