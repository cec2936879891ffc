/* What every Cyclone peer uses: QoS, deadlines and match reporting. */
#ifndef VELMORA_CYCLONE_UTIL_H
#define VELMORA_CYCLONE_UTIL_H

#include <stdbool.h>

#include "dds/dds.h"

/* What a peer's reader or writer asks for or offers.  A reliable writer may
 * block up to max_blocking before a write fails. */
typedef struct {
  bool reliable;
  long depth; /* 0: keep all */
  bool transient_local;
  long durability_depth; /* the durability service's history depth, 0 keep all; -1: Cyclone's default */
} peer_endpoint_qos;

dds_qos_t *peer_qos(peer_endpoint_qos settings, dds_duration_t max_blocking);

dds_time_t peer_deadline(long timeout_seconds);
dds_time_t peer_earlier(dds_time_t a, dds_time_t b);

/* Follows the matches of one reader or writer: remembers whether it ever
 * matched, and with show_qos prints the reliability and durability of each
 * newly matched remote endpoint ("matched-reader ..." for a writer's
 * subscriptions, "matched-writer ..." for a reader's publications). */
typedef struct {
  dds_entity_t entity;
  bool is_writer;
  bool show_qos;
  bool report_count; /* print "match-count N" at every change */
  bool ever_matched;
  int current;
  dds_instance_handle_t shown[64];
  size_t shown_count;
} match_watch;

void match_watch_init(match_watch *watch, dds_entity_t entity, bool is_writer, bool show_qos,
                      bool report_count);
/* Reads the match status (which resets its trigger); returns the number of
 * remote endpoints matched now. */
int match_watch_update(match_watch *watch);

/* The endpoints of one peer: "matched" is printed once every endpoint has
 * seen at least one remote endpoint (for a plain publisher or subscriber:
 * the first match). */
typedef struct {
  match_watch watches[8];
  size_t count;
  bool announced;
} match_group;

void match_group_init(match_group *group);
void match_group_add(match_group *group, dds_entity_t entity, bool is_writer, bool show_qos,
                     bool report_count);
/* Updates every watch, prints "matched" when due; true once all matched. */
bool match_group_update(match_group *group);

/* A participant in the given domain; prints the reason and gives a negative
 * handle when Cyclone refuses. */
dds_entity_t peer_participant(long domain);

/* Writer and reader on a new topic of the participant, attached to the
 * waitset so that matches (and for the reader, data) wake it.  Both print
 * the reason and give a negative handle on failure. */
dds_entity_t peer_writer(dds_entity_t participant, dds_entity_t waitset,
                         const dds_topic_descriptor_t *type, const char *topic_name,
                         peer_endpoint_qos settings, dds_duration_t max_blocking);
dds_entity_t peer_reader(dds_entity_t participant, dds_entity_t waitset,
                         const dds_topic_descriptor_t *type, const char *topic_name,
                         peer_endpoint_qos settings);

/* a + b + c, malloc'd. */
char *peer_concat(const char *a, const char *b, const char *c);

#endif
