/*
 * Builds Cyclone DDS QoS objects, participants, topics, readers and writers for the test peers,
 * and tracks how many remote endpoints each local reader or writer has matched. peer_writer and
 * peer_reader create a topic, apply the QoS from peer_qos, limit the status mask to the matched
 * status and attach the entity to the caller's waitset, so that a wait wakes on match changes and,
 * for a reader, on data through a read condition. A match_group holds up to eight match_watch
 * records and must be set up by match_group_init before match_group_add. Each match_group_update
 * call polls every watch: it refreshes the watch's current count, prints count changes and,
 * optionally, the QoS of newly seen remote endpoints. It prints "matched" once, when every watch
 * has matched at least once.
 */
#include "cyclone_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peer_common.h"

/* Returns a new QoS that the caller releases with dds_delete_qos. A depth of 0 or less maps to
   keep-all with unlimited length; depth 5, for example, gives keep-last 5. The reliability kind
   carries max_blocking, which applies only to a reliable writer. */
dds_qos_t *peer_qos(peer_endpoint_qos settings, dds_duration_t max_blocking) {
  dds_qos_t *qos = dds_create_qos();
  dds_qset_reliability(qos, settings.reliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT,
                       max_blocking);
  if (settings.depth > 0) {
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, (int32_t)settings.depth);
  } else {
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, DDS_LENGTH_UNLIMITED);
  }
  dds_qset_durability(qos, settings.transient_local ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
  /* A negative durability_depth leaves the durability-service policy out of the QoS, so Cyclone's
     default applies. Otherwise the cleanup delay is 0 and all limits are unlimited, with the
     history chosen from the depth: 0 gives keep-all with depth 0, and 3 gives keep-last 3. */
  if (settings.durability_depth >= 0) {
    dds_qset_durability_service(qos, 0,
                                settings.durability_depth > 0 ? DDS_HISTORY_KEEP_LAST : DDS_HISTORY_KEEP_ALL,
                                settings.durability_depth > 0 ? (int32_t)settings.durability_depth : 0,
                                DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
  }
  return qos;
}

/* Gives the absolute DDS time timeout_seconds from now. DDS_SECS scales to nanoseconds, matching
   dds_time(), so the result can be passed straight to dds_waitset_wait_until. */
dds_time_t peer_deadline(long timeout_seconds) { return dds_time() + DDS_SECS(timeout_seconds); }

/* Callers use it to cap a linger period at the overall deadline. */
dds_time_t peer_earlier(dds_time_t a, dds_time_t b) { return a < b ? a : b; }

void match_watch_init(match_watch *watch, dds_entity_t entity, bool is_writer, bool show_qos,
                      bool report_count) {
  watch->entity = entity;
  watch->is_writer = is_writer;
  watch->show_qos = show_qos;
  watch->report_count = report_count;
  watch->ever_matched = false;
  watch->current = 0;
  watch->shown_count = 0;
}

/* Linear scan over the handles already printed, of which there are at most 64. */
static bool already_shown(const match_watch *watch, dds_instance_handle_t handle) {
  for (size_t i = 0; i < watch->shown_count; ++i) {
    if (watch->shown[i] == handle) return true;
  }
  return false;
}

/* Lists up to 64 matched remote endpoints and prints the reliability and durability of each one
   not printed before. A negative n (an error) makes the loop do nothing. Once 64 handles are
   recorded, every further new handle is skipped. */
static void show_new_matches(match_watch *watch) {
  dds_instance_handle_t handles[64];
  const dds_return_t n = watch->is_writer
                             ? dds_get_matched_subscriptions(watch->entity, handles, 64)
                             : dds_get_matched_publications(watch->entity, handles, 64);
  for (dds_return_t i = 0; i < n && i < 64; ++i) {
    if (already_shown(watch, handles[i]) || watch->shown_count == 64) continue;
    dds_builtintopic_endpoint_t *endpoint =
        watch->is_writer ? dds_get_matched_subscription_data(watch->entity, handles[i])
                         : dds_get_matched_publication_data(watch->entity, handles[i]);
    if (endpoint == NULL) continue; /* went away meanwhile */
    dds_reliability_kind_t reliability = DDS_RELIABILITY_BEST_EFFORT;
    dds_durability_kind_t durability = DDS_DURABILITY_VOLATILE;
    dds_duration_t blocking;
    dds_qget_reliability(endpoint->qos, &reliability, &blocking);
    dds_qget_durability(endpoint->qos, &durability);
    static const char *const durability_names[] = {"volatile", "transient-local", "transient",
                                                   "persistent"};
    peer_line("%s reliability=%s durability=%s",
              watch->is_writer ? "matched-reader" : "matched-writer",
              reliability == DDS_RELIABILITY_RELIABLE ? "reliable" : "best-effort",
              durability_names[durability]);
    dds_builtintopic_free_endpoint(endpoint);
    /* The handle is recorded only after its line is printed. A handle whose data lookup returned
       NULL is therefore tried again on the next update if it is still listed. */
    watch->shown[watch->shown_count++] = handles[i];
  }
}

/* Keeps the previous count when the status call fails. ever_matched is sticky: it stays true after
   current drops back to 0. For example, with before 1 and a status of 0, "match-count 0" is
   printed when report_count is set and ever_matched remains true. QoS lines are looked up only
   while something is matched. */
int match_watch_update(match_watch *watch) {
  const int before = watch->current;
  if (watch->is_writer) {
    dds_publication_matched_status_t status;
    if (dds_get_publication_matched_status(watch->entity, &status) == DDS_RETCODE_OK) {
      watch->current = (int)status.current_count;
    }
  } else {
    dds_subscription_matched_status_t status;
    if (dds_get_subscription_matched_status(watch->entity, &status) == DDS_RETCODE_OK) {
      watch->current = (int)status.current_count;
    }
  }
  if (watch->current > 0) watch->ever_matched = true;
  if (watch->report_count && watch->current != before) peer_line("match-count %d", watch->current);
  if (watch->show_qos && watch->current > 0) show_new_matches(watch);
  return watch->current;
}

/* On failure, prints the Cyclone return code as text and passes the negative handle back, so the
   caller only has to test for a value below 0. */
dds_entity_t peer_participant(long domain) {
  const dds_entity_t participant = dds_create_participant((dds_domainid_t)domain, NULL, NULL);
  if (participant < 0) {
    peer_fail("cannot create a participant in domain %ld: %s", domain,
              dds_strretcode(participant));
  }
  return participant;
}

void match_group_init(match_group *group) {
  group->count = 0;
  group->announced = false;
}

/* watches has eight slots, so a ninth add aborts the process instead of writing past the array. */
void match_group_add(match_group *group, dds_entity_t entity, bool is_writer, bool show_qos,
                     bool report_count) {
  if (group->count == sizeof group->watches / sizeof group->watches[0]) abort();
  match_watch_init(&group->watches[group->count++], entity, is_writer, show_qos, report_count);
}

/* The update call comes before the && test, so every watch is polled even after one has never
   matched. all starts true, which means an empty group counts as matched and announces at once.
   announced keeps "matched" to a single line, while the function keeps returning true on later
   calls. */
bool match_group_update(match_group *group) {
  bool all = true;
  for (size_t i = 0; i < group->count; ++i) {
    match_watch_update(&group->watches[i]);
    all = all && group->watches[i].ever_matched;
  }
  if (all && !group->announced) {
    group->announced = true;
    peer_line("matched");
  }
  return all;
}

/* Uses the default QoS and no listener. On failure it prints the reason and returns the negative
   handle. */
static dds_entity_t create_topic(dds_entity_t participant, const dds_topic_descriptor_t *type,
                                 const char *topic_name) {
  const dds_entity_t topic = dds_create_topic(participant, type, topic_name, NULL, NULL);
  if (topic < 0) peer_fail("cannot create topic %s: %s", topic_name, dds_strretcode(topic));
  return topic;
}

/* max_blocking is how long a reliable write may block. Only publication-matched is left in the
   status mask, so the waitset, attached with argument 0, wakes on match changes and not on other
   writer statuses. */
dds_entity_t peer_writer(dds_entity_t participant, dds_entity_t waitset,
                         const dds_topic_descriptor_t *type, const char *topic_name,
                         peer_endpoint_qos settings, dds_duration_t max_blocking) {
  const dds_entity_t topic = create_topic(participant, type, topic_name);
  if (topic < 0) return topic;
  dds_qos_t *qos = peer_qos(settings, max_blocking);
  const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (writer < 0) {
    peer_fail("cannot create a writer on %s: %s", topic_name, dds_strretcode(writer));
    return writer;
  }
  dds_set_status_mask(writer, DDS_PUBLICATION_MATCHED_STATUS);
  dds_waitset_attach(waitset, writer, 0);
  return writer;
}

dds_entity_t peer_reader(dds_entity_t participant, dds_entity_t waitset,
                         const dds_topic_descriptor_t *type, const char *topic_name,
                         peer_endpoint_qos settings) {
  const dds_entity_t topic = create_topic(participant, type, topic_name);
  if (topic < 0) return topic;
  /* Setting -1 makes peer_qos leave the durability-service policy off the reader. The reader then
     gets a fixed 100 ms max-blocking time. */
  settings.durability_depth = -1; /* a writer's policy */
  dds_qos_t *qos = peer_qos(settings, DDS_MSECS(100));
  const dds_entity_t reader = dds_create_reader(participant, topic, qos, NULL);
  dds_delete_qos(qos);
  if (reader < 0) {
    peer_fail("cannot create a reader on %s: %s", topic_name, dds_strretcode(reader));
    return reader;
  }
  dds_set_status_mask(reader, DDS_SUBSCRIPTION_MATCHED_STATUS);
  dds_waitset_attach(waitset, reader, 0);
  /* The read condition on any state triggers while the reader holds any sample, including invalid
     ones that carry instance-state changes. The waitset keeps waking until those samples are
     taken. */
  dds_waitset_attach(waitset, dds_create_readcondition(reader, DDS_ANY_STATE), 0);
  return reader;
}

/* size includes the terminating NUL: "rq", "/x" and "Request" give 2 + 2 + 7 + 1 = 12. The caller
   frees the result, and a failed allocation aborts. */
char *peer_concat(const char *a, const char *b, const char *c) {
  const size_t size = strlen(a) + strlen(b) + strlen(c) + 1;
  char *joined = malloc(size);
  if (joined == NULL) abort();
  snprintf(joined, size, "%s%s%s", a, b, c);
  return joined;
}
