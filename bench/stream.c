/* Throughput peer for the benchmark: `pub` writes numbered samples on a
 * topic of our choosing as fast as reliable, keep-all flow control lets it;
 * `sub` counts them and the gaps in their numbers.  ddsperf cannot stand in
 * here: its data topics have fixed names, so it cannot run many streams on
 * distinct topics side by side.
 *
 * The sub prints "stats time=T total=N lost=L" at each whole second of
 * CLOCK_MONOTONIC (the clock of Python's time.monotonic()), so that the
 * lines of many subs fall on the same instants and a driver can sum their
 * counts over one window. */
#include <math.h>
#include <pthread.h>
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

/* Sequence number and sequence length in front of the payload. */
enum { SAMPLE_OVERHEAD = 12 };
enum { TAKE_BATCH = 256 };
/* A write blocked by flow control or a stop request is looked at again
 * after this long. */
static const dds_duration_t WRITE_BLOCK = DDS_SECS(1);

static volatile sig_atomic_t stop_requested = 0;
static void on_stop_signal(int signal_number) {
  (void)signal_number;
  stop_requested = 1;
}

static double monotonic_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

typedef struct {
  long domain;
  const char *topic;
  long size;
  long seconds;
  long rate; /* samples a second, 0: as fast as flow control allows */
} stream_options;

static void parse_options(int argc, char **argv, bool publisher, stream_options *o) {
  *o = (stream_options){.domain = 0, .topic = "VelmoraBenchStream", .size = 1024, .seconds = 60, .rate = 0};
  const peer_option options[] = {
      {"domain", PEER_OPT_INT, &o->domain, "DDS domain id (default 0)"},
      {"topic", PEER_OPT_STRING, &o->topic, "topic name (default VelmoraBenchStream)"},
      {"seconds", PEER_OPT_INT, &o->seconds, "seconds the run lasts at most (default 60)"},
      {"size", PEER_OPT_INT, &o->size,
       "bytes per sample, sequence number included (default 1024; pub only)"},
      {"rate", PEER_OPT_INT, &o->rate,
       "samples a second, evenly spaced, each sent at once (default 0: as fast as "
       "flow control allows, several to a datagram; pub only)"},
  };
  const size_t count = sizeof options / sizeof options[0];
  /* --size and --rate, the last two options, are the pub's alone. */
  peer_parse_options(argc, argv, 2, options, publisher ? count : count - 2,
                     publisher ? "usage: velmora-stream pub [options]"
                               : "usage: velmora-stream sub [options]");
}

/* Participant and topic; the entity is negative after a failure, which has
 * been reported. */
static dds_entity_t open_topic(const stream_options *o, dds_entity_t *participant) {
  /* Cyclone's threads start with the participant and inherit this mask, so
   * a stop signal always lands on the main thread and cuts its sleep short. */
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  *participant = dds_create_participant((dds_domainid_t)o->domain, NULL, NULL);
  pthread_sigmask(SIG_SETMASK, &previous, NULL);
  if (*participant < 0) {
    peer_fail("cannot join domain %ld: %s", o->domain, dds_strretcode(*participant));
    return *participant;
  }
  const dds_entity_t topic =
      dds_create_topic(*participant, &velmora_bench_Echo_desc, o->topic, NULL, NULL);
  if (topic < 0) peer_fail("cannot create topic %s: %s", o->topic, dds_strretcode(topic));
  return topic;
}

static dds_qos_t *stream_qos(void) {
  dds_qos_t *qos = dds_create_qos();
  dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, WRITE_BLOCK);
  dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
  return qos;
}

static int run_pub(int argc, char **argv) {
  stream_options o;
  parse_options(argc, argv, true, &o);
  if (o.size < SAMPLE_OVERHEAD) return peer_fail("--size must be at least %d", SAMPLE_OVERHEAD);
  if (o.rate < 0) return peer_fail("--rate must not be negative");
  dds_entity_t participant;
  const dds_entity_t topic = open_topic(&o, &participant);
  if (topic < 0) return PEER_EXIT_FAILED;
  /* Many samples to a datagram, as ddsperf does; without it the direct path
   * runs at a fraction of what ddsperf shows.  It is the domain's setting,
   * which writers take when they are made. */
  if (o.rate == 0) dds_write_set_batch(true);
  dds_qos_t *qos = stream_qos();
  const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (writer < 0) return peer_fail("cannot create the writer: %s", dds_strretcode(writer));
  peer_line("ready");

  const double deadline = monotonic_s() + (double)o.seconds;
  /* Samples written before a reader matched would go nowhere. */
  dds_publication_matched_status_t matched = {0};
  while (!stop_requested && monotonic_s() < deadline &&
         dds_get_publication_matched_status(writer, &matched) == DDS_RETCODE_OK &&
         matched.current_count == 0) {
    dds_sleepfor(DDS_MSECS(10));
  }
  if (matched.current_count == 0) {
    dds_delete(participant);
    return stop_requested ? PEER_EXIT_OK : peer_fail("timeout: no reader matched");
  }
  peer_line("matched");

  const size_t payload_size = (size_t)(o.size - SAMPLE_OVERHEAD);
  velmora_bench_Echo sample;
  if (!echo_sample_init(&sample, payload_size)) return peer_fail("out of memory");
  int status = PEER_EXIT_OK;
  const double paced_from = monotonic_s();
  while (!stop_requested && monotonic_s() < deadline) {
    if (o.rate > 0) {
      /* On a fixed grid, so that a late wake-up does not shift the rest. */
      const double due = paced_from + (double)sample.seq / (double)o.rate;
      const struct timespec wake = {.tv_sec = (time_t)due, .tv_nsec = (long)((due - floor(due)) * 1e9)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL);
    }
    sample.seq++;
    const dds_return_t rc = dds_write(writer, &sample);
    if (rc == DDS_RETCODE_TIMEOUT) {
      sample.seq--; /* the same number again: a gap would read as a loss */
    } else if (rc != DDS_RETCODE_OK) {
      status = peer_fail("write failed: %s", dds_strretcode(rc));
      break;
    }
  }
  dds_write_flush(writer);
  dds_delete(participant);
  free(sample.payload._buffer);
  peer_line("done written=%llu", (unsigned long long)sample.seq);
  return status;
}

/* What the sub has received; the listener adds, the main thread prints. */
typedef struct {
  pthread_mutex_t lock;
  unsigned long long total;
  unsigned long long lost;
  unsigned long long next_seq; /* 0: nothing received yet */
} stream_counts;

/* Counting starts at the first number received: samples written before the
 * whole path had matched never were on their way to this reader. */
static void count_sample(stream_counts *c, unsigned long long seq) {
  ++c->total;
  if (c->next_seq != 0 && seq > c->next_seq) c->lost += seq - c->next_seq;
  if (seq >= c->next_seq) c->next_seq = seq + 1;
}

/* Takes on Cyclone's delivery thread, as ddsperf does: a reader thread
 * woken per batch would cap the direct rate well below what the path
 * carries. */
static void on_data_available(dds_entity_t reader, void *arg) {
  stream_counts *counts = arg;
  void *samples[TAKE_BATCH] = {NULL};
  dds_sample_info_t infos[TAKE_BATCH];
  dds_return_t n;
  while ((n = dds_take(reader, samples, infos, TAKE_BATCH, TAKE_BATCH)) > 0) {
    pthread_mutex_lock(&counts->lock);
    for (dds_return_t i = 0; i < n; ++i) {
      if (infos[i].valid_data) count_sample(counts, ((const velmora_bench_Echo *)samples[i])->seq);
    }
    pthread_mutex_unlock(&counts->lock);
    dds_return_loan(reader, samples, n);
  }
}

static void print_counts(stream_counts *counts, const char *what) {
  pthread_mutex_lock(&counts->lock);
  const unsigned long long total = counts->total, lost = counts->lost;
  pthread_mutex_unlock(&counts->lock);
  peer_line("%s time=%.6f total=%llu lost=%llu", what, monotonic_s(), total, lost);
}

static int run_sub(int argc, char **argv) {
  stream_options o;
  parse_options(argc, argv, false, &o);
  dds_entity_t participant;
  const dds_entity_t topic = open_topic(&o, &participant);
  if (topic < 0) return PEER_EXIT_FAILED;
  stream_counts counts = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0};
  dds_listener_t *listener = dds_create_listener(&counts);
  dds_lset_data_available(listener, on_data_available);
  dds_qos_t *qos = stream_qos();
  const dds_entity_t reader = dds_create_reader(participant, topic, qos, listener);
  dds_delete_qos(qos);
  dds_delete_listener(listener);
  if (reader < 0) return peer_fail("cannot create the reader: %s", dds_strretcode(reader));
  peer_line("ready");

  const double deadline = monotonic_s() + (double)o.seconds;
  double now;
  while (!stop_requested && (now = monotonic_s()) < deadline) {
    const double tick = floor(now) + 1.0;
    const double until = tick < deadline ? tick : deadline;
    const struct timespec wake = {.tv_sec = (time_t)until,
                                  .tv_nsec = (long)((until - floor(until)) * 1e9)};
    /* A stop signal ends the sleep when it lands on this thread, else the
     * next tick sees it. */
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL);
    if (!stop_requested && monotonic_s() >= tick) print_counts(&counts, "stats");
  }
  dds_delete(participant);
  print_counts(&counts, "done");
  return PEER_EXIT_OK;
}

int main(int argc, char **argv) {
  if (getenv("CYCLONEDDS_URI") == NULL) {
    /* Cyclone's defaults would pick an external interface and multicast. */
    return peer_fail("CYCLONEDDS_URI is not set; point it at examples/cyclonedds-loopback.xml");
  }
  /* SIGTERM and SIGINT end the run in order, so the participant leaves the
   * domain properly instead of lingering until its lease expires. */
  signal(SIGTERM, on_stop_signal);
  signal(SIGINT, on_stop_signal);
  if (argc >= 2 && strcmp(argv[1], "pub") == 0) return run_pub(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "sub") == 0) return run_sub(argc, argv);
  fputs("usage: velmora-stream pub|sub [options]   (SUBCOMMAND --help for the options)\n",
        stderr);
  return PEER_EXIT_USAGE;
}
