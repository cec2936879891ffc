/* Round-trip latency probe for the benchmark: `ping` writes on
 * "VelmoraBenchPing" and waits for the same number to come back on
 * "VelmoraBenchPong"; `pong` answers every ping at once.  Both sides can sit
 * in one domain (the direct path) or in two domains joined by velmora rules
 * A->B for the ping topic and B->A for the pong topic.  ddsperf's own
 * ping/pong cannot be used for that: it puts each participant's pings in a
 * partition of their own, which a partition-less relay never matches. */
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <dds/dds.h>

#include "peer_common.h"
#include "echo_sample.h"
#include "pingpong.h"

static const char *const PING_TOPIC = "VelmoraBenchPing";
static const char *const PONG_TOPIC = "VelmoraBenchPong";
/* One round trip never waits longer than this; a lost one is counted and
 * the next starts, so a stall shows in the result instead of hanging it. */
static const dds_duration_t TRIP_TIMEOUT = DDS_SECS(1);
/* Until the first answer the path may still be matching: pings are repeated
 * at this interval. */
static const dds_duration_t HANDSHAKE_INTERVAL = DDS_MSECS(100);

typedef struct {
  dds_entity_t participant;
  dds_entity_t writer;
  dds_entity_t reader;
  dds_entity_t waitset;
} endpoints;

static bool open_endpoints(long domain, const char *write_topic, const char *read_topic,
                           endpoints *out) {
  out->participant = dds_create_participant((dds_domainid_t)domain, NULL, NULL);
  if (out->participant < 0) {
    peer_fail("cannot join domain %ld: %s", domain, dds_strretcode(out->participant));
    return false;
  }
  dds_qos_t *qos = dds_create_qos();
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
  /* At most one round trip is in flight; an older sample has no use. */
  dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 1);
  const dds_entity_t wt =
      dds_create_topic(out->participant, &velmora_bench_Echo_desc, write_topic, NULL, NULL);
  const dds_entity_t rt =
      dds_create_topic(out->participant, &velmora_bench_Echo_desc, read_topic, NULL, NULL);
  out->writer = wt < 0 ? wt : dds_create_writer(out->participant, wt, qos, NULL);
  out->reader = rt < 0 ? rt : dds_create_reader(out->participant, rt, qos, NULL);
  dds_delete_qos(qos);
  if (out->writer < 0 || out->reader < 0) {
    peer_fail("cannot create endpoints: %s",
              dds_strretcode(out->writer < 0 ? out->writer : out->reader));
    return false;
  }
  out->waitset = dds_create_waitset(out->participant);
  const dds_entity_t ready = dds_create_readcondition(out->reader, DDS_ANY_STATE);
  if (out->waitset < 0 || ready < 0 || dds_waitset_attach(out->waitset, ready, 0) < 0) {
    peer_fail("cannot create the waitset");
    return false;
  }
  return true;
}

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Waits until the answer to `seq` has been taken (true) or `until` passed
 * (false); answers to earlier pings that arrive late are dropped. */
static bool await_answer(const endpoints *e, uint64_t seq, dds_time_t until) {
  for (;;) {
    void *samples[8] = {NULL};
    dds_sample_info_t infos[8];
    const dds_return_t n = dds_take(e->reader, samples, infos, 8, 8);
    bool found = false;
    for (dds_return_t i = 0; i < n; ++i) {
      if (infos[i].valid_data && ((const velmora_bench_Echo *)samples[i])->seq == seq) found = true;
    }
    if (n > 0) dds_return_loan(e->reader, samples, n);
    if (found) return true;
    if (dds_time() >= until || dds_waitset_wait_until(e->waitset, NULL, 0, until) <= 0) {
      return false;
    }
  }
}

static int compare_int64(const void *a, const void *b) {
  const int64_t x = *(const int64_t *)a, y = *(const int64_t *)b;
  return (x > y) - (x < y);
}

/* The value below which `fraction` of the sorted values lie (nearest rank). */
static double percentile_us(const int64_t *sorted, long n, double fraction) {
  long rank = (long)(fraction * (double)n + 0.999999);
  if (rank < 1) rank = 1;
  return (double)sorted[rank - 1] / 1e3;
}

static bool write_rtt_file(const char *path, const int64_t *rtt, long n) {
  FILE *file = fopen(path, "w");
  if (file == NULL) return false;
  for (long i = 0; i < n; ++i) fprintf(file, "%lld\n", (long long)rtt[i]);
  return fclose(file) == 0;
}

static int run_ping(int argc, char **argv) {
  long domain = 0, size = 64, warmup = 1000, count = 10000, timeout = 60;
  const char *rtt_file = NULL;
  const peer_option options[] = {
      {"domain", PEER_OPT_INT, &domain, "DDS domain id (default 0)"},
      {"size", PEER_OPT_INT, &size, "payload bytes per sample (default 64)"},
      {"warmup", PEER_OPT_INT, &warmup, "round trips before measuring (default 1000)"},
      {"count", PEER_OPT_INT, &count, "measured round trips (default 10000)"},
      {"timeout", PEER_OPT_INT, &timeout, "seconds the whole run may take (default 60)"},
      {"rtt-file", PEER_OPT_STRING, &rtt_file, "write each measured round trip (ns), one a line"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: velmora-pingpong ping [options]");
  if (size < 0 || warmup < 0 || count < 1) return peer_fail("bad --size, --warmup or --count");

  endpoints e;
  if (!open_endpoints(domain, PING_TOPIC, PONG_TOPIC, &e)) return PEER_EXIT_FAILED;
  peer_line("ready");
  const dds_time_t deadline = dds_time() + DDS_SECS(timeout);
  int64_t *rtt = malloc((size_t)count * sizeof *rtt);
  velmora_bench_Echo ping;
  if (!echo_sample_init(&ping, (size_t)size) || rtt == NULL) return peer_fail("out of memory");

  /* Handshake: the first answer proves that the whole path has matched. */
  bool answered = false;
  while (!answered && dds_time() < deadline) {
    ping.seq++;
    dds_write(e.writer, &ping);
    const dds_time_t until = dds_time() + HANDSHAKE_INTERVAL;
    answered = await_answer(&e, ping.seq, until < deadline ? until : deadline);
  }
  if (!answered) return peer_fail("timeout: no answer to any ping");
  peer_line("matched");

  long measured = 0, timeouts = 0;
  for (long trip = 0; trip < warmup + count && dds_time() < deadline; ++trip) {
    ping.seq++;
    const int64_t start = now_ns();
    /* A write that fails shows up as an unanswered round trip. */
    dds_write(e.writer, &ping);
    const dds_time_t until = dds_time() + TRIP_TIMEOUT;
    if (!await_answer(&e, ping.seq, until < deadline ? until : deadline)) {
      ++timeouts;
      continue;
    }
    if (trip >= warmup) rtt[measured++] = now_ns() - start;
  }
  dds_delete(e.participant);

  if (rtt_file != NULL && !write_rtt_file(rtt_file, rtt, measured)) {
    return peer_fail("cannot write %s", rtt_file);
  }
  if (measured == 0) return peer_fail("no round trip measured (timeouts=%ld)", timeouts);
  qsort(rtt, (size_t)measured, sizeof *rtt, compare_int64);
  peer_line("done count=%ld timeouts=%ld min_us=%.1f p50_us=%.1f p90_us=%.1f p99_us=%.1f max_us=%.1f",
            measured, timeouts, (double)rtt[0] / 1e3, percentile_us(rtt, measured, 0.50),
            percentile_us(rtt, measured, 0.90), percentile_us(rtt, measured, 0.99),
            (double)rtt[measured - 1] / 1e3);
  free(rtt);
  free(ping.payload._buffer);
  return measured == count ? PEER_EXIT_OK : peer_fail("only %ld of %ld round trips", measured, count);
}

static volatile sig_atomic_t stop_requested = 0;
static void on_stop_signal(int signal_number) {
  (void)signal_number;
  stop_requested = 1;
}

static int run_pong(int argc, char **argv) {
  long domain = 0, timeout = 120;
  const peer_option options[] = {
      {"domain", PEER_OPT_INT, &domain, "DDS domain id (default 0)"},
      {"timeout", PEER_OPT_INT, &timeout, "seconds to answer before leaving (default 120)"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: velmora-pingpong pong [options]");
  /* SIGTERM and SIGINT end the run in order, so the participant leaves the
   * domain properly instead of lingering until its lease expires. */
  signal(SIGTERM, on_stop_signal);
  signal(SIGINT, on_stop_signal);

  endpoints e;
  if (!open_endpoints(domain, PONG_TOPIC, PING_TOPIC, &e)) return PEER_EXIT_FAILED;
  peer_line("ready");
  const dds_time_t deadline = dds_time() + DDS_SECS(timeout);
  long answers = 0;
  while (!stop_requested && dds_time() < deadline) {
    void *samples[8] = {NULL};
    dds_sample_info_t infos[8];
    const dds_return_t n = dds_take(e.reader, samples, infos, 8, 8);
    for (dds_return_t i = 0; i < n; ++i) {
      if (!infos[i].valid_data) continue;
      dds_write(e.writer, samples[i]);
      ++answers;
    }
    if (n > 0) {
      dds_return_loan(e.reader, samples, n);
      continue;
    }
    /* Bounded so that a stop signal is seen within a short while. */
    const dds_time_t until = dds_time() + DDS_MSECS(100);
    dds_waitset_wait_until(e.waitset, NULL, 0, until < deadline ? until : deadline);
  }
  dds_delete(e.participant);
  peer_line("done answers=%ld", answers);
  return PEER_EXIT_OK;
}

int main(int argc, char **argv) {
  if (getenv("CYCLONEDDS_URI") == NULL) {
    /* Cyclone's defaults would pick an external interface and multicast. */
    return peer_fail("CYCLONEDDS_URI is not set; point it at examples/cyclonedds-loopback.xml");
  }
  if (argc >= 2 && strcmp(argv[1], "ping") == 0) return run_ping(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "pong") == 0) return run_pong(argc, argv);
  fputs("usage: velmora-pingpong ping|pong [options]   (SUBCOMMAND --help for the options)\n",
        stderr);
  return PEER_EXIT_USAGE;
}
