/* Fibonacci action server and client over the eight topics that ROS 2 uses
 * for an action: send_goal, cancel_goal and get_result requests and replies,
 * feedback and status. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cyclone_util.h"
#include "example_interfaces.h"
#include "peer_common.h"
#include "peers.h"

/* Indexes into ACTION_TOPIC_TABLE and into the entities of action_endpoints, so the rows of the
   table must stay in this order. ACTION_TOPICS is the count, eight. */
enum {
  SEND_GOAL_REQUEST,
  SEND_GOAL_REPLY,
  CANCEL_REQUEST,
  CANCEL_REPLY,
  RESULT_REQUEST,
  RESULT_REPLY,
  FEEDBACK,
  STATUS,
  ACTION_TOPICS
};

/* Each topic name is prefix + action name + suffix. For example, "rq" + "/fibonacci" +
   "/_action/send_goalRequest" gives "rq/fibonacci/_action/send_goalRequest". client_writes marks
   the three request topics. The client writes those, and the server writes the replies, feedback
   and status. */
static const struct {
  const char *prefix;
  const char *suffix;
  const dds_topic_descriptor_t *type;
  bool client_writes;
  bool latched; /* transient-local, keep last 1: how ROS 2 publishes an action's status */
} ACTION_TOPIC_TABLE[ACTION_TOPICS] = {
    {"rq", "/_action/send_goalRequest",
     &example_interfaces_action_dds__Fibonacci_SendGoal_Request__desc, true, false},
    {"rr", "/_action/send_goalReply",
     &example_interfaces_action_dds__Fibonacci_SendGoal_Response__desc, false, false},
    {"rq", "/_action/cancel_goalRequest", &action_msgs_srv_dds__CancelGoal_Request__desc, true, false},
    {"rr", "/_action/cancel_goalReply", &action_msgs_srv_dds__CancelGoal_Response__desc, false, false},
    {"rq", "/_action/get_resultRequest",
     &example_interfaces_action_dds__Fibonacci_GetResult_Request__desc, true, false},
    {"rr", "/_action/get_resultReply",
     &example_interfaces_action_dds__Fibonacci_GetResult_Response__desc, false, false},
    {"rt", "/_action/feedback", &example_interfaces_action_dds__Fibonacci_FeedbackMessage__desc,
     false, false},
    {"rt", "/_action/status", &action_msgs_msg_dds__GoalStatusArray__desc, false, true},
};

/* action_msgs/msg/GoalStatus and action_msgs/srv/CancelGoal codes. */
enum { GOAL_UNKNOWN, GOAL_ACCEPTED, GOAL_EXECUTING, GOAL_CANCELING, GOAL_SUCCEEDED, GOAL_CANCELED };
/* A cancel reply with CANCEL_NONE, which is 0, means the goals it lists are being canceled. The
   other codes explain why none are listed. */
enum { CANCEL_NONE, CANCEL_REJECTED, CANCEL_UNKNOWN_GOAL, CANCEL_GOAL_TERMINATED };

/* Maps status codes 0..6 to their names, where 6 is "aborted" and has no enum entry here. Any
   other value prints as "invalid". */
static const char *status_name(int status) {
  static const char *const names[] = {"unknown",   "accepted", "executing", "canceling",
                                      "succeeded", "canceled", "aborted"};
  return status >= 0 && status <= 6 ? names[status] : "invalid";
}

/* fib(46) is the last that fits in int32; the sequence of order n has n + 1 values. */
#define MAX_ORDER 46
/* Sizes the values buffer of a server goal: 47 slots, for order 46. */
#define MAX_VALUES (MAX_ORDER + 1)

/* Filled from ACTION_DEFAULTS, then overwritten by the option parser through the pointers in
   ACTION_OPTIONS. */
typedef struct {
  long domain;
  const char *action;
  long timeout;
  const char *reliability;
} action_options;

/* Expands to the four option entries shared by the server and client tables. Each entry points
   into the struct passed as o. */
#define ACTION_OPTIONS(o)                                                              \
  {"domain", PEER_OPT_INT, &(o).domain, "DDS domain id (required)"},                   \
      {"action", PEER_OPT_STRING, &(o).action,                                         \
       "ROS 2 action name as written in a rule, e.g. /fibonacci (required)"},          \
      {"timeout", PEER_OPT_INT, &(o).timeout, "seconds before giving up; default 30"}, \
      {"reliability", PEER_OPT_STRING, &(o).reliability,                               \
       "reliable or best-effort, for every endpoint; default reliable"}

/* A domain of -1 and a NULL action mark "not given", which action_options_complete checks. */
static const action_options ACTION_DEFAULTS = {
    .domain = -1, .action = NULL, .timeout = 30, .reliability = "reliable"};

/* One DDS entity per topic, indexed by the topic enum. All of them are created inside the one
   participant, and their match state is tracked in matches. */
typedef struct {
  dds_entity_t participant;
  dds_entity_t waitset;
  dds_entity_t entities[ACTION_TOPICS];
  match_group matches;
} action_endpoints;

/* Prints the failure itself. Callers only turn false into PEER_EXIT_USAGE. */
static bool action_options_complete(const action_options *o) {
  if (o->domain < 0 || o->action == NULL) {
    peer_fail("--domain and --action are required");
    return false;
  }
  return true;
}

/* Creates the participant, the waitset and one reader or writer per topic, in table order. Returns
   false at the first endpoint that fails, leaving the earlier ones in the participant. The callers
   then delete the participant. "ready" is printed only once all eight exist. */
static bool create_action_endpoints(const action_options *o, bool client, action_endpoints *e) {
  const bool reliable = peer_parse_reliability(o->reliability);
  e->participant = peer_participant(o->domain);
  if (e->participant < 0) return false;
  e->waitset = dds_create_waitset(e->participant);
  match_group_init(&e->matches);
  for (int t = 0; t < ACTION_TOPICS; ++t) {
    char *name = peer_concat(ACTION_TOPIC_TABLE[t].prefix, o->action, ACTION_TOPIC_TABLE[t].suffix);
    /* The client flag flips the direction. For the server (client false), send_goalRequest has
       client_writes true, so 'writes' is false and it gets a reader. */
    const bool writes = ACTION_TOPIC_TABLE[t].client_writes == client;
    const bool latched = ACTION_TOPIC_TABLE[t].latched;
    /* Only the status row, the one marked latched, gets the values 1, true and 1. Every other
       topic gets 0, false and -1, with the reliability from --reliability. */
    const peer_endpoint_qos qos = {reliable, latched ? 1 : 0, latched, latched ? 1 : -1};
    e->entities[t] =
        writes ? peer_writer(e->participant, e->waitset, ACTION_TOPIC_TABLE[t].type, name, qos,
                             DDS_SECS(5))
               : peer_reader(e->participant, e->waitset, ACTION_TOPIC_TABLE[t].type, name, qos);
    free(name);
    if (e->entities[t] < 0) return false;
    /* Registers the endpoint with the match group as a writer or a reader, so the main loops can
       see when the other side has matched. */
    match_group_add(&e->matches, e->entities[t], writes, false, false);
  }
  peer_line("ready");
  return true;
}

/* Writes two lowercase hex digits per byte, giving 32 characters. The size 3 in each snprintf
   leaves room for the terminator, which the next call overwrites; the last byte's terminator ends
   the string. */
static void uuid_text(const uint8_t id[16], char out[33]) {
  for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", id[i]);
}

/* Splits the nanosecond clock into seconds and the remainder. For example, 1500000000 ns gives sec
   1, nanosec 500000000. */
static builtin_interfaces_msg_dds__Time_ now_stamp(void) {
  const dds_time_t now = dds_time();
  return (builtin_interfaces_msg_dds__Time_){.sec = (int32_t)(now / DDS_NSECS_IN_SEC),
                                             .nanosec = (uint32_t)(now % DDS_NSECS_IN_SEC)};
}

/* True when values[0..length) is the start of the Fibonacci sequence. */
static bool is_fibonacci_prefix(const int32_t *values, uint32_t length) {
  /* The first two values must be 0 and 1, and each later one the sum of the two before it. For
     example, {0,1,1,2,4} fails at i=4, which expects 3. A length of 0 passes. */
  for (uint32_t i = 0; i < length; ++i) {
    const int32_t expected = i < 2 ? (int32_t)i : values[i - 1] + values[i - 2];
    /* A negative predecessor cannot occur in the real sequence up to order 46. It shows a sum that
       has wrapped, so it is rejected before the comparison. */
    if (i >= 2 && (values[i - 1] < 0 || values[i - 2] < 0)) return false;
    if (values[i] != expected) return false;
  }
  return true;
}

/* Drains the reader 16 samples at a time until dds_take returns 0 or an error. Only samples with
   valid data reach the handler. The loan is returned after each batch, so a handler must not keep
   the sample pointer after it returns. */
static void take_each(dds_entity_t reader, void (*handle)(const void *sample, void *context),
                      void *context) {
  for (;;) {
    void *samples[16] = {NULL};
    dds_sample_info_t infos[16];
    /* The NULL entries in samples make dds_take lend its own buffers, which dds_return_loan gives
       back below. */
    const dds_return_t n = dds_take(reader, samples, infos, 16, 16);
    if (n <= 0) return;
    for (dds_return_t i = 0; i < n; ++i) {
      if (infos[i].valid_data) handle(samples[i], context);
    }
    dds_return_loan(reader, samples, n);
  }
}

/* ---------------------------------------------------------------- server */

typedef struct {
  /* Enough to address a get_result reply later: the client's guid and that request's sequence
     number. */
  uint64_t guid;
  int64_t sequence;
} waiting_request;

/* Per-goal server state. values[0..length) is the sequence so far, next_step is when the next step
   is due, and waiting queues get_result requests until the goal reaches a terminal status. */
typedef struct {
  uint8_t id[16];
  builtin_interfaces_msg_dds__Time_ stamp;
  int32_t order;
  int8_t status;
  int32_t values[MAX_VALUES];
  uint32_t length;
  dds_time_t next_step;
  /* Holds at most 16 requests; on_get_result drops any beyond that. */
  waiting_request waiting[16]; /* get_result requests answered when the goal ends */
  size_t waiting_count;
  bool result_delivered;
} server_goal;

/* Goals occupy fixed slots that are never freed, so goal_count only grows, up to 16. delivered
   counts goals whose result has gone out at least once. failed, set by check_write, ends the main
   loop. */
typedef struct {
  action_endpoints e;
  long step_ms;
  server_goal goals[16];
  size_t goal_count;
  long delivered;
  bool failed;
} action_server;

/* Linear search by the 16-byte goal id; returns NULL when no goal has it. */
static server_goal *find_server_goal(action_server *s, const uint8_t id[16]) {
  for (size_t i = 0; i < s->goal_count; ++i) {
    if (memcmp(s->goals[i].id, id, 16) == 0) return &s->goals[i];
  }
  return NULL;
}

/* A failed write is printed and latched in s->failed, so the main loop stops on its next check. */
static void check_write(action_server *s, dds_return_t rc, const char *what) {
  if (rc != DDS_RETCODE_OK) {
    peer_fail("%s write failed: %s", what, dds_strretcode(rc));
    s->failed = true;
  }
}

/* Publishes every goal, terminal ones included, from a stack array. _release is false so the
   borrowed buffer is not freed. The writer for this topic has the latched settings. */
static void publish_status(action_server *s) {
  action_msgs_msg_dds__GoalStatus_ list[16];
  for (size_t i = 0; i < s->goal_count; ++i) {
    memcpy(list[i].goal_info.goal_id.uuid, s->goals[i].id, 16);
    list[i].goal_info.stamp = s->goals[i].stamp;
    list[i].status = s->goals[i].status;
  }
  const action_msgs_msg_dds__GoalStatusArray_ sample = {
      .status_list = {._maximum = (uint32_t)s->goal_count,
                      ._length = (uint32_t)s->goal_count,
                      ._buffer = list,
                      ._release = false}};
  check_write(s, dds_write(s->e.entities[STATUS], &sample), "status");
}

/* Every status change is printed and followed by a full status array. */
static void set_status(action_server *s, server_goal *goal, int8_t status) {
  char id[33];
  uuid_text(goal->id, id);
  goal->status = status;
  peer_line("goal %s %s", id, status_name(status));
  publish_status(s);
}

/* Echoes the request's guid and sequence number so the client can match the reply. For an unknown
   goal (NULL) the reply carries GOAL_UNKNOWN and an empty sequence. Only the first result sent for
   a goal raises delivered. */
static void send_result(action_server *s, server_goal *goal, waiting_request request) {
  const example_interfaces_action_dds__Fibonacci_GetResult_Response_ reply = {
      .client_guid = request.guid,
      .sequence_number = request.sequence,
      .status = goal != NULL ? goal->status : GOAL_UNKNOWN,
      .result = {.sequence = {._maximum = goal != NULL ? goal->length : 0,
                               ._length = goal != NULL ? goal->length : 0,
                               ._buffer = goal != NULL ? goal->values : NULL,
                               ._release = false}}};
  check_write(s, dds_write(s->e.entities[RESULT_REPLY], &reply), "get_result reply");
  peer_line("result seq=%" PRId64 " status=%s length=%" PRIu32, request.sequence,
            status_name(reply.status), reply.result.sequence._length);
  if (goal != NULL && !goal->result_delivered) {
    goal->result_delivered = true;
    ++s->delivered;
  }
}

/* Succeeded, canceled and anything above them, such as 6, count as ended. */
static bool is_terminal(int status) { return status >= GOAL_SUCCEEDED; }

/* The terminal status is set before the queued requests are answered, so each reply carries it.
   The queue is then emptied. */
static void finish_goal(action_server *s, server_goal *goal, int8_t status) {
  set_status(s, goal, status);
  for (size_t i = 0; i < goal->waiting_count; ++i) send_result(s, goal, goal->waiting[i]);
  goal->waiting_count = 0;
}

/* A request for a known id is a repeat: it is answered as accepted again, and its status does not
   change. A new id is stored only when the order lies in 0..46 and a slot is free. Its sequence
   starts as {0, 1}, and it goes through ACCEPTED to EXECUTING at once. */
static void on_send_goal(const void *sample, void *context) {
  action_server *s = context;
  const example_interfaces_action_dds__Fibonacci_SendGoal_Request_ *request = sample;
  server_goal *goal = find_server_goal(s, request->goal_id.uuid);
  const int32_t order = request->goal.order;
  /* Examples: a new id with order 47 is rejected, and so is any new id once 16 goals exist. A
     repeat for an id already stored is accepted even when all slots are full. */
  const bool accepted = goal != NULL || (order >= 0 && order <= MAX_ORDER && s->goal_count < 16);
  char id[33];
  uuid_text(request->goal_id.uuid, id);
  if (goal == NULL && accepted) {
    goal = &s->goals[s->goal_count++];
    memset(goal, 0, sizeof *goal);
    memcpy(goal->id, request->goal_id.uuid, 16);
    goal->stamp = now_stamp();
    goal->order = order;
    goal->values[0] = 0;
    goal->values[1] = 1;
    goal->length = 2;
  }
  const example_interfaces_action_dds__Fibonacci_SendGoal_Response_ reply = {
      .client_guid = request->client_guid,
      .sequence_number = request->sequence_number,
      .accepted = accepted,
      .stamp = goal != NULL ? goal->stamp : now_stamp()};
  check_write(s, dds_write(s->e.entities[SEND_GOAL_REPLY], &reply), "send_goal reply");
  peer_line("send_goal %s order=%" PRId32 " seq=%" PRId64 " %s", id, order,
            request->sequence_number, accepted ? "accepted" : "rejected");
  /* Only a goal created just above still has GOAL_UNKNOWN, which memset gives it. This keeps
     repeats from restarting its status or its timer. */
  if (goal != NULL && goal->status == GOAL_UNKNOWN) {
    set_status(s, goal, GOAL_ACCEPTED);
    set_status(s, goal, GOAL_EXECUTING);
    /* The first step, and so the first feedback, comes step_ms after acceptance. */
    goal->next_step = dds_time() + DDS_MSECS(s->step_ms);
  }
}

/* Marks each matching goal that has not ended as canceling and lists it in the reply. It does not
   finish the goal; step_goals turns it into CANCELED at its next due step. */
static void on_cancel(const void *sample, void *context) {
  action_server *s = context;
  const action_msgs_srv_dds__CancelGoal_Request_ *request = sample;
  static const uint8_t zero_id[16] = {0};
  const bool all = memcmp(request->goal_info.goal_id.uuid, zero_id, 16) == 0;
  action_msgs_msg_dds__GoalInfo_ canceling[16];
  uint32_t count = 0;
  bool known = false;
  bool terminated = false;
  for (size_t i = 0; i < s->goal_count; ++i) {
    server_goal *goal = &s->goals[i];
    if (!all && memcmp(goal->id, request->goal_info.goal_id.uuid, 16) != 0) continue;
    known = true;
    if (is_terminal(goal->status)) {
      terminated = true;
      continue;
    }
    /* A goal that is already canceling is listed again without a second status change, so a
       repeated cancel gets the same list. */
    if (goal->status != GOAL_CANCELING) set_status(s, goal, GOAL_CANCELING);
    memcpy(canceling[count].goal_id.uuid, goal->id, 16);
    canceling[count].stamp = goal->stamp;
    ++count;
  }
  int8_t code = CANCEL_NONE;
  /* Traced: one goal listed gives CANCEL_NONE. A specific id that matches no goal gives
     UNKNOWN_GOAL. Matches that were all ended give GOAL_TERMINATED. Any remaining case gives
     REJECTED. */
  if (count == 0) code = !all && !known ? CANCEL_UNKNOWN_GOAL : terminated ? CANCEL_GOAL_TERMINATED : CANCEL_REJECTED;
  const action_msgs_srv_dds__CancelGoal_Response_ reply = {
      .client_guid = request->client_guid,
      .sequence_number = request->sequence_number,
      .return_code = code,
      .goals_canceling = {._maximum = count, ._length = count, ._buffer = canceling, ._release = false}};
  check_write(s, dds_write(s->e.entities[CANCEL_REPLY], &reply), "cancel_goal reply");
  char id[33];
  uuid_text(request->goal_info.goal_id.uuid, id);
  peer_line("cancel_goal %s seq=%" PRId64 " return_code=%d canceling=%" PRIu32, id,
            request->sequence_number, code, count);
}

/* An unknown goal, or one that has ended, is answered at once. Otherwise the request waits on the
   goal until finish_goal answers it. A queue already holding 16 requests drops the new one. */
static void on_get_result(const void *sample, void *context) {
  action_server *s = context;
  const example_interfaces_action_dds__Fibonacci_GetResult_Request_ *request = sample;
  server_goal *goal = find_server_goal(s, request->goal_id.uuid);
  const waiting_request id = {request->client_guid, request->sequence_number};
  char text[33];
  uuid_text(request->goal_id.uuid, text);
  peer_line("get_result %s seq=%" PRId64, text, request->sequence_number);
  if (goal == NULL || is_terminal(goal->status)) {
    send_result(s, goal, id);
    return;
  }
  for (size_t i = 0; i < goal->waiting_count; ++i) {
    /* The same request again: it is answered once the goal ends. */
    if (goal->waiting[i].guid == id.guid && goal->waiting[i].sequence == id.sequence) return;
  }
  if (goal->waiting_count < sizeof goal->waiting / sizeof goal->waiting[0]) {
    goal->waiting[goal->waiting_count++] = id;
  }
}

/* For each due goal that has not ended: a canceling goal becomes CANCELED. A goal holding order+1
   values becomes SUCCEEDED. Otherwise it gains one value and sends one feedback. Order 3 goes
   {0,1} → {0,1,1} → {0,1,1,2}, then succeeds on the next step. Orders 0 and 1 succeed on their
   first step with two values and no feedback. */
static void step_goals(action_server *s) {
  const dds_time_t now = dds_time();
  for (size_t i = 0; i < s->goal_count; ++i) {
    server_goal *goal = &s->goals[i];
    if (is_terminal(goal->status) || goal->next_step > now) continue;
    if (goal->status == GOAL_CANCELING) {
      finish_goal(s, goal, GOAL_CANCELED);
      continue;
    }
    /* The MAX_VALUES check keeps the next write inside values, whatever order holds. */
    if (goal->length >= (uint32_t)goal->order + 1 || goal->length >= MAX_VALUES) {
      finish_goal(s, goal, GOAL_SUCCEEDED);
      continue;
    }
    goal->values[goal->length] = goal->values[goal->length - 1] + goal->values[goal->length - 2];
    ++goal->length;
    example_interfaces_action_dds__Fibonacci_FeedbackMessage_ feedback = {
        .feedback = {.sequence = {._maximum = goal->length,
                                   ._length = goal->length,
                                   ._buffer = goal->values,
                                   ._release = false}}};
    memcpy(feedback.goal_id.uuid, goal->id, 16);
    check_write(s, dds_write(s->e.entities[FEEDBACK], &feedback), "feedback");
    char id[33];
    uuid_text(goal->id, id);
    peer_line("feedback %s length=%" PRIu32, id, goal->length);
    /* Again with every step: a client whose reader this server's writer
     * matched only after the goal started still learns its state. */
    publish_status(s);
    goal->next_step = now + DDS_MSECS(s->step_ms);
  }
}

/* The earliest next_step of any goal that has not ended, but no later than until. This makes the
   waitset wake in time to step. */
static dds_time_t next_step_time(const action_server *s, dds_time_t until) {
  for (size_t i = 0; i < s->goal_count; ++i) {
    if (!is_terminal(s->goals[i].status)) until = peer_earlier(until, s->goals[i].next_step);
  }
  return until;
}

/* Reads requests in the order send_goal, cancel, get_result, then steps the goals, all in one
   loop. Once --count results are delivered, the deadline shrinks to at most linger_ms later, so
   late repeats are still answered. With --count 0 it serves until the timeout and reports success
   if nothing failed. */
int peer_fib_server_main(int argc, char **argv) {
  action_options o = ACTION_DEFAULTS;
  long count = 1;
  long step_ms = 50;
  long linger_ms = 1000;
  const peer_option options[] = {
      ACTION_OPTIONS(o),
      {"count", PEER_OPT_INT, &count,
       "goals to see to their end with a delivered result, 0 to serve until --timeout and exit "
       "0; default 1"},
      {"step-ms", PEER_OPT_INT, &step_ms, "time per Fibonacci step (one feedback); default 50"},
      {"linger-ms", PEER_OPT_INT, &linger_ms,
       "keep serving this long after --count goals; default 1000"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: cyclone-peer fib-server --domain D --action NAME [options]\n"
                     "Accepts goals of order 0..46, publishes one feedback per step and the "
                     "status of every goal on each change.");
  if (!action_options_complete(&o)) return PEER_EXIT_USAGE;
  /* calloc zeroes the counters, the failed flag and e.participant. So the cleanup check below
     works whether or not endpoint creation got as far as the participant. */
  action_server *s = calloc(1, sizeof *s);
  if (s == NULL) abort();
  s->step_ms = step_ms;
  int status = PEER_EXIT_FAILED;
  if (create_action_endpoints(&o, false, &s->e)) {
    const dds_time_t deadline = peer_deadline(o.timeout);
    dds_time_t until = deadline;
    while (!s->failed && dds_time() < until) {
      dds_waitset_wait_until(s->e.waitset, NULL, 0, next_step_time(s, until));
      match_group_update(&s->e.matches);
      take_each(s->e.entities[SEND_GOAL_REQUEST], on_send_goal, s);
      take_each(s->e.entities[CANCEL_REQUEST], on_cancel, s);
      take_each(s->e.entities[RESULT_REQUEST], on_get_result, s);
      step_goals(s);
      /* 'until == deadline' makes the linger period start only once, the first time the count is
         reached. */
      if (count > 0 && until == deadline && s->delivered >= count) {
        peer_line("done goals=%ld", s->delivered);
        until = peer_earlier(deadline, dds_time() + DDS_MSECS(linger_ms));
      }
    }
    if (count == 0 && !s->failed) peer_line("done goals=%ld", s->delivered);
    if (s->failed) {
      status = PEER_EXIT_FAILED;
    } else if (count > 0 && s->delivered < count) {
      status = peer_fail("timeout: %ld of %ld goals ended with their result delivered",
                         s->delivered, count);
    } else {
      status = PEER_EXIT_OK;
    }
  }
  /* Deleting the participant also deletes its waitset, readers and writers. */
  if (s->e.participant > 0) dds_delete(s->e.participant);
  free(s);
  return status;
}

/* ---------------------------------------------------------------- client */

typedef struct {
  int number; /* 1 or 2, as printed */
  uint8_t id[16];
  int32_t order;
  bool cancel_wanted;
  int64_t goal_seq, result_seq, cancel_seq;
  /* Besides the send time, a nonzero value means the request has been sent before, which
     send_request uses to keep the sequence number. */
  dds_time_t goal_sent, result_sent, cancel_sent; /* 0: not sent yet */
  bool accepted;
  bool result_received;
  int8_t result_status;
  int8_t last_status;
  long feedback_count;
  bool cancel_replied;
} client_goal;

/* The client runs at most two goals, one after the other. guid holds each request writer's
   instance handle and is sent as client_guid. Replies carrying another guid belong to other
   clients and are ignored. next_seq counts sequence numbers per request topic, starting at 1. */
typedef struct {
  action_endpoints e;
  dds_instance_handle_t guid[ACTION_TOPICS]; /* of each request writer */
  int64_t next_seq[ACTION_TOPICS];
  client_goal goals[2];
  int goal_count;
  bool failed;
} action_client;

static client_goal *find_client_goal(action_client *c, const uint8_t id[16]) {
  for (int i = 0; i < c->goal_count; ++i) {
    if (memcmp(c->goals[i].id, id, 16) == 0) return &c->goals[i];
  }
  return NULL;
}

/* Sequence numbers are counted per request topic, so the same number can appear on different
   topics. The reply topic therefore chooses which stored number of each goal to compare. */
static client_goal *goal_of_request(action_client *c, int topic, int64_t seq) {
  for (int i = 0; i < c->goal_count; ++i) {
    client_goal *g = &c->goals[i];
    const int64_t mine = topic == SEND_GOAL_REPLY ? g->goal_seq
                         : topic == RESULT_REPLY  ? g->result_seq
                                                  : g->cancel_seq;
    if (mine == seq) return g;
  }
  return NULL;
}

/* Prints the failure with the goal's number and latches c->failed, which ends the client loop. */
static void client_fail(action_client *c, const char *what, const client_goal *g) {
  peer_fail("goal %d: %s", g->number, what);
  c->failed = true;
}

/* Sends (or sends again) one request of a goal; the same sequence number
 * is kept for a repeat so that the server can tell it apart. */
static void send_request(action_client *c, client_goal *g, int topic, dds_time_t now) {
  /* The reply topics never come here; any topic that is not send_goal or get_result is treated as
     cancel_goal. */
  int64_t *seq = topic == SEND_GOAL_REQUEST ? &g->goal_seq
                 : topic == RESULT_REQUEST  ? &g->result_seq
                                            : &g->cancel_seq;
  dds_time_t *sent = topic == SEND_GOAL_REQUEST ? &g->goal_sent
                     : topic == RESULT_REQUEST  ? &g->result_sent
                                                : &g->cancel_sent;
  const bool again = *sent != 0;
  /* Only the first send draws a new sequence number. A repeat reuses it, so its reply matches the
     same goal and on_get_result can recognise it. */
  if (!again) *seq = ++c->next_seq[topic];
  *sent = now;
  dds_return_t rc = DDS_RETCODE_OK;
  const char *name = "";
  if (topic == SEND_GOAL_REQUEST) {
    example_interfaces_action_dds__Fibonacci_SendGoal_Request_ request = {
        .client_guid = c->guid[topic], .sequence_number = *seq, .goal = {.order = g->order}};
    memcpy(request.goal_id.uuid, g->id, 16);
    rc = dds_write(c->e.entities[topic], &request);
    name = "send_goal";
  } else if (topic == RESULT_REQUEST) {
    example_interfaces_action_dds__Fibonacci_GetResult_Request_ request = {
        .client_guid = c->guid[topic], .sequence_number = *seq};
    memcpy(request.goal_id.uuid, g->id, 16);
    rc = dds_write(c->e.entities[topic], &request);
    name = "get_result";
  } else {
    action_msgs_srv_dds__CancelGoal_Request_ request = {
        .client_guid = c->guid[topic], .sequence_number = *seq};
    memcpy(request.goal_info.goal_id.uuid, g->id, 16);
    rc = dds_write(c->e.entities[topic], &request);
    name = "cancel_goal";
  }
  peer_line("%s goal=%d seq=%" PRId64 "%s", name, g->number, *seq, again ? " again" : "");
  /* A failed write is reported after the line is printed, so the log still shows the attempt. */
  if (rc != DDS_RETCODE_OK) client_fail(c, dds_strretcode(rc), g);
}

/* A reply for a goal already accepted is a reply to a repeat and is ignored. A rejection fails the
   run at once. */
static void on_goal_reply(const void *sample, void *context) {
  action_client *c = context;
  const example_interfaces_action_dds__Fibonacci_SendGoal_Response_ *reply = sample;
  if (reply->client_guid != c->guid[SEND_GOAL_REQUEST]) return; /* another client's */
  client_goal *g = goal_of_request(c, SEND_GOAL_REPLY, reply->sequence_number);
  if (g == NULL || g->accepted) return; /* a reply to a repeated request */
  if (!reply->accepted) {
    client_fail(c, "rejected", g);
    return;
  }
  g->accepted = true;
  peer_line("accepted goal=%d", g->number);
}

/* Only the first reply per goal counts. A cancelled goal must end CANCELED, with any length. Any
   other goal must end SUCCEEDED with order+1 values, or 2 for order 0, since the server starts
   from {0, 1}. Order 8 expects 9 values. */
static void on_result_reply(const void *sample, void *context) {
  action_client *c = context;
  const example_interfaces_action_dds__Fibonacci_GetResult_Response_ *reply = sample;
  if (reply->client_guid != c->guid[RESULT_REQUEST]) return;
  client_goal *g = goal_of_request(c, RESULT_REPLY, reply->sequence_number);
  if (g == NULL || g->result_received) return;
  g->result_received = true;
  g->result_status = reply->status;
  const uint32_t length = reply->result.sequence._length;
  peer_line("result goal=%d status=%s length=%" PRIu32, g->number, status_name(reply->status),
            length);
  if (!is_fibonacci_prefix(reply->result.sequence._buffer, length)) {
    client_fail(c, "result is not a Fibonacci sequence", g);
  } else if (g->cancel_wanted ? reply->status != GOAL_CANCELED
                              : reply->status != GOAL_SUCCEEDED ||
                                    length != (uint32_t)(g->order < 1 ? 2 : g->order + 1)) {
    client_fail(c, "unexpected result", g);
  }
}

/* Passes when the goal is the single one listed under CANCEL_NONE, or when the server says it had
   already ended. */
static void on_cancel_reply(const void *sample, void *context) {
  action_client *c = context;
  const action_msgs_srv_dds__CancelGoal_Response_ *reply = sample;
  if (reply->client_guid != c->guid[CANCEL_REQUEST]) return;
  client_goal *g = goal_of_request(c, CANCEL_REPLY, reply->sequence_number);
  if (g == NULL || g->cancel_replied) return;
  g->cancel_replied = true;
  peer_line("canceling goal=%d return_code=%d canceling=%" PRIu32, g->number, reply->return_code,
            reply->goals_canceling._length);
  const bool listed = reply->goals_canceling._length == 1 &&
                      memcmp(reply->goals_canceling._buffer[0].goal_id.uuid, g->id, 16) == 0;
  /* A repeated request may find the goal already cancelled. */
  if (!(reply->return_code == CANCEL_NONE && listed) &&
      reply->return_code != CANCEL_GOAL_TERMINATED) {
    client_fail(c, "cancel refused", g);
  }
}

/* Feedback carries no client guid, so any message for one of this client's goal ids counts. Each
   message is checked to be a Fibonacci prefix. */
static void on_feedback(const void *sample, void *context) {
  action_client *c = context;
  const example_interfaces_action_dds__Fibonacci_FeedbackMessage_ *feedback = sample;
  client_goal *g = find_client_goal(c, feedback->goal_id.uuid);
  if (g == NULL) return;
  ++g->feedback_count;
  const uint32_t length = feedback->feedback.sequence._length;
  peer_line("feedback goal=%d length=%" PRIu32, g->number, length);
  if (!is_fibonacci_prefix(feedback->feedback.sequence._buffer, length)) {
    client_fail(c, "feedback is not a Fibonacci sequence", g);
  }
}

/* Prints only changes for this client's goals. last_status is what goal_complete checks for the
   final status. */
static void on_status(const void *sample, void *context) {
  action_client *c = context;
  const action_msgs_msg_dds__GoalStatusArray_ *array = sample;
  for (uint32_t i = 0; i < array->status_list._length; ++i) {
    const action_msgs_msg_dds__GoalStatus_ *entry = &array->status_list._buffer[i];
    client_goal *g = find_client_goal(c, entry->goal_info.goal_id.uuid);
    if (g == NULL || g->last_status == entry->status) continue;
    g->last_status = entry->status;
    peer_line("status goal=%d %s", g->number, status_name(entry->status));
  }
}

/* Everything expected of a goal has arrived. */
static bool goal_complete(const client_goal *g) {
  /* Orders 0 and 1 finish before any step adds a value, so no feedback is required for them. A
     goal to be cancelled needs no feedback check either. */
  const int8_t expected = g->cancel_wanted ? GOAL_CANCELED : GOAL_SUCCEEDED;
  const bool feedback_due = !g->cancel_wanted && g->order >= 2;
  return g->result_received && g->last_status == expected &&
         (!feedback_due || g->feedback_count > 0) && (!g->cancel_wanted || g->cancel_replied);
}

/* Sends what the goal needs next; gives the time at which it wants to be
 * woken for a repeat. */
static dds_time_t drive_goal(action_client *c, client_goal *g, dds_duration_t resend,
                             dds_time_t wake) {
  /* send_goal is due until accepted, get_result from acceptance until its reply, and cancel_goal
     from the first feedback until its reply. Each is sent when never sent or when resend has
     passed since the last send. The result is the earliest moment a repeat falls due, capped at
     the wake passed in. */
  const dds_time_t now = dds_time();
  struct {
    int topic;
    bool due;
    dds_time_t sent;
  } steps[] = {
      {SEND_GOAL_REQUEST, !g->accepted, g->goal_sent},
      {RESULT_REQUEST, g->accepted && !g->result_received, g->result_sent},
      {CANCEL_REQUEST, g->cancel_wanted && g->accepted && g->feedback_count > 0 && !g->cancel_replied,
       g->cancel_sent},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    if (!steps[i].due) continue;
    /* With resend 1000 ms, a request sent at t is sent again at the first call after t+1s, and the
       wake time becomes now+1s. With resend 0 a request goes out only once. */
    if (steps[i].sent == 0 || (resend > 0 && now - steps[i].sent >= resend)) {
      send_request(c, g, steps[i].topic, now);
      steps[i].sent = now;
    }
    if (resend > 0) wake = peer_earlier(wake, steps[i].sent + resend);
  }
  return wake;
}

/* The id is built from the pid and the clock in the first 8 bytes, the goal number in byte 8 and a
   fixed last byte. The other bytes stay zero from the memset. */
static void make_goal(client_goal *g, int number, int32_t order, bool cancel_wanted) {
  memset(g, 0, sizeof *g);
  g->number = number;
  g->order = order;
  g->cancel_wanted = cancel_wanted;
  g->last_status = GOAL_UNKNOWN;
  /* Unique across clients and runs: pid, time and the goal's number. */
  const uint64_t salt = ((uint64_t)getpid() << 32) ^ (uint64_t)dds_time();
  /* The salt is copied in host byte order. */
  memcpy(g->id, &salt, 8);
  g->id[8] = (uint8_t)number;
  g->id[15] = 0x5a;
}

/* Waits until the match group reports the server matched, then drives one goal at a time. After
   the first goal completes, a second goal of --cancel-order is started and cancelled once its
   first feedback arrives. Returns 0 only when every goal run has completed. */
int peer_fib_client_main(int argc, char **argv) {
  action_options o = ACTION_DEFAULTS;
  long order = 8;
  long cancel_order = 0;
  long resend_ms = 1000;
  const peer_option options[] = {
      ACTION_OPTIONS(o),
      {"order", PEER_OPT_INT, &order, "order of the first goal, 0..46; default 8"},
      {"cancel-order", PEER_OPT_INT, &cancel_order,
       "then send a second goal of this order and cancel it after its first feedback; 0 (the "
       "default) sends none"},
      {"resend-ms", PEER_OPT_INT, &resend_ms,
       "send an unanswered request again after this long, 0 never; default 1000"},
  };
  peer_parse_options(argc, argv, 2, options, sizeof options / sizeof options[0],
                     "usage: cyclone-peer fib-client --domain D --action NAME [options]\n"
                     "Exits 0 once the first goal succeeded with the right sequence, feedback and "
                     "status, and the second (if any) was cancelled.");
  if (!action_options_complete(&o)) return PEER_EXIT_USAGE;
  /* The server rejects orders above 46, so a bad order is refused here as a usage error instead. */
  if (order < 0 || order > MAX_ORDER || cancel_order < 0 || cancel_order > MAX_ORDER) {
    peer_fail("--order and --cancel-order must lie in 0..%d", MAX_ORDER);
    return PEER_EXIT_USAGE;
  }
  action_client *c = calloc(1, sizeof *c);
  if (c == NULL) abort();
  int status = PEER_EXIT_FAILED;
  if (create_action_endpoints(&o, true, &c->e)) {
    for (int t = 0; t < ACTION_TOPICS; ++t) {
      /* Only request writers need a guid, since replies are filtered on the request topic's guid. */
      if (ACTION_TOPIC_TABLE[t].client_writes) dds_get_instance_handle(c->e.entities[t], &c->guid[t]);
    }
    make_goal(&c->goals[0], 1, (int32_t)order, false);
    c->goal_count = 1;
    const dds_time_t deadline = peer_deadline(o.timeout);
    /* Blocks until the match group reports the server matched, or the deadline passes. In the
       latter case the loop below never runs and the timeout message names the server. */
    while (!match_group_update(&c->e.matches) && dds_time() < deadline) {
      dds_waitset_wait_until(c->e.waitset, NULL, 0, deadline);
    }
    int active = 0;
    while (!c->failed && c->e.matches.announced && dds_time() < deadline) {
      client_goal *g = &c->goals[active];
      /* When the first goal is done and a cancel goal is wanted, the next pass drives goal 2;
         otherwise the run has succeeded. */
      if (goal_complete(g)) {
        if (active == 0 && cancel_order > 0) {
          make_goal(&c->goals[1], 2, (int32_t)cancel_order, true);
          c->goal_count = 2;
          active = 1;
          continue;
        }
        status = PEER_EXIT_OK;
        peer_line("done");
        break;
      }
      const dds_time_t wake = drive_goal(c, g, DDS_MSECS(resend_ms), deadline);
      if (c->failed) break;
      dds_waitset_wait_until(c->e.waitset, NULL, 0, wake);
      match_group_update(&c->e.matches);
      /* The goal reply is read before the result reply, so acceptance recorded in this pass
         already counts when the result is checked. */
      take_each(c->e.entities[SEND_GOAL_REPLY], on_goal_reply, c);
      take_each(c->e.entities[FEEDBACK], on_feedback, c);
      take_each(c->e.entities[STATUS], on_status, c);
      take_each(c->e.entities[RESULT_REPLY], on_result_reply, c);
      take_each(c->e.entities[CANCEL_REPLY], on_cancel_reply, c);
    }
    /* A failure already printed by client_fail is not followed by this timeout message. */
    if (status != PEER_EXIT_OK && !c->failed) {
      peer_fail("timeout: %s", !c->e.matches.announced ? "the action server never matched"
                                                       : "not everything expected arrived");
    }
    /* Gives the last requests up to 500 ms per writer to be acknowledged before the participant is
       deleted. */
    if (status == PEER_EXIT_OK) {
      for (int t = 0; t < ACTION_TOPICS; ++t) {
        if (ACTION_TOPIC_TABLE[t].client_writes) dds_wait_for_acks(c->e.entities[t], DDS_MSECS(500));
      }
    }
  }
  if (c->e.participant > 0) dds_delete(c->e.participant);
  free(c);
  return status;
}
