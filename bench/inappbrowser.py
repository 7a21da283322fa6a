#!/usr/bin/env python3
"""The in-app browser bench: the host's browser against a raw second WebKitWebView.

Opening: `open` of a small page (bench/browser-www, served by this script on a free
loopback port) in a shown browser, from the call until "loadstop" reaches the app's
page, then close and await "exit", the next opening once the closed view's web process
has ended (else WebKit may take that process over for the same site); the host ("InAppBrowser" plugin, "hollin" road)
against hollin-bench-raw, which answers the same calls with a second view in the same
session (made afresh per opening, as the plugin makes its browser). Goal: median <= 1.25x.

Injection: `injectScriptCode` "1+1" into a hidden browser on the same page, one after the
other, from the page's call to its answer. Goal: median <= 1.3x.

Both programs are started once and stay loaded; runs are interleaved program by program
after one warm-up run, and each ratio is the median over runs of that run's ratio of
medians.

Memory: in a fresh host (and a fresh raw program beside it), 20 open/close cycles. The
resident memory of the program and its WebKit child processes after the first cycle and
after the last one (goal: within 40 MB), each taken once the closed view's web process has
ended (waited for up to 10 s), and the web content processes left once every browser
closed beside the app page's: WebKit keeps one spare process (raw shows it too), so the goal
is no more than raw, that is no process of a closed browser. Exits 0.
"""
import argparse
import functools
import http.server
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

from bridge_and_startup import HERE, Launches, Program, default_cpus, make_bench_app, pin, spread

PAGE_FOLDER = os.path.join(HERE, "browser-www")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


def serve_page():
    """Serves PAGE_FOLDER on 127.0.0.1 at a port of the system's choosing; answers the server."""
    handler = functools.partial(QuietHandler, directory=PAGE_FOLDER)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def children_of(pid):
    """Every descendant process of `pid` (from /proc), as (pid, name) pairs."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        parents.setdefault(parent, []).append((int(entry), name))
    found, queue = [], [pid]
    while queue:
        for child in parents.get(queue.pop(), []):
            found.append(child)
            queue.append(child[0])
    return found


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_resident_mb(pid):
    return (resident_kb(pid) + sum(resident_kb(child) for child, _ in children_of(pid))) / 1024.0


def web_processes(pid):
    # The name is cut to 15 characters: "WebKitWebProces".
    return sum(1 for _, name in children_of(pid) if name.startswith("WebKitWebProc"))


def programs_argv(build, work):
    host = os.path.join(build, "bench", "hollin-bench-host")
    raw = os.path.join(build, "bench", "hollin-bench-raw")
    app = make_bench_app(work, "wk")
    www = os.path.join(app, "www")
    return {
        "raw": [raw, www, "bench.html", "--data-dir", os.path.join(work, "d-raw")],
        "host": [host, app, "--data-dir", os.path.join(work, "d-host"), "--port", "0"],
    }, app


def timings(argv, log, launches, url, runs, opens, injections):
    programs = {}
    figures = {name: {"open": [], "inject": []} for name in argv}
    try:
        for name, program_argv in argv.items():
            programs[name] = launches.start(name, program_argv, lambda n, a: Program(n, a, log))
        names = list(programs)
        spare = {name: web_processes(program.process.pid) + 1 for name, program in programs.items()}
        for run in range(runs + 1):  # run 0 warms up
            for name in names[run % len(names):] + names[:run % len(names)]:
                # Each opening once the one before has ended with its web process: a
                # process still running for the same site would be taken over.
                times = []
                for _ in range(opens):
                    times += programs[name].run(f"open 1 {url}")["page"]["times"]
                    settle(programs[name].process.pid, spare[name])
                injected = programs[name].run(f"inject {injections} {url}")["page"]
                settle(programs[name].process.pid, spare[name])
                if run:
                    figures[name]["open"].append(statistics.median(times))
                    figures[name]["inject"].append(statistics.median(injected["times"]))
            print(f"  browser run {run}/{runs} done", file=sys.stderr)
    finally:
        for program in programs.values():
            program.stop()
    return figures


def settle(pid, most):
    """Waits (up to 10 s) until `pid` has at most `most` web processes: WebKit ends a
    closed view's process a little after the view goes. Answers the count."""
    deadline = time.monotonic() + 10
    count = web_processes(pid)
    while count > most and time.monotonic() < deadline:
        time.sleep(0.2)
        count = web_processes(pid)
    return count


def memory(name, argv, log, launches, url, cycles):
    """Resident MB after the first and the last of `cycles` open/close cycles, and the
    web processes left beside the app page's once every browser closed. WebKit keeps one
    spare process after a view closes (the raw baseline shows it too): a closed browser's
    own process is one more than that."""
    program = launches.start(name, argv, lambda n, a: Program(n, a, log))
    try:
        pid = program.process.pid
        before = web_processes(pid)
        program.run(f"open 1 {url}")
        settle(pid, before + 1)
        first = tree_resident_mb(pid)
        program.run(f"open {cycles - 1} {url}")
        left = settle(pid, before + 1) - before
        return first, tree_resident_mb(pid), left
    finally:
        program.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "release"))
    parser.add_argument("--runs", type=int, default=5, help="runs per program (after a warm-up run)")
    parser.add_argument("--opens", type=int, default=10, help="openings per run")
    parser.add_argument("--injections", type=int, default=200, help="injections per run")
    parser.add_argument("--cycles", type=int, default=20, help="open/close cycles of the memory check")
    parser.add_argument("--cpus", default=default_cpus(), help="the processors every program runs on (e.g. 0-3)")
    args = parser.parse_args()

    cpus = pin(args.cpus)
    work = tempfile.mkdtemp(prefix="hollin-bench-browser-")
    server = serve_page()
    url = f"http://127.0.0.1:{server.server_address[1]}/page.html"
    launches = Launches()
    rows = [("pinned", "processors " + ",".join(str(cpu) for cpu in cpus) + "; median (min-max) over runs", "", "")]
    try:
        with open(os.path.join(work, "programs.log"), "w") as log:
            argv, _ = programs_argv(args.build, work)
            figures = timings(argv, log, launches, url, args.runs, args.opens, args.injections)

            def ratios(key):
                return spread([h / r for h, r in zip(figures["host"][key], figures["raw"][key])], 2)
            rows.append(("browser open", f"shown, until loadstop; {args.opens} per run, {args.runs} runs", "", ""))
            for name in argv:
                rows.append((f"  {name}", f"median {spread(figures[name]['open'], 1)} ms",
                             f"{ratios('open')}x time" if name == "host" else "",
                             "goal <= 1.25x" if name == "host" else ""))
            rows.append(("browser inject", f"injectScriptCode 1+1; {args.injections} per run", "", ""))
            for name in argv:
                rows.append((f"  {name}", f"median {spread(figures[name]['inject'], 2)} ms",
                             f"{ratios('inject')}x time" if name == "host" else "",
                             "goal <= 1.3x" if name == "host" else ""))
            rows.append(("browser memory", f"{args.cycles} open/close cycles; host or raw and its WebKit processes",
                         "", ""))
            left = {}
            for name in argv:
                memory_argv = list(argv[name])
                memory_argv[memory_argv.index("--data-dir") + 1] = os.path.join(work, "m-" + name)
                first, last, left[name] = memory(name, memory_argv, log, launches, url, args.cycles)
                rows.append((f"  {name}", f"{first:.0f} MB after cycle 1, {last:.0f} MB after cycle {args.cycles}",
                             f"{last - first:+.0f} MB", "goal <= +40 MB" if name == "host" else ""))
            rows.append(("  web processes left", f"host {left['host']}, raw {left['raw']} (WebKit's spare one)",
                         "", "goal: no more than raw"))
    except Exception as error:  # a bench reports, it does not fail the caller
        rows.append(("bench failed", str(error), "", ""))
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    widths = [max(len(row[i]) for row in rows) for i in range(4)]
    for row in rows:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
