#!/usr/bin/env python3
"""Measures velmora against the direct DDS path in one run and prints one table.

Run through bench/run.sh (`make bench`), which puts it in a network namespace
of its own with only loopback up and points CYCLONEDDS_URI at the loopback
configuration.  Every figure of the bridged path is taken in the same run as
its direct counterpart, and the two kinds of run alternate (direct, bridged,
bridged, direct, ...) so that machine noise and drift hit both.  Nothing is
judged here: the targets are printed beside the figures for the reader.
"""
import argparse
import datetime
import math
import os
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

VERSION = "2.1.0"
SIZES = [(1024, "1k", "1 KiB"), (65536, "64k", "64 KiB")]
THROUGHPUT_ROUNDS = 5       # per kind and size; the table shows the median
WARMUP_S = 2.0              # of data flow, discarded
MEASURE_S = 10.0
LATENCY_ROUNDS = 3          # per kind; their round trips are pooled
LATENCY_WARMUP = 1000
LATENCY_COUNT = 10000       # per round
LATENCY_PAYLOAD = 64
# The third kind shows what cross-core wake-ups cost: velmora's threads then
# hand over on one core.
ONE_CORE = "bridged, velmora on one core"
LATENCY_KINDS = ("direct", "bridged", ONE_CORE)
SCALING_RULES = (1, 4, 16)  # concurrent 1 KiB streams, one rule each
SCALING_ROUNDS = 3          # per kind and count; the table shows the median
SCALING_SIZE = 1024
SCALING_WARMUP_S = 2.0
SCALING_MEASURE_S = 5.0
STEADY_RATE = 2000          # samples a second per steady stream
STEADY_ROUNDS = 3           # per kind; the table shows the median
MEMORY_SAMPLES = 1_000_000
STARTUP_RULES = 100
STARTUP_DOMAIN_PAIRS = 4
STARTUP_RUNS = 3

# Bounds on every wait, so that a broken path ends its measurement instead of
# the run.
DATA_WAIT_S = 20.0
RUNNING_WAIT_S = 30.0
STOP_WAIT_S = 30.0
LATENCY_RUN_S = 60
MEMORY_RUN_S = 60.0
SELF_BOUND_S = 120          # peers end themselves after this, whatever happens

# Cyclone maps a domain id to UDP ports; above 232 they run out.
FIRST_DOMAIN = 10
LAST_DOMAIN = 232

DATA_LINE = re.compile(r"^\[\d+\]\s+([\d.]+)\s+size (\d+) total (\d+) lost (\d+) delta (\d+) lost (\d+) rate")
# velmora-stream sub: counts at each whole second of CLOCK_MONOTONIC, the
# clock of time.monotonic(), so that the lines of all subs of a run fall on
# the same instants.
STREAM_LINE = re.compile(r"^stats time=([\d.]+) total=(\d+) lost=(\d+)$")
RUNNING_LINE = "is running"
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


class Child:
    """One program of a measurement: its output (stdout and stderr together)
    goes line by line, with the time it was read, to a queue and to a log."""

    def __init__(self, name, argv, log_dir):
        self.name = name
        self.log = open(os.path.join(log_dir, name + ".log"), "w")
        self.log.write(" ".join(argv) + "\n")
        self.log.flush()
        self.lines = queue.Queue()
        self.ended = None
        self.terminated = False
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
            self.log.write(line)
        # The pipe closes when the process ends: a precise time of its exit,
        # where Popen.wait(timeout) only polls.
        self.ended = time.monotonic()
        self.lines.put((self.ended, None))

    def next_line(self, until):
        """(time read, line) of the next line; None on time-out or at the end."""
        try:
            when, line = self.lines.get(timeout=max(0.0, until - time.monotonic()))
        except queue.Empty:
            return None
        return None if line is None else (when, line)

    def wait_for(self, text, timeout):
        """The time the first line containing text was read, or None."""
        until = time.monotonic() + timeout
        while (item := self.next_line(until)) is not None:
            if text in item[1]:
                return item[0]
        return None

    def terminate(self):
        """SIGTERM, once, if it still runs."""
        if not self.terminated and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.terminated = True

    def stop(self):
        """SIGTERM, then SIGKILL if it does not end in time; its exit status."""
        self.terminate()
        try:
            self.process.wait(timeout=STOP_WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=5)
        self.log.close()
        return self.process.returncode

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICK  # utime + stime

    def rss_mb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return float("nan")


class Bench:
    def __init__(self, build_dir, out_dir):
        self.velmora = os.path.join(build_dir, "cli", "velmora")
        self.pingpong = os.path.join(build_dir, "bench", "velmora-pingpong")
        self.stream = os.path.join(build_dir, "bench", "velmora-stream")
        self.out_dir = out_dir
        self.children = []
        self.next_domain = FIRST_DOMAIN
        self.domains_used = 0
        self.run_number = 0

    # -- helpers --------------------------------------------------------------

    def domains(self, count):
        """Fresh domain ids for each run, so that no participant of an earlier
        run that is still saying goodbye can take part.  Past the last usable
        id they start over: every process of the earlier runs has ended by
        then (stop_all waits for them) and the network namespace is ours."""
        if self.next_domain + count - 1 > LAST_DOMAIN:
            self.next_domain = FIRST_DOMAIN
        first = self.next_domain
        self.next_domain += count
        self.domains_used += count
        return list(range(first, first + count))

    def start(self, name, argv):
        self.run_number += 1
        child = Child(f"{self.run_number:03d}-{name}", argv, self.out_dir)
        self.children.append(child)
        return child

    def stop_all(self):
        # All told at once: a run of many peers would otherwise wait for
        # each one's goodbye in turn.
        for child in reversed(self.children):
            child.terminate()
        for child in reversed(self.children):
            child.stop()
        self.children.clear()

    def rule_file(self, name, rules):
        path = os.path.join(self.out_dir, name + ".yaml")
        with open(path, "w") as f:
            f.write("rules:\n")
            for topic, data_type, src, dst in rules:
                f.write(f"  - type: dds\n    topic: {topic}\n    data_type: {data_type}\n"
                        f"    src:\n      domain_id: {src}\n      reliability: reliable\n"
                        f"    dst:\n      domain_id: {dst}\n      reliability: reliable\n")
        return path

    def start_velmora(self, rules_path, prefix=()):
        """velmora running its rules, or raises when it never says so."""
        velmora = self.start("velmora", [*prefix, self.velmora, "-c", rules_path])
        if velmora.wait_for(RUNNING_LINE, RUNNING_WAIT_S) is None:
            raise RuntimeError("velmora did not come up (see its log in " + self.out_dir + ")")
        return velmora

    def ddsperf(self, name, domain, *mode):
        return self.start(name, ["ddsperf", "-i", str(domain), "-D", str(SELF_BOUND_S), *mode])

    def start_sub(self, domain):
        """A ddsperf sub whose participant exists, so that the pub started next
        has a reader to match from its first sample on."""
        sub = self.ddsperf("sub", domain, "sub")
        if sub.wait_for("(self)", RUNNING_WAIT_S) is None:
            raise RuntimeError("ddsperf sub did not start")
        return sub

    def start_stream_sub(self, domain, topic):
        """A velmora-stream sub whose reader exists, like start_sub."""
        sub = self.start("stream-sub", [self.stream, "sub", "--domain", str(domain), "--topic", topic,
                                        "--seconds", str(SELF_BOUND_S)])
        if sub.wait_for("ready", RUNNING_WAIT_S) is None:
            raise RuntimeError(f"velmora-stream sub for {topic} did not start")
        return sub

    # -- measurements ---------------------------------------------------------

    def throughput(self, size_word, bridged):
        """Samples, seconds, lost and velmora's CPU seconds over the window."""
        a, b = self.domains(2)
        try:
            velmora = None
            if bridged:
                rules = self.rule_file("throughput", [("DDSPerfRDataKS", "KeyedSeq", a, b)])
                velmora = self.start_velmora(rules)
            sub = self.start_sub(b if bridged else a)
            pub = self.ddsperf("pub", a, "pub", "size", size_word)
            return self._follow_stream(sub, velmora, (pub, sub))
        finally:
            self.stop_all()

    def _follow_stream(self, sub, velmora, peers):
        start = end = None
        flow_from = None
        until = time.monotonic() + DATA_WAIT_S
        while (item := sub.next_line(until)) is not None:
            match = DATA_LINE.match(item[1])
            if not match or int(match.group(3)) == 0:
                continue
            t, total, lost = float(match.group(1)), int(match.group(3)), int(match.group(4))
            cpu = velmora.cpu_seconds() if velmora else 0.0
            point = (t, total, lost, cpu, item[0], sum(peer.cpu_seconds() for peer in peers))
            if flow_from is None:
                flow_from = t
                until = time.monotonic() + WARMUP_S + MEASURE_S + 5.0
            elif start is None and t >= flow_from + WARMUP_S:
                start = point
            elif start is not None and t >= start[0] + MEASURE_S:
                end = point
                break
        if end is None:
            raise RuntimeError("no data" if flow_from is None else "data stopped flowing")
        samples, seconds = end[1] - start[1], end[0] - start[0]
        return {"rate": samples / seconds, "samples": samples, "seconds": seconds, "lost": end[2],
                "cpu": end[3] - start[3], "wall": end[4] - start[4], "peers_cpu": end[5] - start[5]}

    def scaling(self, count, bridged):
        """Aggregate rate of `count` 1 KiB streams on distinct topics, all from
        domain A to domain B through one velmora (bridged) or within A."""
        a, b = self.domains(2)
        topics = [f"VelmoraBenchStream{i:02d}" for i in range(count)]
        try:
            velmora = None
            if bridged:
                rules = self.rule_file(f"scaling-{count}", [(t, "velmora_bench::Echo", a, b) for t in topics])
                velmora = self.start_velmora(rules)
            subs = [self.start_stream_sub(b if bridged else a, t) for t in topics]
            for topic in topics:
                self.start("stream-pub", [self.stream, "pub", "--domain", str(a), "--topic", topic,
                                          "--size", str(SCALING_SIZE), "--seconds", str(SELF_BOUND_S)])
            return self._follow_streams(subs, velmora)
        finally:
            self.stop_all()

    def steady(self, both_ways):
        """velmora relaying an evenly spaced STEADY_RATE stream of 1 KiB samples
        from domain A to domain B, and with both_ways a second, independent one
        from B to A: what its notification threads' waiting costs."""
        a, b = self.domains(2)
        ways = [("VelmoraBenchSteadyAB", a, b)] + ([("VelmoraBenchSteadyBA", b, a)] if both_ways else [])
        try:
            velmora = self.start_velmora(self.rule_file("steady", [(t, "velmora_bench::Echo", src, dst)
                                                                   for t, src, dst in ways]))
            subs = [self.start_stream_sub(dst, t) for t, _, dst in ways]
            for topic, src, _ in ways:
                self.start("stream-pub", [self.stream, "pub", "--domain", str(src), "--topic", topic,
                                          "--size", str(SCALING_SIZE), "--rate", str(STEADY_RATE),
                                          "--seconds", str(SELF_BOUND_S)])
            return self._follow_streams(subs, velmora)
        finally:
            self.stop_all()

    def _follow_streams(self, subs, velmora):
        """Sums the subs' counts over one window of whole seconds that starts
        SCALING_WARMUP_S after the last stream began to flow."""
        until = time.monotonic() + DATA_WAIT_S
        flowing = [stream_point(sub, until, lambda p: p[1] > 0) for sub in subs]
        if None in flowing:
            raise RuntimeError(f"no data on {flowing.count(None)} of {len(subs)} streams")
        start_tick = max(math.floor(max(p[0] for p in flowing) + SCALING_WARMUP_S), math.ceil(time.monotonic()))
        end_tick = start_tick + SCALING_MEASURE_S
        cpu = wall = 0.0
        if velmora:
            # Read at the ticks themselves, which is when the subs count.
            time.sleep(max(0.0, start_tick - time.monotonic()))
            cpu, wall = velmora.cpu_seconds(), time.monotonic()
            time.sleep(max(0.0, end_tick - time.monotonic()))
            cpu, wall = velmora.cpu_seconds() - cpu, time.monotonic() - wall
        until = end_tick + DATA_WAIT_S
        rate = samples = lost = 0
        for sub in subs:
            start = stream_point(sub, until, lambda p: p[0] >= start_tick)
            end = stream_point(sub, until, lambda p: p[0] >= end_tick)
            if start is None or end is None:
                raise RuntimeError("a stream stopped reporting")
            rate += (end[1] - start[1]) / (end[0] - start[0])
            samples += end[1] - start[1]
            lost += end[2]
        return {"rate": rate, "samples": samples, "lost": lost, "cpu": cpu, "wall": wall}

    def latency(self, kind):
        """Round-trip times in ns of one run of a LATENCY_KINDS kind."""
        bridged = kind != "direct"
        a, b = self.domains(2)
        try:
            if bridged:
                rules = self.rule_file("latency", [("VelmoraBenchPing", "velmora_bench::Echo", a, b),
                                                   ("VelmoraBenchPong", "velmora_bench::Echo", b, a)])
                # All of velmora's threads on the last core the bench may use.
                one_core = ("taskset", "-c", str(max(os.sched_getaffinity(0))))
                self.start_velmora(rules, one_core if kind == ONE_CORE else ())
            pong = self.start("pong", [self.pingpong, "pong", "--domain", str(b if bridged else a),
                                       "--timeout", str(SELF_BOUND_S)])
            if pong.wait_for("ready", RUNNING_WAIT_S) is None:
                raise RuntimeError("pong did not start")
            rtt_path = os.path.join(self.out_dir, f"rtt-{self.run_number:03d}.txt")
            ping = self.start("ping", [self.pingpong, "ping", "--domain", str(a),
                                       "--warmup", str(LATENCY_WARMUP), "--count", str(LATENCY_COUNT),
                                       "--size", str(LATENCY_PAYLOAD), "--timeout", str(LATENCY_RUN_S),
                                       "--rtt-file", rtt_path])
            if ping.wait_for("done count=", LATENCY_RUN_S + 10) is None:
                raise RuntimeError("ping did not finish")
            if ping.process.wait(timeout=STOP_WAIT_S) != 0:
                raise RuntimeError("round trips went unanswered (see the ping's log)")
            with open(rtt_path) as f:
                return [int(line) for line in f]
        finally:
            self.stop_all()

    def memory(self):
        """velmora's RSS at start, after 100 k and after 1 M relayed 1 KiB samples."""
        a, b = self.domains(2)
        try:
            velmora = self.start_velmora(self.rule_file("memory", [("DDSPerfRDataKS", "KeyedSeq", a, b)]))
            result = {"start": velmora.rss_mb(), "100k": None, "1M": None, "samples": 0}
            sub = self.start_sub(b)
            self.ddsperf("pub", a, "pub", "size", "1k")
            until = time.monotonic() + MEMORY_RUN_S
            while (item := sub.next_line(until)) is not None:
                match = DATA_LINE.match(item[1])
                if not match:
                    continue
                result["samples"] = int(match.group(3))
                if result["100k"] is None and result["samples"] >= 100_000:
                    result["100k"] = velmora.rss_mb()
                if result["samples"] >= MEMORY_SAMPLES:
                    result["1M"] = velmora.rss_mb()
                    break
            return result
        finally:
            self.stop_all()

    def startup(self):
        """Seconds until 100 rules stand, and from SIGTERM until exit."""
        ids = self.domains(2 * STARTUP_DOMAIN_PAIRS)
        rules = []
        for i in range(STARTUP_RULES):
            pair = i % STARTUP_DOMAIN_PAIRS
            rules.append((f"VelmoraBenchTopic{i:03d}", "velmora_bench::Echo", ids[2 * pair], ids[2 * pair + 1]))
        path = self.rule_file("startup", rules)
        try:
            velmora = self.start("velmora", [self.velmora, "-c", path])
            running = velmora.wait_for(RUNNING_LINE, RUNNING_WAIT_S)
            if running is None:
                raise RuntimeError("velmora did not come up with 100 rules")
            up = running - velmora.started
            time.sleep(1.0)  # stop a settled process, as a user would
            asked = time.monotonic()
            velmora.terminate()
            velmora.process.wait(timeout=STOP_WAIT_S)
            velmora.reader.join(timeout=5)
            if velmora.ended is None:
                raise RuntimeError("velmora's output stayed open after it ended")
            down = velmora.ended - asked
            return {"up": up, "down": down, "status": velmora.process.returncode}
        finally:
            self.stop_all()


def stream_point(sub, until, wanted):
    """(time, total, lost) of the sub's first stats line from here on that
    satisfies wanted, or None when none comes by until."""
    while (item := sub.next_line(until)) is not None:
        match = STREAM_LINE.match(item[1])
        if match:
            point = (float(match.group(1)), int(match.group(2)), int(match.group(3)))
            if wanted(point):
                return point
    return None


def progress(text):
    print(text, file=sys.stderr, flush=True)


def attempt(results, key, what, function, *args):
    """Runs one measurement; a failure is noted and the run goes on."""
    try:
        value = function(*args)
        results.setdefault(key, []).append(value)
        return value
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        results.setdefault("failures", []).append(f"{what}: {error}")
        progress(f"  {what}: FAILED: {error}")
        return None


def alternating(rounds):
    """bridged? for rounds of each kind: direct, bridged, bridged, direct,
    direct, bridged, ...: a slow drift hits both kinds alike."""
    for pair in range(rounds):
        yield from ((False, True) if pair % 2 == 0 else (True, False))


def kind_of(bridged):
    return "bridged" if bridged else "direct"


def streams(count):
    return f"{count} stream{'s' if count > 1 else ''}"


def steady_kind(both_ways):
    return "both ways" if both_ways else "one way"


def core_percent(cpu, wall):
    """CPU seconds over a wall-clock window, in % of one core."""
    return 100 * cpu / wall if cpu is not None and wall else None


def round_core_percent(r):
    return core_percent(r["cpu"], r["wall"])


def run_all(bench):
    results = {}
    for size, word, label in SIZES:
        for bridged in alternating(THROUGHPUT_ROUNDS):
            kind = kind_of(bridged)
            r = attempt(results, ("tp", size, kind), f"throughput {label} {kind}", bench.throughput, word, bridged)
            if r:
                progress(f"  throughput {label} {kind}: {r['rate']:,.0f} samples/s, lost {r['lost']}")
    for round_number in range(LATENCY_ROUNDS):
        # Rotated, so that a slow drift hits every kind alike.
        for i in range(len(LATENCY_KINDS)):
            kind = LATENCY_KINDS[(round_number + i) % len(LATENCY_KINDS)]
            r = attempt(results, ("lat", kind), f"latency {kind}", bench.latency, kind)
            if r:
                progress(f"  latency {kind}: p50 {percentile(r, 0.5) / 1e3:.1f} us over {len(r)} round trips")
    for count in SCALING_RULES:
        for bridged in alternating(SCALING_ROUNDS):
            kind = kind_of(bridged)
            r = attempt(results, ("scale", count, kind), f"{streams(count)} {kind}", bench.scaling, count, bridged)
            if r:
                cpu = f", velmora {round_core_percent(r):.0f} % CPU" if bridged else ""
                progress(f"  {streams(count)} {kind}: {r['rate']:,.0f} samples/s, lost {r['lost']}{cpu}")
    for _ in range(STEADY_ROUNDS):
        for both_ways in (False, True):
            r = attempt(results, ("steady", both_ways), f"steady {steady_kind(both_ways)}", bench.steady, both_ways)
            if r:
                progress(f"  steady {steady_kind(both_ways)}: {r['rate']:,.0f} samples/s, lost {r['lost']}, "
                         f"velmora {round_core_percent(r):.0f} % CPU")
    r = attempt(results, "mem", "memory", bench.memory)
    if r:
        progress(f"  memory: RSS {number(r['start'], 1)} MB at start, {number(r['1M'], 1)} MB after "
                 f"{r['samples']:,} samples")
    for _ in range(STARTUP_RUNS):
        r = attempt(results, "start", "start-up", bench.startup)
        if r:
            progress(f"  start-up: up {r['up']:.3f} s, stop {r['down']:.3f} s, status {r['status']}")
    return results


def percentile(values, fraction):
    ordered = sorted(values)
    rank = max(1, int(fraction * len(ordered) + 0.999999))
    return ordered[rank - 1]


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs, {model}"


def number(value, digits=0):
    return "n/a" if value is None else f"{value:,.{digits}f}"


def ratio(bridged, direct):
    return "n/a" if bridged is None or not direct else f"{bridged / direct:.2f}"


def table(results):
    rows = [("measurement", "direct", "through velmora", "velmora/direct", "target"),
            ("---", "---:", "---:", "---:", "---")]

    def runs(key, kind):
        return results.get((*key, kind), [])

    def pooled(key, field, kind="bridged"):
        found = runs(key, kind)
        return sum(r[field] for r in found) if found else None

    def per_sample_us(key, field, kind="bridged"):
        """A CPU field pooled over a kind's rounds, in µs per sample."""
        samples = pooled(key, "samples", kind)
        return 1e6 * pooled(key, field, kind) / samples if samples else None

    def median_rate(key):
        """Per kind the median of the rounds' rates, and how many rounds."""
        rate = {kind: statistics.median(r["rate"] for r in runs(key, kind)) if runs(key, kind) else None
                for kind in ("direct", "bridged")}
        counts = sorted({len(runs(key, kind)) for kind in ("direct", "bridged")}, reverse=True)
        return rate, "median of " + " and ".join(str(n) for n in counts)

    def lost(key):
        return {kind: sum(r["lost"] for r in runs(key, kind)) if runs(key, kind) else None
                for kind in ("direct", "bridged")}

    for size, _, label in SIZES:
        rate, rounds = median_rate(("tp", size))
        mbs = {kind: v * size / 1e6 if v is not None else None for kind, v in rate.items()}
        lost_samples = lost(("tp", size))
        rows.append((f"throughput {label}, samples/s ({rounds})", number(rate["direct"]), number(rate["bridged"]),
                     ratio(rate["bridged"], rate["direct"]), "≥ 0.90"))
        rows.append((f"throughput {label}, MB/s ({rounds})", number(mbs["direct"], 1), number(mbs["bridged"], 1),
                     ratio(mbs["bridged"], mbs["direct"]), ""))
        rows.append((f"lost samples {label} (all rounds)", number(lost_samples["direct"]),
                     number(lost_samples["bridged"]), "", "0"))
    lat = {kind: [x for run in results.get(("lat", kind), []) for x in run] for kind in LATENCY_KINDS}
    for fraction, name, target in ((0.5, "p50", "≤ 2.2"), (0.99, "p99", "≤ 2.5")):
        value = {kind: percentile(v, fraction) / 1e3 if v else None for kind, v in lat.items()}
        rows.append((f"round trip {name}, µs ({LATENCY_PAYLOAD} B, {len(lat['bridged']):,} trips)",
                     number(value["direct"], 1), number(value["bridged"], 1),
                     ratio(value["bridged"], value["direct"]), target))
        rows.append((f"round trip {name}, µs, {ONE_CORE} (taskset)",
                     number(value["direct"], 1), number(value[ONE_CORE], 1),
                     ratio(value[ONE_CORE], value["direct"]), ""))
    for size, _, label in SIZES:
        key = ("tp", size)
        rows.append((f"velmora CPU at {label} load, % of one core", "",
                     number(core_percent(pooled(key, "cpu"), pooled(key, "wall"))), "", ""))
        rows.append((f"velmora CPU per relayed {label} sample, µs", "", number(per_sample_us(key, "cpu"), 2), "",
                     "≤ 2" if size == 1024 else ""))
        # What Cyclone's own publisher and subscriber spend per sample: the
        # direct column is the work velmora's relay does between them.
        rows.append((f"ddsperf pub + sub CPU per {label} sample, µs", number(per_sample_us(key, "peers_cpu", "direct"), 2),
                     number(per_sample_us(key, "peers_cpu"), 2), "", ""))
    for count in SCALING_RULES:
        key = ("scale", count)
        rules = f"{count} rule{'s' if count > 1 else ''}"
        rate, rounds = median_rate(key)
        lost_samples = lost(key)
        cpu, wall = pooled(key, "cpu"), pooled(key, "wall")
        rows.append((f"aggregate throughput, {rules} ({streams(count)} of 1 KiB), samples/s ({rounds})",
                     number(rate["direct"]), number(rate["bridged"]), ratio(rate["bridged"], rate["direct"]), "scaling"))
        rows.append((f"lost samples, {rules} (all rounds)", number(lost_samples["direct"]),
                     number(lost_samples["bridged"]), "", ""))
        rows.append((f"velmora CPU, {rules}, % of one core", "",
                     number(core_percent(cpu, wall)), "", ""))
    for both_ways in (False, True):
        found = results.get(("steady", both_ways), [])
        what = "two independent streams, one each way" if both_ways else "one stream, one way"
        rows.append((f"velmora CPU, steady {STEADY_RATE:,} samples/s of 1 KiB, {what}, % of one core"
                     f" (median of {len(found)})", "",
                     number(statistics.median(round_core_percent(r) for r in found) if found else None),
                     "", ""))
    mem = (results.get("mem") or [None])[0]
    if mem:
        growth = mem["1M"] - mem["start"] if mem["1M"] is not None else None
        rows.append(("velmora RSS after \"is running\", MB", "", number(mem["start"], 1), "", ""))
        rows.append(("velmora RSS after ≥ 100 k relayed 1 KiB samples, MB", "", number(mem["100k"], 1), "", ""))
        rows.append(("velmora RSS after ≥ 1 M relayed 1 KiB samples, MB", "", number(mem["1M"], 1), "", ""))
        rows.append(("velmora RSS growth over 1 M samples, MB", "", number(growth, 1), "", "< 5"))
    starts = results.get("start", [])
    if starts:
        rows.append((f"velmora start, {STARTUP_RULES} rules, until \"is running\", s (median of {len(starts)})", "",
                     number(statistics.median(r["up"] for r in starts), 3), "", "< 2"))
        rows.append((f"velmora stop after SIGTERM, {STARTUP_RULES} rules, s (median of {len(starts)})", "",
                     number(statistics.median(r["down"] for r in starts), 3), "", ""))
    return "\n".join("| " + " | ".join(row) + " |" for row in rows)


def details(results, domains_used):
    lines = []
    for size, _, label in SIZES:
        for kind in ("direct", "bridged"):
            runs = results.get(("tp", size, kind), [])
            lines.append(f"- throughput {label} {kind}, per round: " + ", ".join(
                f"{r['rate']:,.0f}/s (lost {r['lost']})" for r in runs))
    for kind in LATENCY_KINDS:
        runs = results.get(("lat", kind), [])
        lines.append(f"- round trip {kind}, per round p50/p99 µs: " + ", ".join(
            f"{percentile(r, 0.5) / 1e3:.1f}/{percentile(r, 0.99) / 1e3:.1f}" for r in runs))
    for count in SCALING_RULES:
        for kind in ("direct", "bridged"):
            runs = results.get(("scale", count, kind), [])
            lines.append(f"- {streams(count)} {kind}, per round: " + ", ".join(
                f"{r['rate']:,.0f}/s (lost {r['lost']}" +
                (f", velmora {round_core_percent(r):.0f} %)" if kind == "bridged" else ")") for r in runs))
    for both_ways in (False, True):
        lines.append(f"- steady {steady_kind(both_ways)}, per round: " + ", ".join(
            f"{r['rate']:,.0f}/s (lost {r['lost']}, velmora {round_core_percent(r):.0f} %)"
            for r in results.get(("steady", both_ways), [])))
    starts = results.get("start", [])
    lines.append("- start/stop with 100 rules, s: " + ", ".join(
        f"{r['up']:.3f}/{r['down']:.3f} (exit {r['status']})" for r in starts))
    mem = (results.get("mem") or [None])[0]
    if mem and mem["1M"] is None:
        lines.append(f"- memory: only {mem['samples']:,} samples relayed within {MEMORY_RUN_S:.0f} s")
    lines.append(f"- domain ids taken: {domains_used} (fresh per run from {FIRST_DOMAIN} to {LAST_DOMAIN}, then again)")
    for failure in results.get("failures", []):
        lines.append(f"- FAILED {failure}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory with cli/velmora and bench/velmora-{pingpong,stream}")
    parser.add_argument("--results", required=True, help="markdown file the table is written to")
    args = parser.parse_args()
    out_dir = os.path.join(os.path.abspath(args.build), "bench", "logs")
    shutil.rmtree(out_dir, ignore_errors=True)  # only this run's logs
    os.makedirs(out_dir)

    bench = Bench(os.path.abspath(args.build), out_dir)
    # SIGTERM, SIGINT and SIGHUP end the run through the finally below, which
    # stops every child.
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signal_number, lambda s, _f: sys.exit(128 + s))
    began = datetime.datetime.now()
    try:
        results = run_all(bench)
    finally:
        bench.stop_all()
    took = (datetime.datetime.now() - began).total_seconds()

    report = "\n".join([
        f"Velmora {VERSION} benchmark, {began:%Y-%m-%d %H:%M}, {machine()}, took {took:.0f} s.",
        "",
        table(results),
        "",
        f"Throughput: ddsperf pub -> ddsperf sub, reliable, keep-all; {MEASURE_S:.0f} s after "
        f"{WARMUP_S:.0f} s of data flow per round, rounds alternating (direct, bridged, bridged, direct, ...); "
        "per kind the median of the rounds' rates, and the ratio of those medians; MB = 10^6 bytes of sample. "
        "Lost: missing sequence numbers, summed over the rounds. CPU rows: over the bridged rounds' windows together "
        "(ddsperf pub + sub: over each kind's windows). "
        f"Round trips: velmora-pingpong, reliable, {LATENCY_ROUNDS} rounds per kind (kinds rotated) of "
        f"{LATENCY_COUNT} trips after {LATENCY_WARMUP} warm-up trips, pooled; the one-core kind runs velmora "
        "under taskset -c with a single core. "
        f"Aggregate throughput: N velmora-stream pub/sub pairs on distinct topics ({SCALING_SIZE} B samples, "
        "reliable, keep-all), in one domain (direct) or from domain A to domain B through one velmora "
        f"with N rules; the subs' rates summed over the same {SCALING_MEASURE_S:.0f} s after "
        f"{SCALING_WARMUP_S:.0f} s of flow on every stream, median of the alternating rounds. "
        f"Steady: velmora-stream pub --rate {STEADY_RATE} (evenly spaced, each sample sent at once) from A to B, "
        "and for both ways a second pair from B to A, through one velmora; its CPU over the same windows. "
        "Logs: " + out_dir + ".",
        "",
        details(results, bench.domains_used),
    ])
    print(report)
    with open(args.results, "w") as f:
        f.write("# Benchmark results\n\n`make bench` (bench/run.sh); overwritten by each run.\n\n" + report + "\n")
    return 1 if results.get("failures") else 0


if __name__ == "__main__":
    sys.exit(main())
