/*
 * Builds the publisher's and the subscriber's option tables from one shared set of rows plus
 * role-specific rows, and fills a peer_topic_options with defaults, parsed values and checked
 * rules. On the subscriber side, peer_sub_counts_init must come first. Each received sample then
 * goes to peer_sub_on_valid or peer_sub_on_invalid, peer_sub_complete decides when enough has
 * arrived, and peer_sub_finish runs once, releasing the order tracker and giving the exit code.
 * Valid samples are parsed with peer_parse_text and ordered with the shared tracker, one instance
 * per key id when the topic is keyed.
 */
#include "peer_topic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Holds the text forms of --type and --reliability until check_common turns them into the keyed
   and reliable fields. */
typedef struct {
  const char *type;
  const char *reliability;
} text_options;

/* o is a pointer and t a struct lvalue. The rows store their addresses, so both must stay alive
   while peer_parse_options runs. */
#define COMMON_OPTIONS(o, t)                                                                 \
  {"domain", PEER_OPT_INT, &(o)->domain, "DDS domain id (required)"},                        \
      {"topic", PEER_OPT_STRING, &(o)->topic, "topic name (required)"},                      \
      {"type", PEER_OPT_STRING, &(t).type,                                                   \
       "string (std_msgs::msg::dds_::String_) or keyed (velmora_test::Keyed); default string"}, \
      {"count", PEER_OPT_INT, &(o)->count, "number of samples; default 10"},                 \
      {"timeout", PEER_OPT_INT, &(o)->timeout, "seconds before giving up; default 30"},      \
      {"reliability", PEER_OPT_STRING, &(t).reliability,                                     \
       "reliable or best-effort; default reliable"},                                         \
      {"depth", PEER_OPT_INT, &(o)->depth, "history depth, 0 for keep-all; default 0"},      \
      {"transient-local", PEER_OPT_FLAG, &(o)->transient_local,                              \
       "transient-local durability instead of volatile"},                                    \
      {"show-qos", PEER_OPT_FLAG, &(o)->show_qos,                                            \
       "print the reliability and durability of every matched remote endpoint"}

/* Every field starts at zero first. -1 marks "not given": a required --domain, or no dispose,
   unregister or durability depth. */
static void set_defaults(peer_topic_options *o) {
  memset(o, 0, sizeof *o);
  o->domain = -1;
  o->count = 10;
  o->timeout = 30;
  o->interval_ms = 10;
  o->text = "sample";
  o->keys = 1;
  o->dispose = -1;
  o->unregister = -1;
  o->durability_depth = -1;
}

/* Unlike peer_parse_options, this prints only the message, with no usage. */
static void usage_fail(const char *message) {
  fprintf(stderr, "error: %s\n", message);
  exit(PEER_EXIT_USAGE);
}

/* Must run after parsing, because it checks the values parsing stored. The type must be exactly
   "string" or "keyed". */
static void check_common(peer_topic_options *o, const text_options *t) {
  if (o->domain < 0 || o->topic == NULL) usage_fail("--domain and --topic are required");
  if (strcmp(t->type, "string") != 0 && strcmp(t->type, "keyed") != 0) {
    usage_fail("--type takes string or keyed");
  }
  o->keyed = strcmp(t->type, "keyed") == 0;
  o->reliable = peer_parse_reliability(t->reliability);
  if (o->count < 0 || o->timeout < 0 || o->depth < 0 || o->linger_ms < 0) {
    usage_fail("--count, --timeout, --depth and --linger-ms must not be negative");
  }
}

/* Parsing starts at argv[2], because argv[1] is the role word. The publisher lingers 1000 ms by
   default, while the subscriber's linger stays 0. The 160-byte usage buffer cuts off a very long
   program name. */
void peer_parse_pub_options(int argc, char **argv, const char *program, peer_topic_options *o) {
  set_defaults(o);
  o->linger_ms = 1000;
  text_options t = {"string", "reliable"};
  const peer_option options[] = {
      COMMON_OPTIONS(o, t),
      {"linger-ms", PEER_OPT_INT, &o->linger_ms,
       "stay this long after the last sample was acknowledged; default 1000"},
      {"wait-readers", PEER_OPT_INT, &o->wait_readers,
       "wait until this many readers matched before writing; default 0"},
      {"start-on-signal", PEER_OPT_FLAG, &o->start_on_signal,
       "after --wait-readers, print \"waiting\" and write only once SIGUSR1 came (a test "
       "sends it when the far readers matched)"},
      {"settle-ms", PEER_OPT_INT, &o->settle_ms,
       "pause this long after the readers matched, so that they have matched this writer too "
       "(matters for best effort); default 0"},
      {"burst", PEER_OPT_FLAG, &o->burst, "write all samples at once, no pause between them"},
      {"interval-ms", PEER_OPT_INT, &o->interval_ms, "pause between samples; default 10"},
      {"text", PEER_OPT_STRING, &o->text,
       "text before the index in every sample, no spaces; default sample"},
      {"size", PEER_OPT_INT, &o->size,
       "pad every text with a checkable pattern to this many bytes; default 0"},
      {"keys", PEER_OPT_INT, &o->keys, "keyed: sample i goes to instance id i % keys; default 1"},
      {"dispose", PEER_OPT_INT, &o->dispose, "keyed: dispose this instance id after writing"},
      {"unregister", PEER_OPT_INT, &o->unregister,
       "keyed: unregister this instance id after writing"},
      {"durability-depth", PEER_OPT_INT, &o->durability_depth,
       "transient-local: the durability service's history depth (per instance; 0 keep all), "
       "what the writer keeps for late joiners; default: the DDS default (keep last 1)"},
      {"dispose-after-ms", PEER_OPT_INT, &o->dispose_after_ms,
       "pause between the acknowledged samples and --dispose/--unregister, so that a reader "
       "has taken the samples (Cyclone folds a dispose into unread samples); default 0"},
  };
  char usage[160];
  snprintf(usage, sizeof usage, "usage: %s pub --domain D --topic T [options]", program);
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0], usage);
  check_common(o, &t);
  /* peer_parse_text splits a sample at its first space, so a prefix containing a space, or an
     empty one, could not be read back. */
  if (strchr(o->text, ' ') != NULL || o->text[0] == '\0') {
    usage_fail("--text must be a word without spaces");
  }
  /* peer_instance_of divides by keys, so a zero here would be a division by zero. */
  if (o->keys < 1) usage_fail("--keys must be at least 1");
  if (o->durability_depth >= 0 && !o->transient_local) {
    usage_fail("--durability-depth needs --transient-local");
  }
  if (!o->keyed && (o->dispose >= 0 || o->unregister >= 0)) {
    usage_fail("--dispose and --unregister need --type keyed");
  }
  /* Done here, during parsing and before the DDS library can start threads, as
     peer_block_start_signal requires. */
  if (o->start_on_signal) peer_block_start_signal();
}

void peer_parse_sub_options(int argc, char **argv, const char *program, peer_topic_options *o) {
  set_defaults(o);
  text_options t = {"string", "reliable"};
  const peer_option options[] = {
      COMMON_OPTIONS(o, t),
      {"linger-ms", PEER_OPT_INT, &o->linger_ms,
       "keep receiving (and printing) this long after --count samples; default 0"},
      {"check-order", PEER_OPT_FLAG, &o->check_order,
       "fail when a sample comes twice or out of order (per text prefix and instance)"},
      {"count-invalid", PEER_OPT_FLAG, &o->count_invalid,
       "samples without valid data (dispose, unregister) count towards --count"},
  };
  char usage[160];
  snprintf(usage, sizeof usage, "usage: %s sub --domain D --topic T [options]", program);
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0], usage);
  check_common(o, &t);
}

/* Example: with keys 3, index 7 goes to instance 1. Unkeyed topics always use instance 0. */
long peer_instance_of(const peer_topic_options *o, long index) {
  return o->keyed ? index % o->keys : 0;
}

void peer_report_written(const peer_topic_options *o, long index) {
  if (o->keyed) {
    peer_line("wrote index=%ld id=%ld", index, peer_instance_of(o, index));
  } else {
    peer_line("wrote index=%ld", index);
  }
}

/* Must come before any other peer_sub_ call, because it creates the tracker that peer_sub_on_valid
   uses. */
void peer_sub_counts_init(peer_sub_counts *counts) {
  memset(counts, 0, sizeof *counts);
  counts->tracker = peer_order_tracker_create();
}

void peer_sub_on_valid(peer_sub_counts *counts, const peer_topic_options *o, const char *text,
                       long id) {
  /* A prefix longer than 63 bytes is cut, so two prefixes that agree in their first 63 bytes share
     tracker state. */
  char prefix[64];
  long index = -1;
  const peer_text_result parsed = peer_parse_text(text, prefix, sizeof prefix, &index);
  /* Damaged samples count only as damaged; they are neither valid nor tracked. */
  if (parsed != PEER_TEXT_OK) {
    ++counts->damaged;
    peer_line("%s size=%zu", parsed == PEER_TEXT_CORRUPT ? "corrupt" : "malformed", strlen(text));
    return;
  }
  ++counts->valid;
  if (o->keyed) {
    peer_line("sample index=%ld prefix=%s id=%ld size=%zu", index, prefix, id, strlen(text));
  } else {
    peer_line("sample index=%ld prefix=%s size=%zu", index, prefix, strlen(text));
  }
  long last = -1;
  /* Duplicates and out-of-order samples still count as valid; their own counters only decide
     failure in peer_sub_finish. */
  switch (peer_order_tracker_add(counts->tracker, prefix, o->keyed ? id : 0, index, &last)) {
    case PEER_ORDER_OK: break;
    case PEER_ORDER_DUPLICATE:
      ++counts->duplicates;
      peer_line("duplicate index=%ld prefix=%s", index, prefix);
      break;
    case PEER_ORDER_OUT_OF_ORDER:
      ++counts->out_of_order;
      peer_line("out-of-order index=%ld prefix=%s after=%ld", index, prefix, last);
      break;
  }
}

void peer_sub_on_invalid(peer_sub_counts *counts, const peer_topic_options *o, long id,
                         const char *state) {
  ++counts->invalid;
  if (o->keyed) {
    peer_line("invalid id=%ld state=%s", id, state);
  } else {
    peer_line("invalid state=%s", state);
  }
}

/* Example: with count 10, 8 valid and 3 invalid samples complete the run only with --count-invalid
   (11 ≥ 10). A count of 0 is complete from the start. */
bool peer_sub_complete(const peer_sub_counts *counts, const peer_topic_options *o) {
  return counts->valid + (o->count_invalid ? counts->invalid : 0) >= o->count;
}

int peer_sub_finish(peer_sub_counts *counts, const peer_topic_options *o) {
  /* The tracker is gone after this call, so no samples may be fed in afterwards. */
  peer_order_tracker_destroy(counts->tracker);
  counts->tracker = NULL;
  peer_line("done valid=%ld invalid=%ld duplicates=%ld out-of-order=%ld damaged=%ld",
            counts->valid, counts->invalid, counts->duplicates, counts->out_of_order,
            counts->damaged);
  /* Checks run in a fixed order: too few samples first, then damage, then order problems. Order
     problems fail only with --check-order; otherwise they appear only on the done line. */
  if (!peer_sub_complete(counts, o)) {
    return peer_fail("timeout: %ld valid and %ld invalid samples of %ld", counts->valid,
                     counts->invalid, o->count);
  }
  if (counts->damaged > 0) return peer_fail("%ld damaged samples", counts->damaged);
  if (o->check_order && (counts->duplicates > 0 || counts->out_of_order > 0)) {
    return peer_fail("%ld duplicates, %ld out of order", counts->duplicates, counts->out_of_order);
  }
  return PEER_EXIT_OK;
}
