#!/usr/bin/env python3
"""Start-up of velmora with very large rule files: time until "is running"
(or until it gives up) and peak memory (the process's maximum resident set).

Usage: bench/large_rule_file.sh [BUILD_DIR] runs this in a network namespace of
its own.  The rule files are made here, in the block layout the graphical
program writes (about 184 bytes a rule):

- 100 000 rules over 20 pairs of domains (5000 topics a domain): every rule
  gets its bridge;
- 100 000 rules between two domains: more topics than one Cyclone DDS 0.10
  participant holds, so velmora stops at rule 5401 with status 2.

Measures and asserts nothing; prints one line per file.
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

RULES = 100_000
PER_PAIR = 5000


def write_rules(path, pair_of):
    with open(path, "w") as out:
        out.write("rules:\n")
        for i in range(RULES):
            kind = "dds" if i % 2 == 0 else "ros2-msg"
            pair = pair_of(i)
            out.write(f"  - type: {kind}\n    topic: topic_{i}\n    data_type: pkg/msg/T{i}\n"
                      f"    src:\n      domain_id: {2 * pair}\n      reliability: reliable\n"
                      f"    dst:\n      domain_id: {2 * pair + 1}\n      reliability: besteffort\n")


def run(velmora, path):
    """Seconds until "is running" (or the exit), peak RSS in MB, exit status."""
    start = time.monotonic()
    process = subprocess.Popen([velmora, "-c", path], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    seen = b""
    running_after = None
    while running_after is None:
        ready, _, _ = select.select([process.stderr], [], [], 600)
        chunk = os.read(process.stderr.fileno(), 65536) if ready else b""
        if not chunk:
            break
        seen += chunk
        if b"is running" in seen:
            running_after = time.monotonic() - start
    elapsed = running_after if running_after is not None else time.monotonic() - start
    if running_after is not None:
        process.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    process.stderr.close()
    return elapsed, usage.ru_maxrss / 1024.0, process.returncode, running_after is not None


def main():
    build = sys.argv[1]
    velmora = os.path.join(build, "cli", "velmora")
    with tempfile.TemporaryDirectory() as work:
        files = [
            ("100 000 rules, 20 domain pairs", "spread.yaml", lambda i: i // PER_PAIR),
            ("100 000 rules, one domain pair", "one-pair.yaml", lambda i: 0),
        ]
        for title, name, pair_of in files:
            path = os.path.join(work, name)
            write_rules(path, pair_of)
            size_mb = os.path.getsize(path) / 1e6
            seconds, peak_mb, status, running = run(velmora, path)
            what = "running after" if running else f"exit status {status} after"
            print(f"{title} ({size_mb:.1f} MB): {what} {seconds:.2f} s, peak RSS {peak_mb:.0f} MiB", flush=True)


if __name__ == "__main__":
    main()
