/* What the Cyclone and the Fast DDS peers share, so that both speak the same
 * command line, print the same lines and put the same text in samples. */
#ifndef VELMORA_PEER_COMMON_H
#define VELMORA_PEER_COMMON_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PEER_EXIT_OK = 0, PEER_EXIT_FAILED = 1, PEER_EXIT_USAGE = 2 };

typedef enum { PEER_OPT_INT, PEER_OPT_STRING, PEER_OPT_FLAG } peer_option_kind;

typedef struct {
  const char *name; /* without the leading "--" */
  peer_option_kind kind;
  void *value; /* long *, const char ** or bool * */
  const char *help;
} peer_option;

/* Parses argv[first..argc) against the table.  Prints the usage and exits
 * with PEER_EXIT_USAGE on an unknown option, a missing or malformed value;
 * prints the usage and exits 0 on --help. */
void peer_parse_options(int argc, char **argv, int first, const peer_option *options,
                        size_t count, const char *usage_head);

/* One event line on stdout, flushed at once so that a waiting test sees it. */
void peer_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* "error: ..." on stderr; returns PEER_EXIT_FAILED for `return peer_fail(...)`. */
int peer_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Sample text: "<prefix> <index>", and when min_size asks for more, a space
 * and a pattern that depends on index and position, so that a receiver can
 * tell a damaged or mixed-up sample from a good one.  The result is malloc'd. */
char *peer_make_text(const char *prefix, long index, size_t min_size);

typedef enum { PEER_TEXT_OK, PEER_TEXT_MALFORMED, PEER_TEXT_CORRUPT } peer_text_result;

/* Splits a text made by peer_make_text; prefix is copied into prefix_out
 * (truncated to prefix_size - 1). */
peer_text_result peer_parse_text(const char *text, char *prefix_out, size_t prefix_size,
                                 long *index);

/* Checks a stream of received (prefix, instance, index) triples: an index
 * seen before for the same prefix is a duplicate; one lower than the last
 * index of the same prefix and instance is out of order (one writer keeps
 * order per instance). */
typedef struct peer_order_tracker peer_order_tracker;
typedef enum { PEER_ORDER_OK, PEER_ORDER_DUPLICATE, PEER_ORDER_OUT_OF_ORDER } peer_order_result;
peer_order_tracker *peer_order_tracker_create(void);
void peer_order_tracker_destroy(peer_order_tracker *tracker);
/* last_out receives the previous index of that prefix and instance. */
peer_order_result peer_order_tracker_add(peer_order_tracker *tracker, const char *prefix,
                                         long instance, long index, long *last_out);

/* The go signal of a publisher started with --start-on-signal: SIGUSR1.
 * peer_block_start_signal must run before any thread starts (so that no
 * thread takes the signal); peer_wait_start_signal prints "waiting" and
 * gives true once the signal came, false after timeout_ms. */
void peer_block_start_signal(void);
bool peer_wait_start_signal(long timeout_ms);

/* A reliability option value: "reliable" gives true, "best-effort" false;
 * anything else is a usage error. */
bool peer_parse_reliability(const char *text);

#ifdef __cplusplus
}
#endif

#endif
