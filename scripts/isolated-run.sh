#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# that tests running in parallel never hear each other's DDS traffic and no
# traffic leaves the machine.  Without the right to make a namespace (not
# root), the command runs as it is and relies on the loopback configuration.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
