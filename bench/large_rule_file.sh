#!/usr/bin/env bash
# Start-up time and peak memory of velmora with 100 000 rules (see
# bench/large_rule_file.py).  Usage: bench/large_rule_file.sh [BUILD_DIR]
# Runs in a network namespace made here with only loopback up (needs root);
# takes about half a minute; measures and asserts nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

if [ ! -x "$build/cli/velmora" ]; then
  echo "bench: $build/cli/velmora is missing; build first (make build)" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
  echo "bench: needs root to make its own network namespace (unshare -n)" >&2
  exit 1
fi

export CYCLONEDDS_URI="file://$repo/examples/cyclonedds-loopback.xml"
exec unshare -n sh -c 'ip link set lo up && exec python3 "$@"' sh "$here/large_rule_file.py" "$build"
