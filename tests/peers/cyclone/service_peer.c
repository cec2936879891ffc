/* AddTwoInts server and client over the topics that ROS 2 uses for a
 * service: requests on "rq<service>Request", replies on "rr<service>Reply",
 * each carrying the request id (client writer GUID, sequence number). */
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "cyclone_util.h"
#include "example_interfaces.h"
#include "peer_common.h"
#include "peers.h"

/* Command-line settings shared by add-server and add-client. timeout is in seconds, and
   reliability is the text that peer_parse_reliability turns into a flag. */
typedef struct {
  long domain;
  const char *service;
  long count;
  long timeout;
  const char *reliability;
} service_options;

/* Expands to the peer_option entries for each service_options field. They are spliced into a
   subcommand's option array ahead of its own options. */
#define SERVICE_OPTIONS(o)                                                                 \
  {"domain", PEER_OPT_INT, &(o).domain, "DDS domain id (required)"},                       \
      {"service", PEER_OPT_STRING, &(o).service,                                           \
       "ROS 2 service name as written in a rule, e.g. /add_two_ints (required)"},          \
      {"count", PEER_OPT_INT, &(o).count, "number of distinct requests; default 10"},      \
      {"timeout", PEER_OPT_INT, &(o).timeout, "seconds before giving up; default 30"},     \
      {"reliability", PEER_OPT_STRING, &(o).reliability,                                   \
       "reliable or best-effort, for every endpoint; default reliable"}

/* domain -1 and a NULL service mark the two required options as not given, which
   check_service_options rejects. */
static const service_options SERVICE_DEFAULTS = {
    .domain = -1, .service = NULL, .count = 10, .timeout = 30, .reliability = "reliable"};

/* The entities of one side of a service. matches tracks its writer and reader together. */
typedef struct {
  dds_entity_t participant;
  dds_entity_t waitset;
  dds_entity_t writer;
  dds_entity_t reader;
  match_group matches;
} service_endpoints;

/* The client writes requests and reads replies; the server the other way. */
static bool create_endpoints(const service_options *o, bool client, service_endpoints *e) {
  /* Topic names are built from the service name as given: "/add_two_ints" yields
     "rq/add_two_intsRequest" and "rr/add_two_intsReply". Both endpoints use keep-all history,
     volatile durability and no durability-service policy, and a reliable writer may block for 5 s. */
  const bool reliable = peer_parse_reliability(o->reliability);
  char *request_topic = peer_concat("rq", o->service, "Request");
  char *reply_topic = peer_concat("rr", o->service, "Reply");
  const dds_topic_descriptor_t *request_type = &example_interfaces_srv_dds__AddTwoInts_Request__desc;
  const dds_topic_descriptor_t *reply_type = &example_interfaces_srv_dds__AddTwoInts_Response__desc;
  e->waitset = dds_create_waitset(e->participant);
  const peer_endpoint_qos qos = {reliable, 0, false, -1};
  e->writer = peer_writer(e->participant, e->waitset, client ? request_type : reply_type,
                          client ? request_topic : reply_topic, qos, DDS_SECS(5));
  e->reader = peer_reader(e->participant, e->waitset, client ? reply_type : request_type,
                          client ? reply_topic : request_topic, qos);
  /* The names are not used after creation, so they are freed before the failure check, on both
     paths. */
  free(request_topic);
  free(reply_topic);
  /* Initialised before the failure check, so the group is valid even when false is returned.
     Entities already created are removed later, when the caller deletes the participant. */
  match_group_init(&e->matches);
  if (e->writer < 0 || e->reader < 0) return false;
  /* Neither watch prints QoS or counts. The group is used only to learn when both the writer and
     the reader have matched. */
  match_group_add(&e->matches, e->writer, true, false, false);
  match_group_add(&e->matches, e->reader, false, false, false);
  peer_line("ready");
  return true;
}

static bool check_service_options(const service_options *o) {
  if (o->domain < 0 || o->service == NULL) {
    peer_fail("--domain and --service are required");
    return false;
  }
  return true;
}

/* Identifies one request by the client GUID and sequence number that the request carries. */
typedef struct {
  uint64_t guid;
  int64_t sequence;
} request_id;

/* A growable array of distinct request ids. It starts as {NULL, 0}, and its owner frees ids. */
typedef struct {
  request_id *ids;
  size_t count;
} request_id_set;

/* True when the id is new (and now remembered). */
static bool remember(request_id_set *set, request_id id) {
  /* Each call compares against every remembered id, so a repeated request is found however many
     came between. */
  for (size_t i = 0; i < set->count; ++i) {
    if (set->ids[i].guid == id.guid && set->ids[i].sequence == id.sequence) return false;
  }
  /* Grows by one entry per new id; realloc of NULL acts as malloc for the first one. A failed
     allocation aborts. */
  set->ids = realloc(set->ids, (set->count + 1) * sizeof *set->ids);
  if (set->ids == NULL) abort();
  set->ids[set->count++] = id;
  return true;
}

/* Loops until the end time or a failed reply write. Each pass waits, updates matches, takes up to
   16 requests and answers every one, repeats included. Repeats are logged with " again" but
   counted once. Once count distinct ids are answered, the end moves to linger_ms from then, capped
   at the deadline, so that clients which resend still get replies. */
static int serve(const service_options *o, long linger_ms, service_endpoints *e) {
  const dds_time_t deadline = peer_deadline(o->timeout);
  dds_time_t until = deadline;
  request_id_set answered = {NULL, 0};
  int status = PEER_EXIT_OK;
  while (status == PEER_EXIT_OK && dds_time() < until) {
    /* Wakes on a match change, on an available request, or at until. The result is not checked
       because the take below handles an empty reader. */
    dds_waitset_wait_until(e->waitset, NULL, 0, until);
    match_group_update(&e->matches);
    /* A NULL first entry makes dds_take loan its own buffers. The loan is returned after the loop. */
    void *samples[16] = {NULL};
    dds_sample_info_t infos[16];
    const dds_return_t n = dds_take(e->reader, samples, infos, 16, 16);
    for (dds_return_t i = 0; i < n; ++i) {
      /* Invalid samples only report instance-state changes and hold no request to answer. */
      if (!infos[i].valid_data) continue;
      const example_interfaces_srv_dds__AddTwoInts_Request_ *request = samples[i];
      /* The reply echoes the GUID and sequence number so the client can pair it with its request. */
      const example_interfaces_srv_dds__AddTwoInts_Response_ reply = {
          .client_guid = request->client_guid,
          .sequence_number = request->sequence_number,
          .sum = request->a + request->b};
      const bool fresh =
          remember(&answered, (request_id){request->client_guid, request->sequence_number});
      peer_line("request guid=%016" PRIx64 " seq=%" PRId64 " a=%" PRId64 " b=%" PRId64 "%s",
                request->client_guid, request->sequence_number, request->a, request->b,
                fresh ? "" : " again");
      /* Repeats are answered too, since a repeat means the client has not yet received an earlier
         reply. */
      const dds_return_t rc = dds_write(e->writer, &reply);
      if (rc != DDS_RETCODE_OK) {
        status = peer_fail("reply write failed: %s", dds_strretcode(rc));
        break;
      }
      peer_line("reply seq=%" PRId64 " sum=%" PRId64, reply.sequence_number, reply.sum);
    }
    if (n > 0) dds_return_loan(e->reader, samples, n);
    /* Testing until == deadline keeps the switch to lingering from being repeated on later passes.
       With count 10, for example, the tenth distinct request sets until to now + 1000 ms unless
       the deadline is sooner. A count of 0 never switches. */
    if (o->count > 0 && until == deadline && (long)answered.count >= o->count) {
      peer_line("done requests=%zu", answered.count);
      until = peer_earlier(deadline, dds_time() + DDS_MSECS(linger_ms));
    }
  }
  /* With count 0 the server runs for the whole timeout and succeeds with however many requests it
     answered. Otherwise, answering fewer distinct requests than count is reported as a timeout. */
  if (status == PEER_EXIT_OK && o->count == 0) {
    peer_line("done requests=%zu", answered.count);
  } else if (status == PEER_EXIT_OK && (long)answered.count < o->count) {
    status = peer_fail("timeout: %zu of %ld requests", answered.count, o->count);
  }
  free(answered.ids);
  return status;
}

int peer_add_server_main(int argc, char **argv) {
  service_options o = SERVICE_DEFAULTS;
  /* By default the server keeps answering for 1000 ms after --count is reached, for clients that
     are still resending. */
  long linger_ms = 1000;
  const peer_option options[] = {
      SERVICE_OPTIONS(o),
      {"linger-ms", PEER_OPT_INT, &linger_ms,
       "keep answering (repeated requests) this long after --count; default 1000"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: cyclone-peer add-server --domain D --service NAME [options]\n"
                     "Answers every request with sum = a + b; --count 0 serves until --timeout "
                     "and then exits 0.");
  if (!check_service_options(&o)) return PEER_EXIT_USAGE;
  service_endpoints e;
  e.participant = peer_participant(o.domain);
  if (e.participant < 0) return PEER_EXIT_FAILED;
  /* If endpoint creation fails, serving is skipped. Deleting the participant also removes the
     waitset and any endpoints created. */
  const int status = create_endpoints(&o, false, &e) ? serve(&o, linger_ms, &e) : PEER_EXIT_FAILED;
  dds_delete(e.participant);
  return status;
}

/* The client's record of one request. sent_at is the time of the last send and is updated on each
   resend, which drives the resend timer. A sent_at of 0 marks a request never sent, which
   take_replies treats as unexpected. */
typedef struct {
  int64_t a;
  int64_t b;
  dds_time_t sent_at; /* 0: not sent yet */
  bool answered;
} pending_request;

/* Sequence numbers are 1-based: index 0 goes out as seq 1, so seq - 1 indexes requests when a
   reply arrives. sent_at is set before the write, whether or not the write succeeds. */
static dds_return_t send_request(service_endpoints *e, uint64_t guid, long index,
                                 pending_request *request, bool again) {
  const example_interfaces_srv_dds__AddTwoInts_Request_ sample = {
      .client_guid = guid, .sequence_number = index + 1, .a = request->a, .b = request->b};
  request->sent_at = dds_time();
  peer_line("%s seq=%ld a=%" PRId64 " b=%" PRId64, again ? "resend" : "request", index + 1,
            request->a, request->b);
  return dds_write(e->writer, &sample);
}

typedef struct {
  long answered;
  long wrong;
  long duplicates;
} client_counts;

/* Takes at most 16 replies per call; any others stay until the next call, and the read condition
   keeps the waitset awake meanwhile. Only replies carrying this client's GUID are counted. */
static void take_replies(service_endpoints *e, uint64_t guid, pending_request *requests,
                         long count, client_counts *counts) {
  void *samples[16] = {NULL};
  dds_sample_info_t infos[16];
  const dds_return_t n = dds_take(e->reader, samples, infos, 16, 16);
  for (dds_return_t i = 0; i < n; ++i) {
    if (!infos[i].valid_data) continue;
    const example_interfaces_srv_dds__AddTwoInts_Response_ *reply = samples[i];
    /* Every client of the service sees every reply; ours carry our GUID. */
    if (reply->client_guid != guid) continue;
    const int64_t seq = reply->sequence_number;
    /* Rejects sequence numbers outside 1..count and those for requests never sent. With count 10,
       for example, seq 11 is unexpected, and so is seq 3 while only two requests have gone out. */
    if (seq < 1 || seq > count || requests[seq - 1].sent_at == 0) {
      ++counts->wrong;
      peer_line("unexpected-reply seq=%" PRId64, seq);
      continue;
    }
    pending_request *request = &requests[seq - 1];
    /* The server also answers resends, so a second reply to an answered request counts as a
       duplicate, not as wrong. */
    if (request->answered) {
      ++counts->duplicates;
      peer_line("duplicate-reply seq=%" PRId64, seq);
      continue;
    }
    /* A reply with a wrong sum still marks its request answered. The client stops waiting for it,
       and the reply is additionally counted under wrong. */
    request->answered = true;
    ++counts->answered;
    if (reply->sum != request->a + request->b) {
      ++counts->wrong;
      peer_line("wrong-sum seq=%" PRId64 " sum=%" PRId64 " expected=%" PRId64, seq, reply->sum,
                request->a + request->b);
    } else {
      peer_line("reply seq=%" PRId64 " sum=%" PRId64, seq, reply->sum);
    }
  }
  if (n > 0) dds_return_loan(e->reader, samples, n);
}

/* Waits until both endpoints have matched, then sends requests with at most window unanswered at a
   time. It resends overdue ones and takes replies until every request is answered or the deadline
   passes. */
static int call(const service_options *o, bool burst, long resend_ms, service_endpoints *e) {
  const dds_time_t deadline = peer_deadline(o->timeout);
  while (!match_group_update(&e->matches)) {
    if (dds_time() >= deadline) return peer_fail("timeout: the service never matched");
    dds_waitset_wait_until(e->waitset, NULL, 0, deadline);
  }
  /* The writer's instance handle is used as the client GUID in requests, and replies carrying any
     other value are ignored. */
  dds_instance_handle_t guid = 0;
  dds_get_instance_handle(e->writer, &guid);
  /* calloc zeroes sent_at and answered for every entry. The values follow a = i + 1 and b = 1000 *
     (i + 1) + 7, so index 0 asks 1 + 1007 and index 2 asks 3 + 3007. */
  pending_request *requests = calloc((size_t)o->count + 1, sizeof *requests);
  if (requests == NULL) abort();
  for (long i = 0; i < o->count; ++i) {
    requests[i].a = i + 1;
    requests[i].b = 1000 * (i + 1) + 7;
  }
  client_counts counts = {0, 0, 0};
  long next = 0; /* the next request not sent yet */
  int status = PEER_EXIT_OK;
  while (counts.answered < o->count) {
    const dds_time_t now = dds_time();
    if (now >= deadline) {
      status = peer_fail("timeout: %ld of %ld replies", counts.answered, o->count);
      break;
    }
    /* Without burst the window is 1: the next request goes out only after all earlier ones are
       answered. With next 3 and answered 2, 3 - 2 is not below 1, so nothing is sent. With burst,
       all count requests go out on the first pass. */
    const long window = burst ? o->count : 1;
    while (next < o->count && next - counts.answered < window) {
      const dds_return_t rc = send_request(e, guid, next, &requests[next], false);
      /* A failed write records the failure but next still advances. The loop breaks after the
         resend pass. */
      if (rc != DDS_RETCODE_OK) status = peer_fail("request write failed: %s", dds_strretcode(rc));
      ++next;
    }
    dds_time_t wake = deadline;
    /* wake becomes the earliest resend time among unanswered sent requests, capped at the
       deadline. For example, with resend_ms 1000, a request sent at t and now at t + 1200 is
       resent and wake is at most now + 1000. With resend_ms 0 this loop is skipped and the wait
       runs to the deadline. */
    for (long i = 0; resend_ms > 0 && i < next; ++i) {
      if (requests[i].answered) continue;
      if (now - requests[i].sent_at >= DDS_MSECS(resend_ms)) {
        send_request(e, guid, i, &requests[i], true);
      }
      wake = peer_earlier(wake, requests[i].sent_at + DDS_MSECS(resend_ms));
    }
    if (status != PEER_EXIT_OK) break;
    /* Returns early when a reply arrives through the read condition or a match changes. */
    dds_waitset_wait_until(e->waitset, NULL, 0, wake);
    take_replies(e, guid, requests, o->count, &counts);
  }
  free(requests);
  peer_line("done replies=%ld wrong=%ld duplicates=%ld", counts.answered, counts.wrong,
            counts.duplicates);
  /* wrong covers both wrong sums and unexpected sequence numbers. Either one fails the run after
     the summary line has been printed. */
  if (status == PEER_EXIT_OK && counts.wrong > 0) {
    status = peer_fail("%ld wrong or unexpected replies", counts.wrong);
  }
  if (status == PEER_EXIT_OK) {
    /* Let the writer's acknowledgements complete before the participant goes. */
    dds_wait_for_acks(e->writer, DDS_MSECS(500));
  }
  return status;
}

int peer_add_client_main(int argc, char **argv) {
  service_options o = SERVICE_DEFAULTS;
  bool burst = false;
  long resend_ms = 1000;
  const peer_option options[] = {
      SERVICE_OPTIONS(o),
      {"burst", PEER_OPT_FLAG, &burst,
       "send all requests at once instead of one after each reply"},
      {"resend-ms", PEER_OPT_INT, &resend_ms,
       "send an unanswered request again after this long, 0 never; default 1000"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: cyclone-peer add-client --domain D --service NAME [options]\n"
                     "Request i (1..count) asks for a = i, b = 1000 * i + 7.");
  if (!check_service_options(&o)) return PEER_EXIT_USAGE;
  /* call waits for count replies, so a count below 1 is rejected as a usage error before any
     entity is created. */
  if (o.count < 1) {
    peer_fail("--count must be at least 1");
    return PEER_EXIT_USAGE;
  }
  service_endpoints e;
  e.participant = peer_participant(o.domain);
  if (e.participant < 0) return PEER_EXIT_FAILED;
  const int status = create_endpoints(&o, true, &e) ? call(&o, burst, resend_ms, &e) : PEER_EXIT_FAILED;
  dds_delete(e.participant);
  return status;
}
