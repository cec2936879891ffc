/* The subcommands of cyclone-peer; each returns the process exit status. */
#ifndef VELMORA_PEERS_H
#define VELMORA_PEERS_H

int peer_pub_main(int argc, char **argv);
int peer_sub_main(int argc, char **argv);
int peer_add_server_main(int argc, char **argv);
int peer_add_client_main(int argc, char **argv);
int peer_fib_server_main(int argc, char **argv);
int peer_fib_client_main(int argc, char **argv);

#endif
