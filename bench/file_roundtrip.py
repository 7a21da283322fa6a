#!/usr/bin/env python3
"""File plugin bench: a page writes a file through the bridge and reads it back (as an
array buffer and as text), and the same run times cat and dd on a file of the same size
in the same container, so the figures compare MB/s on one machine at one moment.

    xvfb-run -a python3 bench/file_roundtrip.py [--build build/release] [--mb 100] [--runs 3]
        [--cpus 4,5,6,7] [--compare-build DIR]

Prints each road's median MB/s with the spread over runs, and its ratio to the plain copy
(cat for writes, dd to /dev/null for reads; the median of the runs' own ratios). Every
program runs on the same processors (--cpus). --compare-build runs another build tree's
hollin-run in turn with this one's, each run starting at another, as "before" rows, each build with the page-side bridge script of its own sources. The bridge road carries bytes as base64 text inside the JSON
command (and back as a function call's argument): that encoding, the JSON parse and WebKit's
message passing are where the time goes beside the disk.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
APP = os.path.join(ROOT, "bench", "apps", "file")
BRIDGE_SCRIPT = os.path.join(ROOT, "examples", "showcase", "www", "hollin.js")


def bridge_script(build):
    """The page-side bridge script of the sources `build` was made from (it and the host
    agree on how values travel), else this tree's."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    script = os.path.join(line.split("=", 1)[1].strip(), "examples", "showcase", "www", "hollin.js")
                    if os.path.exists(script):
                        return script
    except OSError:
        pass
    return BRIDGE_SCRIPT
ROADS = ["write-arraybuffer", "read-arraybuffer", "write-text", "read-text"]


def run_page(build, work, size):
    hollin_run = os.path.join(build, "app", "hollin-run")
    app = os.path.join(work, "app")
    shutil.rmtree(app, ignore_errors=True)
    shutil.copytree(APP, app)
    shutil.copy(bridge_script(build), os.path.join(app, "www", "hollin.js"))
    with open(os.path.join(app, "www", "size.js"), "w") as out:
        out.write(f"var benchBytes = {size};\n")
    # A data folder of its own: WebKit's cache would serve one build's page script to another.
    data = os.path.join(work, "data")
    shutil.rmtree(data, ignore_errors=True)
    log_path = os.path.join(work, "log")
    with open(log_path, "w") as log:
        process = subprocess.Popen([hollin_run, app, "--data-dir", data], stdout=log, stderr=subprocess.STDOUT)
    deadline = time.time() + 300
    text = ""
    while time.time() < deadline and process.poll() is None:
        with open(log_path, errors="replace") as log:
            text = log.read()
        if "bench: done" in text:
            break
        time.sleep(0.2)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    with open(log_path, errors="replace") as log:  # all of it: the program may have ended between reads
        text = log.read()
    figures = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[0] == "bench:" and parts[1] in ROADS and parts[4] == "1":
            figures[parts[1]] = float(parts[2]) / 1000.0
        if line.startswith("bench:") and line.endswith("differs"):
            sys.exit("the bytes read back differ: " + line)
    missing = [road for road in ROADS if road not in figures]
    if missing:
        raise LaunchFailed("the page did not finish (" + ", ".join(missing) + f"; exit status {process.returncode}); "
                           "log:\n" + text[-2000:])
    return figures, os.path.join(data, "Documents", "bench.bin")


class LaunchFailed(RuntimeError):
    """A run of hollin-run whose page did not report every road."""


def run_page_retrying(build, work, size):
    """run_page, with one failed launch tried once more (and said so on stderr): on a busy
    machine a start-up can fail once without the host being at fault."""
    try:
        return run_page(build, work, size)
    except LaunchFailed as error:
        print(f"  launch of hollin-run failed ({error}); starting it once more", file=sys.stderr)
    try:
        return run_page(build, work, size)
    except LaunchFailed as error:
        sys.exit(f"hollin-run failed to start twice: {error}")


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def spread(values, digits=1):
    """The median of `values` with the smallest and largest beside it."""
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    allowed = sorted(os.sched_getaffinity(0))
    parser.add_argument("--cpus", default=",".join(str(cpu) for cpu in allowed[-4:]),
                        help="the processors every program runs on (a list such as 4,5,6,7)")
    parser.add_argument("--compare-build", metavar="DIR",
                        help="another build tree whose hollin-run runs in turn with this one's (\"before\" rows)")
    args = parser.parse_args()
    os.sched_setaffinity(0, {int(cpu) for cpu in args.cpus.split(",")})
    builds = {"": args.build}
    if args.compare_build:
        builds["before "] = args.compare_build
    size = args.mb * 1024 * 1024
    samples = {}  # MB/s per run
    mb = size / (1024 * 1024)
    with tempfile.TemporaryDirectory() as work:
        for run in range(args.runs):
            order = list(builds.items())
            for label, build in order[run % len(order):] + order[:run % len(order)]:
                figures, written = run_page_retrying(build, work, size)
                for road, value in figures.items():
                    samples.setdefault(label + road, []).append(mb / value)
            copy = os.path.join(work, "copy.bin")
            samples.setdefault("cat", []).append(mb / seconds(["sh", "-c", f'cat "{written}" > "{copy}"']))
            samples.setdefault("dd", []).append(mb / seconds(["dd", f"if={copy}", "of=/dev/null", "bs=1M"]))
            os.remove(copy)
            print(f"  run {run + 1}/{args.runs} done", file=sys.stderr)
    print(f"file bench, {args.mb} MB, {args.runs} runs ({os.path.basename(args.build)} build), processors "
          f"{','.join(str(cpu) for cpu in sorted(os.sched_getaffinity(0)))}; median (min-max) over runs")
    print(f"  {'road':<27} {'MB/s':>22} {'ratio to baseline':>20}")
    for label in builds:
        for road in ROADS:
            baseline = "cat" if road.startswith("write") else "dd"
            values = samples[label + road]
            ratios = [a / b for a, b in zip(values, samples[baseline])]
            print(f"  {label + road:<27} {spread(values):>22} {spread(ratios, 3):>20} of {baseline}")
    print(f"  {'cat (copy)':<27} {spread(samples['cat']):>22}")
    print(f"  {'dd (read)':<27} {spread(samples['dd']):>22}")


if __name__ == "__main__":
    main()
