#!/usr/bin/env bash
# Where velmora spends its instructions while it relays ddsperf's 1 KiB
# stream: velmora runs under valgrind's callgrind, which starts counting once
# the stream flows and dumps the counts SECONDS later; the functions with the
# most cost are printed with the instructions per relayed sample.
# Callgrind slows velmora down some twenty times; the stream slows with it (it
# is reliable), so the counts per sample stay meaningful while rates do not.
#
# Usage: bench/profile.sh [BUILD_DIR] [SECONDS] [TOP]   (defaults: build 20 20)
# Runs in a network namespace of its own with only loopback up.  Output files
# stay in BUILD_DIR/bench/profile/ for callgrind_annotate or kcachegrind.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${2:-20}
top=${3:-20}
velmora=$build/cli/velmora

if [ -z "${VELMORA_PROFILE_NAMESPACE:-}" ]; then
  [ -x "$velmora" ] || { echo "profile: $velmora is missing; build first (make build)" >&2; exit 1; }
  for tool in valgrind callgrind_control callgrind_annotate ddsperf; do
    command -v "$tool" >/dev/null || { echo "profile: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
    echo "profile: needs root to make its own network namespace (unshare -n)" >&2
    exit 1
  fi
  export VELMORA_PROFILE_NAMESPACE=1
  export CYCLONEDDS_URI="file://$repo/examples/cyclonedds-loopback.xml"
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh bash "$0" "$build" "$seconds" "$top"
fi

out=$build/bench/profile
rm -rf "$out"
mkdir -p "$out"
cat > "$out/rules.yaml" <<RULES
rules:
  - type: dds
    topic: DDSPerfRDataKS
    data_type: KeyedSeq
    src:
      domain_id: 10
      reliability: reliable
    dst:
      domain_id: 11
      reliability: reliable
RULES

pids=()
stop_children() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_children EXIT
trap 'exit 130' INT TERM HUP

# Every child also ends by itself after this long.
bound=$((seconds + 120))

# The number of data lines the sub has printed, and its latest total.
sub_lines() { grep -c ' size 1024 total ' "$out/sub.log" || true; }
sub_total() { grep ' size 1024 total ' "$out/sub.log" | tail -n 1 | sed 's/.* total \([0-9]*\) .*/\1/'; }
# Waits (at most 10 s) for the sub's next per-second line, so that counter
# windows line up with its totals.
next_sub_line() {
  local before
  before=$(sub_lines)
  for _ in $(seq 1 200); do
    [ "$(sub_lines)" -gt "$before" ] && return 0
    sleep 0.05
  done
  echo "profile: the stream stopped (see $out/sub.log)" >&2
  exit 1
}

ddsperf -i 11 -D "$bound" sub > "$out/sub.log" 2>&1 &
pids+=($!)
# Counting starts only when asked: the call stacks are then built afresh, so
# no function that was running at that moment is charged with what it did
# before.
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/callgrind.out.%p" \
  "$velmora" -c "$out/rules.yaml" > "$out/velmora.log" 2>&1 &
velmora_pid=$!
pids+=("$velmora_pid")
for _ in $(seq 1 600); do
  grep -q "is running" "$out/velmora.log" && break
  sleep 0.1
done
grep -q "is running" "$out/velmora.log" || { echo "profile: velmora did not come up (see $out/velmora.log)" >&2; exit 1; }
ddsperf -i 10 -D "$bound" pub size 1k > "$out/pub.log" 2>&1 &
pids+=($!)

# Matching and the first buffers are not what a relayed sample costs: let the
# stream run a few seconds before counting.
for _ in 1 2 3; do next_sub_line; done
callgrind_control -i on "$velmora_pid" >> "$out/control.log" 2>&1
first=$(sub_total)
end=$((SECONDS + seconds))
while [ "$SECONDS" -lt "$end" ]; do next_sub_line; done
callgrind_control -d "$velmora_pid" >> "$out/control.log" 2>&1
last=$(sub_total)

dump=$out/callgrind.out.$velmora_pid.1
for _ in $(seq 1 100); do [ -s "$dump" ] && break; sleep 0.1; done
[ -s "$dump" ] || { echo "profile: callgrind wrote no dump (see $out/control.log)" >&2; exit 1; }
relayed=$((last - first))
instructions=$(sed -n 's/^summary: *//p' "$dump")
echo "velmora under callgrind: $relayed samples of 1 KiB relayed in ${seconds} s, $instructions instructions"
if [ "$relayed" -gt 0 ]; then
  echo "instructions per relayed sample: $((instructions / relayed))"
fi
echo
# The function table follows callgrind_annotate's "file:function" header.
function_table() {
  callgrind_annotate "$@" --threshold=100 "$dump" \
    | awk -v top="$top" '/file:function/ { table = 1; getline; next } table && NF && shown < top { print; shown++ }'
}
echo "Top $top functions by inclusive cost (Ir), from $dump:"
function_table --inclusive=yes
# The inclusive list follows the call chains down the write path; the cost of
# each function alone shows where the instructions are spent.
echo
echo "Top $top functions by their own cost (Ir):"
function_table --inclusive=no
