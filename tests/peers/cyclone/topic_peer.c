/* Publisher and subscriber of std_msgs::msg::dds_::String_ (keyless) or
 * velmora_test::Keyed. */
#include <stdlib.h>

#include "cyclone_util.h"
#include "peer_common.h"
#include "peer_topic.h"
#include "peers.h"
#include "std_msgs.h"
#include "velmora_test.h"

/* Copies the four QoS-related topic options into the struct that peer_qos reads. */
static peer_endpoint_qos topic_qos(const peer_topic_options *o) {
  const peer_endpoint_qos qos = {o->reliable, o->depth, o->transient_local, o->durability_depth};
  return qos;
}

static const dds_topic_descriptor_t *descriptor_of(bool keyed) {
  return keyed ? &velmora_test_Keyed_desc : &std_msgs_msg_dds__String__desc;
}

/* For a keyed sample, id becomes the key after truncation to int32_t. text is only borrowed and
   has to stay valid during the write. */
static dds_return_t write_sample(dds_entity_t writer, bool keyed, long id, char *text) {
  if (keyed) {
    velmora_test_Keyed sample = {.id = (int32_t)id, .text = text};
    return dds_write(writer, &sample);
  }
  std_msgs_msg_dds__String_ sample = {.data = text};
  return dds_write(writer, &sample);
}

/* Blocks until the given time; meanwhile reports matches. */
static void watch_until(dds_entity_t waitset, match_group *matches, dds_time_t until) {
  /* The wait returns early on each match change, so the loop re-waits until the time is reached. */
  while (dds_time() < until) {
    dds_waitset_wait_until(waitset, NULL, 0, until);
    match_group_update(matches);
  }
}

/* Runs the publisher steps in order: create the writer, print "ready", wait for wait_readers
   matches, an optional start signal, settle, write count samples, an optional dispose or
   unregister, wait for acknowledgements, print "done", then linger. Every step shares one deadline
   computed from timeout. */
static int publish(const peer_topic_options *o, dds_entity_t participant) {
  const dds_time_t deadline = peer_deadline(o->timeout);
  const dds_entity_t waitset = dds_create_waitset(participant);
  const dds_entity_t writer = peer_writer(participant, waitset, descriptor_of(o->keyed), o->topic,
                                          topic_qos(o), DDS_SECS(o->timeout));
  if (writer < 0) return PEER_EXIT_FAILED;
  match_group matches;
  match_group_init(&matches);
  match_group_add(&matches, writer, true, o->show_qos, true);
  peer_line("ready");

  /* watch points into matches, and each match_group_update refreshes its current count. */
  const match_watch *watch = &matches.watches[0];
  /* Polling once before the loop means that matches which already happened satisfy wait_readers
     without a wait. */
  match_group_update(&matches);
  while (watch->current < o->wait_readers) {
    if (dds_time() >= deadline) {
      return peer_fail("timeout: %d of %ld readers matched", watch->current, o->wait_readers);
    }
    dds_waitset_wait_until(waitset, NULL, 0, deadline);
    match_group_update(&matches);
  }
  /* The time left is passed in milliseconds; 12.5 s to the deadline, for example, gives 12500. */
  if (o->start_on_signal && !peer_wait_start_signal((long)((deadline - dds_time()) / DDS_NSECS_IN_MSEC))) {
    return peer_fail("timeout: no start signal");
  }
  if (o->settle_ms > 0) dds_sleepfor(DDS_MSECS(o->settle_ms));

  for (long i = 0; i < o->count; ++i) {
    char *text = peer_make_text(o->text, i, (size_t)o->size);
    const dds_return_t rc = write_sample(writer, o->keyed, peer_instance_of(o, i), text);
    free(text);
    if (rc != DDS_RETCODE_OK) return peer_fail("write %ld failed: %s", i, dds_strretcode(rc));
    peer_report_written(o, i);
    /* Updating after each write keeps match changes reported while publishing. */
    match_group_update(&matches);
    if (!o->burst && o->interval_ms > 0) dds_sleepfor(DDS_MSECS(o->interval_ms));
    if (dds_time() >= deadline) return peer_fail("timeout after writing %ld samples", i + 1);
  }
  if (o->dispose >= 0 || o->unregister >= 0) {
    /* Waits for readers to acknowledge the data before the instance-state change, ignoring the
       result. The optional sleep then spaces the dispose from the data. */
    if (o->reliable && watch->current > 0) dds_wait_for_acks(writer, deadline - dds_time());
    if (o->dispose_after_ms > 0) dds_sleepfor(DDS_MSECS(o->dispose_after_ms));
  }
  if (o->dispose >= 0) {
    /* The key is only the id, which selects the instance to dispose. */
    velmora_test_Keyed key = {.id = (int32_t)o->dispose, .text = ""};
    const dds_return_t rc = dds_dispose(writer, &key);
    if (rc != DDS_RETCODE_OK) return peer_fail("dispose failed: %s", dds_strretcode(rc));
    peer_line("disposed id=%ld", o->dispose);
  }
  if (o->unregister >= 0) {
    velmora_test_Keyed key = {.id = (int32_t)o->unregister, .text = ""};
    const dds_return_t rc = dds_unregister_instance(writer, &key);
    if (rc != DDS_RETCODE_OK) return peer_fail("unregister failed: %s", dds_strretcode(rc));
    peer_line("unregistered id=%ld", o->unregister);
  }
  /* Acknowledgements are awaited only for a reliable writer with at least one matched reader. A
     failure here fails the run. */
  if (o->reliable && watch->current > 0) {
    const dds_return_t rc = dds_wait_for_acks(writer, deadline - dds_time());
    if (rc != DDS_RETCODE_OK) return peer_fail("not acknowledged: %s", dds_strretcode(rc));
  }
  peer_line("done wrote=%ld", o->count);
  /* Keeps reporting match changes for linger_ms, capped at the deadline. */
  watch_until(waitset, &matches, peer_earlier(deadline, dds_time() + DDS_MSECS(o->linger_ms)));
  return PEER_EXIT_OK;
}

int peer_pub_main(int argc, char **argv) {
  peer_topic_options o;
  peer_parse_pub_options(argc, argv, "cyclone-peer", &o);
  const dds_entity_t participant = peer_participant(o.domain);
  if (participant < 0) return PEER_EXIT_FAILED;
  const int status = publish(&o, participant);
  dds_delete(participant);
  return status;
}

/* Maps Cyclone instance states to the names used in output lines, with "unknown" for any other
   value. */
static const char *instance_state_name(dds_instance_state_t state) {
  switch (state) {
    case DDS_IST_ALIVE: return "alive";
    case DDS_IST_NOT_ALIVE_DISPOSED: return "disposed";
    case DDS_IST_NOT_ALIVE_NO_WRITERS: return "no-writers";
  }
  return "unknown";
}

/* Takes batches of 64 until dds_take returns 0 or an error, so every call drains the reader. This
   matters because the read condition keeps waking the waitset while samples remain. */
static void take_all(dds_entity_t reader, const peer_topic_options *o, peer_sub_counts *counts) {
  void *samples[64];
  dds_sample_info_t infos[64];
  for (;;) {
    /* Resetting the first entry to NULL makes each take loan fresh buffers after the previous loan
       was returned. */
    samples[0] = NULL;
    const dds_return_t n = dds_take(reader, samples, infos, 64, 64);
    if (n <= 0) return;
    for (dds_return_t i = 0; i < n; ++i) {
      /* Cyclone fills the key fields of a sample without valid data too. */
      const long id = o->keyed ? ((const velmora_test_Keyed *)samples[i])->id : 0;
      if (infos[i].valid_data) {
        const char *text = o->keyed ? ((const velmora_test_Keyed *)samples[i])->text
                                    : ((const std_msgs_msg_dds__String_ *)samples[i])->data;
        peer_sub_on_valid(counts, o, text, id);
      } else {
        peer_sub_on_invalid(counts, o, id, instance_state_name(infos[i].instance_state));
      }
    }
    dds_return_loan(reader, samples, n);
  }
}

/* Each pass updates matches, drains the reader and checks for completion. Once complete, the end
   moves to linger_ms later, capped at the deadline, so late or repeated samples are still counted.
   The exit status comes from peer_sub_finish. */
static int subscribe(const peer_topic_options *o, dds_entity_t participant) {
  const dds_time_t deadline = peer_deadline(o->timeout);
  const dds_entity_t waitset = dds_create_waitset(participant);
  const dds_entity_t reader =
      peer_reader(participant, waitset, descriptor_of(o->keyed), o->topic, topic_qos(o));
  if (reader < 0) return PEER_EXIT_FAILED;
  match_group matches;
  match_group_init(&matches);
  match_group_add(&matches, reader, false, o->show_qos, true);
  peer_sub_counts counts;
  peer_sub_counts_init(&counts);
  peer_line("ready");

  dds_time_t until = deadline;
  bool complete = false;
  for (;;) {
    match_group_update(&matches);
    take_all(reader, o, &counts);
    /* complete stops the linger time from being pushed back on every later pass. */
    if (!complete && peer_sub_complete(&counts, o)) {
      complete = true;
      until = peer_earlier(deadline, dds_time() + DDS_MSECS(o->linger_ms));
    }
    /* The time is checked after taking, so samples that arrived during the last wait are counted
       before leaving. */
    if (dds_time() >= until) break;
    dds_waitset_wait_until(waitset, NULL, 0, until);
  }
  return peer_sub_finish(&counts, o);
}

int peer_sub_main(int argc, char **argv) {
  peer_topic_options o;
  peer_parse_sub_options(argc, argv, "cyclone-peer", &o);
  const dds_entity_t participant = peer_participant(o.domain);
  if (participant < 0) return PEER_EXIT_FAILED;
  const int status = subscribe(&o, participant);
  dds_delete(participant);
  return status;
}
