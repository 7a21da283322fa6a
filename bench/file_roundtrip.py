#!/usr/bin/env python3
"""File plugin bench: a page writes a file through the bridge and reads it back (as an
array buffer and as text), and the same run times cat and dd on a file of the same size
in the same container, so the figures compare MB/s on one machine at one moment.

    xvfb-run -a python3 bench/file_roundtrip.py [--build build/release] [--mb 100] [--runs 3]

Prints each road's median MB/s and its ratio to the plain copy (cat for writes, dd to
/dev/null for reads). The bridge road carries bytes as base64 text inside the JSON
command (and back inside the result script): that encoding, the JSON parse and WebKit's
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
ROADS = ["write-arraybuffer", "read-arraybuffer", "write-text", "read-text"]


def run_page(hollin_run, work, size):
    app = os.path.join(work, "app")
    shutil.rmtree(app, ignore_errors=True)
    shutil.copytree(APP, app)
    shutil.copy(BRIDGE_SCRIPT, os.path.join(app, "www", "hollin.js"))
    with open(os.path.join(app, "www", "size.js"), "w") as out:
        out.write(f"var benchBytes = {size};\n")
    data = os.path.join(work, "data")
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
    figures = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[0] == "bench:" and parts[1] in ROADS and parts[4] == "1":
            figures[parts[1]] = float(parts[2]) / 1000.0
        if line.startswith("bench:") and line.endswith("differs"):
            sys.exit("the bytes read back differ: " + line)
    missing = [road for road in ROADS if road not in figures]
    if missing:
        sys.exit("the page did not finish (" + ", ".join(missing) + "); log:\n" + text[-2000:])
    return figures, os.path.join(data, "Documents", "bench.bin")


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    hollin_run = os.path.join(args.build, "app", "hollin-run")
    size = args.mb * 1024 * 1024
    samples = {road: [] for road in ROADS + ["cat", "dd"]}
    with tempfile.TemporaryDirectory() as work:
        for run in range(args.runs):
            figures, written = run_page(hollin_run, work, size)
            for road, value in figures.items():
                samples[road].append(value)
            copy = os.path.join(work, "copy.bin")
            samples["cat"].append(seconds(["sh", "-c", f'cat "{written}" > "{copy}"']))
            samples["dd"].append(seconds(["dd", f"if={copy}", "of=/dev/null", "bs=1M"]))
            os.remove(copy)
            print(f"  run {run + 1}/{args.runs} done", file=sys.stderr)
    mb = size / (1024 * 1024)
    rate = {road: mb / statistics.median(values) for road, values in samples.items()}
    print(f"file bench, {args.mb} MB, median of {args.runs} runs ({os.path.basename(args.build)} build)")
    print(f"  {'road':<20} {'MB/s':>10} {'ratio to baseline':>20}")
    for road in ROADS:
        baseline = "cat" if road.startswith("write") else "dd"
        print(f"  {road:<20} {rate[road]:>10.1f} {rate[road] / rate[baseline]:>14.3f} of {baseline}")
    print(f"  {'cat (copy)':<20} {rate['cat']:>10.1f}")
    print(f"  {'dd (read)':<20} {rate['dd']:>10.1f}")


if __name__ == "__main__":
    main()
