#!/usr/bin/env python3
"""The end-to-end benches of the host against the raw WebKitGTK baseline.

Bridge round trip: N sequential echo calls (each made in the answer of the one before)
and N pipelined ones, through the full host on the "hollin" road (HLNWKWebViewEngine)
and the "hlb" road (HLNUIWebViewEngine), and through the raw baseline (hollin-bench-raw)
with the host's result script text per call, plus its constant-text variant for
reference, and its variants of result delivery. All programs are started once and stay loaded; runs are interleaved program
by program, run by run, after one warm-up run each.

Large results: one 10 MB array-buffer result, host ("hollin" road) against raw (the
result as script text) and raw-function (the result's JSON text passed to a function call),
and host-text, the host with every result as a script text (--results-as-text).

Long run: 200,000 sequential calls on the "hlb" road in a fresh host, the median of
the first and of the last 1,000 calls (a road whose cost grows with the calls made shows
here), and the median of all of them against the "hollin" road's, run the same way in
the same run.

Start-up: process start until the page has loaded (the host's page-did-load, the raw
program's load-finished), host and raw interleaved, each started afresh per run.

Prints each figure as the median over runs with its spread (the smallest and largest
run) beside it, and each ratio against raw as the median over runs of that run's ratio,
with the spread of those ratios (drift in the machine's load cancels within a run). Every
program runs pinned to the same processors (--cpus, default four of those this process
may use), so host and raw share cores and caches alike. --compare-build DIR runs a second
host, from another build tree (an earlier commit's), interleaved with the others in every
table ("before"), so one run gives a change's before and after figures. Exits 0.

A program that fails to start (it ends or stays silent before its page has loaded) is
started once more; the summary counts such launches. Only when the second start fails
too does the bench stop, printing the tables it has finished. --fail-launch N[,M...]
makes those launches (counted from 1, retries included) fail, to check both paths.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# The bridge table's rows: the raw baseline (the host's result text per call), its
# variants for reference (one constant text; a constant function body called with
# arguments; not reading the returned value), and the host on its two roads.
ROWS = ("raw", "raw-const", "raw-function", "raw-noreply", "host-wk", "host-hlb")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def spread(values, digits=0):
    """The median of `values` with the smallest and largest beside it."""
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def pin(cpus):
    """Pins this process, and so every program it starts, to `cpus` (a list such as "0-3,6")."""
    wanted = set()
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        wanted.update(range(int(low), int(high or low) + 1))
    os.sched_setaffinity(0, wanted)
    return sorted(os.sched_getaffinity(0))


def default_cpus():
    allowed = sorted(os.sched_getaffinity(0))
    return ",".join(str(cpu) for cpu in allowed[-4:])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


class LaunchFailed(RuntimeError):
    """A bench program ended or stayed silent before its page had loaded."""


class Launches:
    """Starts every bench program: a launch that fails is counted and tried once more."""

    def __init__(self, fail_launches=()):
        self.count = 0
        self.failures = []  # "name: reason" of each failed launch that was tried again
        self.fail_launches = set(fail_launches)

    def start(self, name, argv, starter):
        for attempt in (1, 2):
            self.count += 1
            if self.count in self.fail_launches:  # the test switch: a program that ends at once
                argv_now = [sys.executable, "-c", "import sys; sys.exit('made to fail by --fail-launch')"]
            else:
                argv_now = argv
            try:
                return starter(name, argv_now)
            except LaunchFailed as error:
                if attempt == 2:
                    raise LaunchFailed(f"{name} failed to start twice: {error}") from None
                self.failures.append(f"{name}: {error}")
                print(f"  launch of {name} failed ({error}); starting it once more", file=sys.stderr)


class Program:
    """One bench program, started once, driven by lines on its standard input."""

    def __init__(self, name, argv, log):
        self.name = name
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                        text=True, bufsize=1)
        try:
            self.wait_for("loaded", 60)
        except RuntimeError as error:
            self.stop()
            raise LaunchFailed(f"{error} (exit status {self.process.returncode})") from None

    def wait_for(self, prefix, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError(f"{self.name} ended before '{prefix}'")
            if line.startswith(prefix):
                return line[len(prefix):].strip()
        raise RuntimeError(f"{self.name}: no '{prefix}' in {timeout} s")

    def run(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        result = json.loads(self.wait_for("result ", 600))
        if not result["page"].get("ok"):
            print(f"warning: {self.name} '{command}': the page saw a wrong answer", file=sys.stderr)
        return result

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# The page-side bridge script the bench page runs: the example's, for both roads.
BRIDGE_SCRIPT = os.path.join(ROOT, "examples", "showcase", "www", "hollin.js")


def make_bench_app(work, road):
    app = os.path.join(work, road)
    os.makedirs(app)
    shutil.copy(os.path.join(HERE, "apps", road, "config.xml"), app)
    shutil.copytree(os.path.join(HERE, "www"), os.path.join(app, "www"))
    shutil.copy(BRIDGE_SCRIPT, os.path.join(app, "www", "hollin.js"))
    return app


def start_page(app):
    try:
        with open(os.path.join(app, "config.xml"), encoding="utf-8") as config:
            found = re.search(r'<content\s+src="([^"]+)"', config.read())
            return found.group(1) if found else "index.html"
    except OSError:
        return "index.html"


def bridge(build, work, log, launches, runs, calls, big_bytes, big_runs, before_build=None, round_trips=True):
    host = os.path.join(build, "bench", "hollin-bench-host")
    raw = os.path.join(build, "bench", "hollin-bench-raw")
    wk_app = make_bench_app(work, "wk")
    hlb_app = make_bench_app(work, "hlb")
    www = os.path.join(wk_app, "www")
    argv = {
        "raw": [raw, www, "bench.html", "--data-dir", os.path.join(work, "d-raw")],
        "raw-const": [raw, www, "bench.html", "--data-dir", os.path.join(work, "d-rawc"), "--constant"],
        "raw-function": [raw, www, "bench.html", "--data-dir", os.path.join(work, "d-rawf"), "--function"],
        "raw-noreply": [raw, www, "bench.html", "--data-dir", os.path.join(work, "d-rawn"), "--no-reply"],
        "host-wk": [host, wk_app, "--data-dir", os.path.join(work, "d-wk"), "--port", "0"],
        "host-hlb": [host, hlb_app, "--data-dir", os.path.join(work, "d-hlb")],
        # Large results only: every result as a script text, the road before function calls.
        "host-text": [host, wk_app, "--data-dir", os.path.join(work, "d-text"), "--port", "0", "--results-as-text"],
    }
    if before_build:
        argv["before-wk"] = [os.path.join(before_build, "bench", "hollin-bench-host"), wk_app, "--data-dir",
                             os.path.join(work, "d-before"), "--port", "0"]
    programs = {}
    try:
        for name, program_argv in argv.items():
            programs[name] = launches.start(name, program_argv, lambda n, a: Program(n, a, log))

        figures = {name: {"seq_median": [], "seq_p99": [], "seq_rps": [], "pipe_rps": []} for name in programs}
        # The host's "hollin" road next to its baseline: the pair whose ratio is the goal.
        names = ["raw", "host-wk", "raw-const", "raw-function", "raw-noreply", "host-hlb"]
        if before_build:
            names.insert(2, "before-wk")
        for run in range(runs + 1 if round_trips else 0):  # run 0 warms up
            # Each run starts at another program, so that none always runs first or last.
            for name in names[run % len(names):] + names[:run % len(names)]:
                seq = programs[name].run(f"seq {calls}")
                pipe = programs[name].run(f"pipe {calls}")
                if run == 0:
                    continue
                intervals = seq["intervalsUs"]
                figures[name]["seq_median"].append(statistics.median(intervals))
                figures[name]["seq_p99"].append(percentile(intervals, 0.99))
                figures[name]["seq_rps"].append(calls / (seq["page"]["ms"] / 1000.0))
                figures[name]["pipe_rps"].append(calls / (pipe["page"]["ms"] / 1000.0))
            print(f"  bridge run {run}/{runs} done", file=sys.stderr)

        big = {name: [] for name in ("raw", "host-wk", "raw-function", "host-text", "before-wk") if name in programs}
        big_names = list(big)
        for run in range(big_runs + 1):
            for name in big_names[run % len(big_names):] + big_names[:run % len(big_names)]:
                result = programs[name].run(f"big {big_bytes}")
                if run:
                    big[name].append(result["page"]["ms"])
        return figures, big
    finally:
        for program in programs.values():
            program.stop()


def long_run(build, work, log, launches, calls):
    """Per-call intervals of `calls` sequential calls on each road, each in a fresh host."""
    host = os.path.join(build, "bench", "hollin-bench-host")
    intervals = {}
    for name, road, extra in (("host-hlb", "hlb", []), ("host-wk", "wk", ["--port", "0"])):
        app = make_bench_app(os.path.join(work, "long-" + road), road)
        program = launches.start(name, [host, app, "--data-dir", os.path.join(work, "d-long-" + road)] + extra,
                                 lambda n, a: Program(n, a, log))
        try:
            intervals[name] = program.run(f"seq {calls}")["intervalsUs"]
        finally:
            program.stop()
        print(f"  long run on {road} done", file=sys.stderr)
    return intervals


def startup_once(argv, log):
    """Milliseconds from process start to its "loaded" line."""
    started = time.monotonic()
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
    elapsed = None
    for line in process.stdout:
        if line.startswith("loaded"):
            elapsed = time.monotonic() - started
            break
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if elapsed is None:
        raise LaunchFailed(f"never loaded its page (exit status {process.returncode})")
    return elapsed * 1000.0


def startup(build, work, log, launches, app, runs, before_build=None):
    host = os.path.join(build, "bench", "hollin-bench-host")
    raw = os.path.join(build, "bench", "hollin-bench-raw")
    page = start_page(app)
    www = os.path.join(os.path.abspath(app), "www")
    argv = {
        "raw": [raw, www, page, "--data-dir", os.path.join(work, "s-raw")],
        "host": [host, app, "--data-dir", os.path.join(work, "s-host")],
    }
    if before_build:
        argv["before"] = [os.path.join(before_build, "bench", "hollin-bench-host"), app, "--data-dir",
                          os.path.join(work, "s-before")]
    times = {name: [] for name in argv}
    names = list(argv)
    for run in range(runs + 1):  # run 0 warms up (caches, first folders)
        for name in names[run % len(names):] + names[:run % len(names)]:
            elapsed = launches.start(name, argv[name], lambda n, a: startup_once(a, log))
            if run:
                times[name].append(elapsed)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=10, help="bridge runs per program (after a warm-up run)")
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--big-bytes", type=int, default=10 * 1000 * 1000)
    parser.add_argument("--big-runs", type=int, default=5)
    parser.add_argument("--startup-runs", type=int, default=10)
    default_app = os.path.join(ROOT, "examples", "showcase")
    parser.add_argument("--app", default=default_app, help="the application of the start-up bench")
    parser.add_argument("--long-calls", type=int, default=200000, help="calls of the long run")
    parser.add_argument("--only", choices=["bridge", "big", "long", "startup"],
                        help="run one bench only (big: the large-result table of the bridge bench alone)")
    parser.add_argument("--cpus", default=default_cpus(), help="the processors every program runs on (e.g. 0-3)")
    parser.add_argument("--compare-build", metavar="DIR",
                        help="another build tree whose host runs interleaved with this one's (\"before\" rows)")
    parser.add_argument("--fail-launch", type=lambda text: [int(n) for n in text.split(",")], default=[],
                        metavar="N[,M...]", help="make these program launches fail (a check of the retry)")
    args = parser.parse_args()
    # Stopped from outside, the programs still get their SIGTERM (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))

    cpus = pin(args.cpus)
    work = tempfile.mkdtemp(prefix="hollin-bench-")
    log_path = os.path.join(work, "programs.log")
    rows = [("pinned", "processors " + ",".join(str(cpu) for cpu in cpus) + "; median (min-max) over runs", "", "")]
    launches = Launches(args.fail_launch)
    failed = None
    try:
        with open(log_path, "w") as log:
            if args.only in (None, "bridge", "big"):
                figures, big = bridge(args.build, work, log, launches, args.runs, args.calls, args.big_bytes,
                                      args.big_runs, args.compare_build, args.only != "big")
                names = [name for name in ROWS + ("before-wk",) if name in figures and figures[name]["seq_median"]]

                def ratios(series, name, key=None):  # each run's ratio against raw, and their spread
                    a, b = (series[name], series["raw"]) if key is None else (series[name][key], series["raw"][key])
                    return spread([x / y for x, y in zip(a, b)], 2)
                if names:  # none with --only big
                    rows.append(("bridge, sequential", f"{args.calls} calls, {args.runs} runs", "", ""))
                    for name in names:
                        f = figures[name]
                        rows.append((f"  {name}", f"{statistics.median(f['seq_rps']):.0f} rt/s  median {spread(f['seq_median'])} us"
                                     f"  p99 {statistics.median(f['seq_p99']):.0f} us",
                                     f"{ratios(figures, name, 'seq_median')}x latency",
                                     "goal <= 1.05x" if name == "host-wk" else ""))
                    rows.append(("bridge, pipelined", f"{args.calls} calls at once", "", ""))
                    for name in names:
                        rows.append((f"  {name}", f"{spread(figures[name]['pipe_rps'])} rt/s",
                                     f"{ratios(figures, name, 'pipe_rps')}x throughput",
                                     "goal >= 1.0x" if name == "host-wk" else ""))
                mb = args.big_bytes / 1e6
                rows.append(("large result", f"{mb:g} MB array buffer, {args.big_runs} runs", "", ""))
                for name, values in big.items():
                    rows.append((f"  {name}", f"{spread(values)} ms  {mb / (statistics.median(values) / 1000):.1f} MB/s",
                                 f"{ratios(big, name)}x time", "goal <= 0.80x" if name == "host-wk" else ""))
            if args.only in (None, "long"):
                intervals = long_run(args.build, work, log, launches, args.long_calls)
                hlb = intervals["host-hlb"]
                block = min(1000, len(hlb) // 2)
                first, last = statistics.median(hlb[:block]), statistics.median(hlb[-block:])
                hlb_all, wk_all = statistics.median(hlb), statistics.median(intervals["host-wk"])
                rows.append(("long run, sequential", f"{args.long_calls} calls per road, fresh hosts", "", ""))
                rows.append(("  host-hlb first", f"median {first:.0f} us of the first {block}", "", ""))
                rows.append(("  host-hlb last", f"median {last:.0f} us of the last {block}",
                             f"{last / first:.2f}x last/first", "goal <= 1.2x"))
                rows.append(("  host-hlb", f"median {hlb_all:.0f} us", f"{hlb_all / wk_all:.2f}x hlb/hollin",
                             "goal <= 1.5x"))
                rows.append(("  host-wk", f"median {wk_all:.0f} us", "1.00x", ""))
            if args.only in (None, "startup"):
                times = startup(args.build, work, log, launches, args.app, args.startup_runs, args.compare_build)
                rows.append(("start-up", f"{os.path.basename(args.app)}, {args.startup_runs} runs", "", ""))
                for name, values in times.items():
                    rows.append((f"  {name}", f"{spread(values)} ms",
                                 f"{spread([a / b for a, b in zip(values, times['raw'])], 2)}x time",
                                 "goal <= 0.90x" if name == "host" else ""))
    except Exception as error:  # a bench reports, it does not fail the caller
        failed = error
    rows.append(("launches", f"{launches.count} program starts, {len(launches.failures)} failed and started again",
                 "", ""))
    rows.extend(("  failed", failure, "", "") for failure in launches.failures)
    widths = [max(len(row[i]) for row in rows) for i in range(4)]
    for row in rows:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    if failed:
        print(f"bench failed: {failed} (programs' log: {log_path}); the tables above are the ones it finished",
              file=sys.stderr)
        return 0
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
