#!/usr/bin/env bash
# `make bench`: velmora against the direct DDS path, side by side in one run,
# one table on stdout and in bench/results.md.  Usage: bench/run.sh [BUILD_DIR]
#
# Everything runs in a network namespace made here with only loopback up, and
# Cyclone is held to loopback by examples/cyclonedds-loopback.xml: the load
# never leaves the machine and nothing else on it hears it.  Takes about nine
# minutes; it measures and asserts nothing, and is no ctest test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)

for program in "$build/cli/velmora" "$build/bench/velmora-pingpong" "$build/bench/velmora-stream"; do
  if [ ! -x "$program" ]; then
    echo "bench: $program is missing; build first (make build)" >&2
    exit 1
  fi
done
command -v ddsperf >/dev/null || { echo "bench: ddsperf is missing (cyclonedds-tools)" >&2; exit 1; }
if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
  echo "bench: needs root to make its own network namespace (unshare -n)" >&2
  exit 1
fi

export CYCLONEDDS_URI="file://$repo/examples/cyclonedds-loopback.xml"
unshare -n sh -c 'ip link set lo up && exec python3 "$@"' sh \
  "$here/velmora_bench.py" --build "$build" --results "$here/results.md" &
runner=$!
# The runner stops its own children when it is told to stop; this passes the
# word on when the caller (make, a terminal) ends us instead.
trap 'kill -TERM "$runner" 2>/dev/null || true; wait "$runner" 2>/dev/null || true' EXIT INT TERM HUP
wait "$runner"
