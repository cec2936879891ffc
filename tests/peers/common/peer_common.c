/*
 * Implements the command line, output lines, sample text and order checks that the peers share.
 * peer_parse_options fills caller-owned variables from an option table and exits on bad input.
 * peer_make_text and peer_parse_text are inverses: the padding pattern depends on the index and on
 * each byte's position from the start of the text, so a receiver can recompute it. The order
 * tracker keeps, for each text prefix, a bit set of seen indexes plus the last index of each
 * instance; it is created once, fed with peer_order_tracker_add for each sample and then
 * destroyed. The start signal only works if peer_block_start_signal runs before any thread exists
 * and peer_wait_start_signal runs later.
 */
#include "peer_common.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each option takes two lines, with the help text indented under the name; flags show no VALUE. */
static void print_usage(FILE *out, const peer_option *options, size_t count,
                        const char *usage_head) {
  fprintf(out, "%s\noptions:\n", usage_head);
  for (size_t i = 0; i < count; ++i) {
    const char *arg = options[i].kind == PEER_OPT_FLAG ? "" : " VALUE";
    fprintf(out, "  --%s%s\n      %s\n", options[i].name, arg, options[i].help);
  }
}

/* Never returns. The format must take exactly one %s, which receives what. */
static void usage_error(const peer_option *options, size_t count, const char *usage_head,
                        const char *format, const char *what) {
  fputs("error: ", stderr);
  fprintf(stderr, format, what);
  fputc('\n', stderr);
  print_usage(stderr, options, count, usage_head);
  exit(PEER_EXIT_USAGE);
}

/* An argument must be "--" plus an exact table name, so a bare word is unknown too. "--help" or
   "-h" exits 0 wherever it appears, even after other options. A repeated option overwrites the
   earlier value. A string value is stored as the argv pointer itself. A number goes through strtol
   in base 10; "5x", "" or an out-of-range value is rejected, while a leading sign or leading
   whitespace is accepted. */
void peer_parse_options(int argc, char **argv, int first, const peer_option *options,
                        size_t count, const char *usage_head) {
  for (int i = first; i < argc; ++i) {
    const char *arg = argv[i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      print_usage(stdout, options, count, usage_head);
      exit(PEER_EXIT_OK);
    }
    const peer_option *option = NULL;
    if (strncmp(arg, "--", 2) == 0) {
      for (size_t k = 0; k < count && option == NULL; ++k) {
        if (strcmp(arg + 2, options[k].name) == 0) option = &options[k];
      }
    }
    if (option == NULL) usage_error(options, count, usage_head, "unknown option %s", arg);
    if (option->kind == PEER_OPT_FLAG) {
      *(bool *)option->value = true;
      continue;
    }
    /* Covers an option given last without its value, as in "--count" at the end. */
    if (i + 1 >= argc) usage_error(options, count, usage_head, "%s needs a value", arg);
    const char *value = argv[++i];
    if (option->kind == PEER_OPT_STRING) {
      *(const char **)option->value = value;
      continue;
    }
    char *end = NULL;
    errno = 0;
    const long number = strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0') {
      usage_error(options, count, usage_head, "not a number: %s", value);
    }
    *(long *)option->value = number;
  }
}

void peer_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  /* Holding the stream lock keeps the line whole when several threads print at once. The flush
     makes a test reading the pipe see the line immediately. */
  flockfile(stdout);
  vfprintf(stdout, format, args);
  fputc('\n', stdout);
  fflush(stdout);
  funlockfile(stdout);
  va_end(args);
}

int peer_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  flockfile(stderr);
  fputs("error: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  funlockfile(stderr);
  va_end(args);
  return PEER_EXIT_FAILED;
}

/* Gives one letter a–z from (index + position) mod 26. For example, index 7 at position 9 gives
   16, which is 'q'. */
static char pattern_char(long index, size_t position) {
  return (char)('a' + (unsigned long)(index + (long)position) % 26u);
}

/* The text is "prefix index", padded to min_size bytes when min_size is larger. Example: "sample
   7" has head 8. With min_size 12, byte 8 becomes a space, bytes 9–11 become 'q', 'r' and 's', and
   a terminator goes at byte 12. A min_size of 9 or less leaves just "sample 7". Allocation failure
   aborts; the caller frees the result. */
char *peer_make_text(const char *prefix, long index, size_t min_size) {
  const int head = snprintf(NULL, 0, "%s %ld", prefix, index);
  size_t size = (size_t)head;
  if (min_size > size + 1) size = min_size;
  char *text = malloc(size + 1);
  if (text == NULL) abort();
  snprintf(text, size + 1, "%s %ld", prefix, index);
  if (size > (size_t)head) {
    text[head] = ' ';
    for (size_t p = (size_t)head + 1; p < size; ++p) text[p] = pattern_char(index, p);
    text[size] = '\0';
  }
  return text;
}

/* The prefix runs to the first space and must not be empty. prefix_out is filled before the index
   is checked, so it is written even for a malformed text. prefix_size must be at least 1. The
   index must parse and must not be negative. Padding bytes are compared at their absolute position
   in the text, as peer_make_text wrote them. A damaged header gives MALFORMED, and a wrong padding
   byte gives CORRUPT: "sample 7 qrs" is OK and "sample 7 qrt" is CORRUPT. */
peer_text_result peer_parse_text(const char *text, char *prefix_out, size_t prefix_size,
                                 long *index) {
  const char *space = strchr(text, ' ');
  if (space == NULL || space == text) return PEER_TEXT_MALFORMED;
  const size_t prefix_length = (size_t)(space - text);
  const size_t copied = prefix_length < prefix_size - 1 ? prefix_length : prefix_size - 1;
  memcpy(prefix_out, text, copied);
  prefix_out[copied] = '\0';
  char *end = NULL;
  errno = 0;
  *index = strtol(space + 1, &end, 10);
  if (errno != 0 || end == space + 1 || *index < 0) return PEER_TEXT_MALFORMED;
  if (*end == '\0') return PEER_TEXT_OK;
  if (*end != ' ') return PEER_TEXT_MALFORMED;
  for (const char *p = end + 1; *p != '\0'; ++p) {
    if (*p != pattern_char(*index, (size_t)(p - text))) return PEER_TEXT_CORRUPT;
  }
  return PEER_TEXT_OK;
}

typedef struct {
  /* last is -1 until the instance's first sample is added. */
  long instance;
  long last;
} instance_last;

typedef struct {
  char *prefix;
  /* Duplicates are found per prefix across all instances, so this set is shared by every instance
     of the prefix. */
  uint8_t *seen; /* one bit per index */
  size_t seen_bytes;
  instance_last *instances;
  size_t instance_count;
} prefix_state;

/* Both the prefix and instance lists are searched linearly and grow by one entry per new key. */
struct peer_order_tracker {
  prefix_state *prefixes;
  size_t prefix_count;
};

peer_order_tracker *peer_order_tracker_create(void) {
  peer_order_tracker *tracker = calloc(1, sizeof *tracker);
  if (tracker == NULL) abort();
  return tracker;
}

void peer_order_tracker_destroy(peer_order_tracker *tracker) {
  for (size_t i = 0; i < tracker->prefix_count; ++i) {
    free(tracker->prefixes[i].prefix);
    free(tracker->prefixes[i].seen);
    free(tracker->prefixes[i].instances);
  }
  free(tracker->prefixes);
  free(tracker);
}

/* Aborts instead of returning NULL, so callers need no checks. */
static void *grow(void *block, size_t new_size) {
  void *grown = realloc(block, new_size);
  if (grown == NULL) abort();
  return grown;
}

static prefix_state *find_prefix(peer_order_tracker *tracker, const char *prefix) {
  for (size_t i = 0; i < tracker->prefix_count; ++i) {
    if (strcmp(tracker->prefixes[i].prefix, prefix) == 0) return &tracker->prefixes[i];
  }
  /* realloc may move the array, so a prefix_state pointer is only good until the next new prefix
     is added. */
  tracker->prefixes =
      grow(tracker->prefixes, (tracker->prefix_count + 1) * sizeof *tracker->prefixes);
  prefix_state *state = &tracker->prefixes[tracker->prefix_count++];
  memset(state, 0, sizeof *state);
  state->prefix = strdup(prefix);
  if (state->prefix == NULL) abort();
  return state;
}

static instance_last *find_instance(prefix_state *state, long instance) {
  for (size_t i = 0; i < state->instance_count; ++i) {
    if (state->instances[i].instance == instance) return &state->instances[i];
  }
  state->instances =
      grow(state->instances, (state->instance_count + 1) * sizeof *state->instances);
  instance_last *entry = &state->instances[state->instance_count++];
  entry->instance = instance;
  /* A start of -1 makes any first non-negative index count as in order. */
  entry->last = -1;
  return entry;
}

/* index must not be negative, because it is cast to size_t for the bit position. For index 1000 on
   an empty set: byte 125, bit 1 << 0, and the set grows to 125 * 2 + 64 = 314 zeroed bytes. */
peer_order_result peer_order_tracker_add(peer_order_tracker *tracker, const char *prefix,
                                         long instance, long index, long *last_out) {
  prefix_state *state = find_prefix(tracker, prefix);
  const size_t byte = (size_t)index / 8;
  const uint8_t bit = (uint8_t)(1u << ((size_t)index % 8));
  if (byte >= state->seen_bytes) {
    const size_t new_bytes = byte * 2 + 64;
    state->seen = grow(state->seen, new_bytes);
    memset(state->seen + state->seen_bytes, 0, new_bytes - state->seen_bytes);
    state->seen_bytes = new_bytes;
  }
  instance_last *entry = find_instance(state, instance);
  *last_out = entry->last;
  /* A duplicate leaves the instance's last index unchanged. */
  if ((state->seen[byte] & bit) != 0) return PEER_ORDER_DUPLICATE;
  state->seen[byte] |= bit;
  /* An out-of-order index is still marked seen, but last keeps the higher value that later indexes
     are compared against. */
  if (index < entry->last) return PEER_ORDER_OUT_OF_ORDER;
  entry->last = index;
  return PEER_ORDER_OK;
}

bool peer_parse_reliability(const char *text) {
  if (strcmp(text, "reliable") == 0) return true;
  if (strcmp(text, "best-effort") == 0) return false;
  fprintf(stderr, "error: --reliability takes reliable or best-effort, not %s\n", text);
  /* Exits instead of returning for any other word. */
  exit(PEER_EXIT_USAGE);
}

void peer_block_start_signal(void) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  /* A blocked signal stays pending for sigtimedwait instead of taking its default action, and
     threads created afterwards inherit the mask. */
  pthread_sigmask(SIG_BLOCK, &set, NULL);
}

/* The deadline is fixed once on the monotonic clock, and each pass recomputes the time left, so
   interruptions never stretch the total wait. sigtimedwait fails with EAGAIN on timeout and EINTR
   when another signal interrupts it; both go round the loop, where the deadline check ends things.
   A timeout_ms of 0 returns false even when the signal is already pending. */
bool peer_wait_start_signal(long timeout_ms) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  /* Printed before waiting, so that a test knows when to send the signal. */
  peer_line("waiting");
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long end_ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000 + timeout_ms;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left_ms = end_ms - ((long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    if (left_ms <= 0) return false;
    const struct timespec left = {(time_t)(left_ms / 1000), (long)(left_ms % 1000) * 1000000};
    if (sigtimedwait(&set, NULL, &left) == SIGUSR1) return true;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}
