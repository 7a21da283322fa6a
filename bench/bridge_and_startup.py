#!/usr/bin/env python3
"""The end-to-end benches of the host against the raw WebKitGTK baseline.

Bridge round trip: N sequential echo calls (each made in the answer of the one before)
and N pipelined ones, through the full host on the "hollin" road (HLNWKWebViewEngine)
and the "hlb" road (HLNUIWebViewEngine), and through the raw baseline (hollin-bench-raw)
with the host's result script text per call, plus its constant-text variant for
reference, and its variants of result delivery. All programs are started once and stay loaded; runs are interleaved program
by program, run by run, after one warm-up run each.

Large results: one 10 MB array-buffer result, host ("hollin" road) against raw.

Long run: 200,000 sequential calls on the "hlb" road in a fresh host, the median of
the first and of the last 1,000 calls (a road whose cost grows with the calls made shows
here), and the median of all of them against the "hollin" road's, run the same way in
the same run.

Start-up: process start until the page has loaded (the host's page-did-load, the raw
program's load-finished), host and raw interleaved, each started afresh per run.

Prints each figure as the median over runs, and each ratio against raw as the median
over runs of that run's ratio (drift in the machine's load cancels within a run). Exits 0.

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


def bridge(build, work, log, launches, runs, calls, big_bytes, big_runs):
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
    }
    programs = {}
    try:
        for name, program_argv in argv.items():
            programs[name] = launches.start(name, program_argv, lambda n, a: Program(n, a, log))

        figures = {name: {"seq_median": [], "seq_p99": [], "seq_rps": [], "pipe_rps": []} for name in programs}
        # The host's "hollin" road next to its baseline: the pair whose ratio is the goal.
        names = ["raw", "host-wk", "raw-const", "raw-function", "raw-noreply", "host-hlb"]
        for run in range(runs + 1):  # run 0 warms up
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

        big = {"host-wk": [], "raw": []}
        for run in range(big_runs + 1):
            for name in big:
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


def startup(build, work, log, launches, app, runs):
    host = os.path.join(build, "bench", "hollin-bench-host")
    raw = os.path.join(build, "bench", "hollin-bench-raw")
    page = start_page(app)
    www = os.path.join(os.path.abspath(app), "www")
    times = {"host": [], "raw": []}
    argv = {
        "host": [host, app, "--data-dir", os.path.join(work, "s-host")],
        "raw": [raw, www, page, "--data-dir", os.path.join(work, "s-raw")],
    }
    for run in range(runs + 1):  # run 0 warms up (caches, first folders)
        for name in ("raw", "host"):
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
    parser.add_argument("--only", choices=["bridge", "long", "startup"], help="run one bench only")
    parser.add_argument("--fail-launch", type=lambda text: [int(n) for n in text.split(",")], default=[],
                        metavar="N[,M...]", help="make these program launches fail (a check of the retry)")
    args = parser.parse_args()
    # Stopped from outside, the programs still get their SIGTERM (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))

    work = tempfile.mkdtemp(prefix="hollin-bench-")
    log_path = os.path.join(work, "programs.log")
    rows = []
    launches = Launches(args.fail_launch)
    failed = None
    try:
        with open(log_path, "w") as log:
            if args.only in (None, "bridge"):
                figures, big = bridge(args.build, work, log, launches, args.runs, args.calls, args.big_bytes, args.big_runs)
                med = {name: {key: statistics.median(values) for key, values in f.items()} for name, f in figures.items()}

                def ratio(name, key):  # the median over runs of each run's ratio against raw
                    return statistics.median(a / b for a, b in zip(figures[name][key], figures["raw"][key]))
                rows.append(("bridge, sequential", f"{args.calls} calls, median of {args.runs} runs", "", ""))
                for name in ROWS:
                    m = med[name]
                    rows.append((f"  {name}", f"{m['seq_rps']:.0f} rt/s  median {m['seq_median']:.0f} us  "
                                 f"p99 {m['seq_p99']:.0f} us", f"{ratio(name, 'seq_median'):.2f}x latency",
                                 "goal <= 1.15x" if name == "host-wk" else ""))
                rows.append(("bridge, pipelined", f"{args.calls} calls at once", "", ""))
                for name in ROWS:
                    m = med[name]
                    rows.append((f"  {name}", f"{m['pipe_rps']:.0f} rt/s",
                                 f"{ratio(name, 'pipe_rps'):.2f}x throughput",
                                 "goal >= 0.8x" if name == "host-wk" else ""))
                mb = args.big_bytes / 1e6
                big_med = {name: statistics.median(values) for name, values in big.items()}
                big_ratio = statistics.median(a / b for a, b in zip(big["host-wk"], big["raw"]))
                rows.append(("large result", f"{mb:g} MB array buffer, median of {args.big_runs}", "", ""))
                for name in ("raw", "host-wk"):
                    rows.append((f"  {name}", f"{big_med[name]:.0f} ms  {mb / (big_med[name] / 1000):.1f} MB/s",
                                 f"{big_ratio if name == 'host-wk' else 1:.2f}x time",
                                 "goal <= 2x" if name == "host-wk" else ""))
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
                times = startup(args.build, work, log, launches, args.app, args.startup_runs)
                t = {name: statistics.median(values) for name, values in times.items()}
                startup_ratio = statistics.median(a / b for a, b in zip(times["host"], times["raw"]))
                rows.append(("start-up", f"{os.path.basename(args.app)}, median of {args.startup_runs}", "", ""))
                rows.append(("  raw", f"{t['raw']:.0f} ms", "1.00x", ""))
                rows.append(("  host", f"{t['host']:.0f} ms", f"{startup_ratio:.2f}x time", "goal <= 1.2x"))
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
