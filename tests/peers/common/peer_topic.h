/* The command line and the bookkeeping of the topic publisher and
 * subscriber, shared by the Cyclone and the Fast DDS peers so that a test
 * can swap one for the other. */
#ifndef VELMORA_PEER_TOPIC_H
#define VELMORA_PEER_TOPIC_H

#include <stdbool.h>
#include <stddef.h>

#include "peer_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  /* both */
  long domain;
  const char *topic;
  bool keyed; /* --type keyed (velmora_test::Keyed) or string (std_msgs::msg::dds_::String_) */
  long count;
  long timeout;
  bool reliable;
  long depth; /* 0: keep all */
  bool transient_local;
  bool show_qos;
  long linger_ms;
  /* publisher */
  long wait_readers;
  long settle_ms;
  bool start_on_signal;
  bool burst;
  long interval_ms;
  const char *text;
  long size;
  long keys;
  long dispose;    /* -1: none */
  long unregister; /* -1: none */
  long dispose_after_ms;
  long durability_depth; /* durability service history depth, 0 keep all; -1: the DDS default */
  /* subscriber */
  bool check_order;
  bool count_invalid;
} peer_topic_options;

/* argv[1] is the subcommand; exits with PEER_EXIT_USAGE on bad options. */
void peer_parse_pub_options(int argc, char **argv, const char *program, peer_topic_options *o);
void peer_parse_sub_options(int argc, char **argv, const char *program, peer_topic_options *o);

/* The instance that sample `index` goes to. */
long peer_instance_of(const peer_topic_options *o, long index);

/* Prints "wrote index=I[ id=K]". */
void peer_report_written(const peer_topic_options *o, long index);

/* What a subscriber has received so far; prints one line per sample. */
typedef struct {
  long valid;
  long invalid;
  long duplicates;
  long out_of_order;
  long damaged;
  peer_order_tracker *tracker;
} peer_sub_counts;

void peer_sub_counts_init(peer_sub_counts *counts);
void peer_sub_on_valid(peer_sub_counts *counts, const peer_topic_options *o, const char *text,
                       long id);
/* state: "alive", "disposed" or "no-writers"; id is ignored for keyless types. */
void peer_sub_on_invalid(peer_sub_counts *counts, const peer_topic_options *o, long id,
                         const char *state);
/* True once --count samples arrived. */
bool peer_sub_complete(const peer_sub_counts *counts, const peer_topic_options *o);
/* Prints the summary line and gives the exit status; releases the counts. */
int peer_sub_finish(peer_sub_counts *counts, const peer_topic_options *o);

#ifdef __cplusplus
}
#endif

#endif
