/* cyclone-peer: typed Cyclone DDS programs that stand on the far side of a
 * bridge in tests: topic publisher and subscriber, AddTwoInts service server
 * and client, Fibonacci action server and client. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peer_common.h"
#include "peers.h"

typedef struct {
  const char *name;
  int (*run)(int argc, char **argv);
  const char *help;
} subcommand;

static const subcommand SUBCOMMANDS[] = {
    {"pub", peer_pub_main, "publish samples of String_ or Keyed"},
    {"sub", peer_sub_main, "receive and check samples of String_ or Keyed"},
    {"add-server", peer_add_server_main, "answer AddTwoInts requests"},
    {"add-client", peer_add_client_main, "send AddTwoInts requests and check the sums"},
    {"fib-server", peer_fib_server_main, "serve the Fibonacci action"},
    {"fib-client", peer_fib_client_main, "run Fibonacci goals, one of them cancelled"},
};

int main(int argc, char **argv) {
  const size_t count = sizeof SUBCOMMANDS / sizeof SUBCOMMANDS[0];
  const char *config = getenv("CYCLONEDDS_URI");
  if (config == NULL || *config == '\0') {
    /* Cyclone's defaults use the first external interface and multicast;
     * test traffic must stay on the configured (loopback) network. */
    fprintf(stderr, "error: CYCLONEDDS_URI is not set; point it at the loopback configuration\n");
    return PEER_EXIT_USAGE;
  }
  if (argc >= 2) {
    for (size_t i = 0; i < count; ++i) {
      if (strcmp(argv[1], SUBCOMMANDS[i].name) == 0) return SUBCOMMANDS[i].run(argc, argv);
    }
  }
  FILE *out = argc >= 2 && strcmp(argv[1], "--help") == 0 ? stdout : stderr;
  fprintf(out, "usage: cyclone-peer SUBCOMMAND [options]   (SUBCOMMAND --help for its options)\n");
  for (size_t i = 0; i < count; ++i) {
    fprintf(out, "  %-11s %s\n", SUBCOMMANDS[i].name, SUBCOMMANDS[i].help);
  }
  return out == stdout ? PEER_EXIT_OK : PEER_EXIT_USAGE;
}
