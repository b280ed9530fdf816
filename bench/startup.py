#!/usr/bin/env python3
"""Start-up benchmark: the server's time from launch to its first answered request and its peak
RSS, against CPython's bare json load of the same files, in one run, side by side.

  bench/startup.py [--server build/tarnholm-server] [--runs 5]

Builds the large data set with generate_data.py when bench/data/large is missing. Needs port 5050.
"""
import argparse
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from serving import port_taken, wait_for_answer

HERE = os.path.dirname(os.path.abspath(__file__))


def ensure_data(modded=False):
    """The large set; `modded`: the same set with its patch folder and mods (generate_data.py)."""
    data = os.path.join(HERE, "data", "large_modded" if modded else "large")
    if not os.path.isdir(data):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_data.py"), data]
                       + (["--modded"] if modded else []), check=True)
    return data


def copy_tree(data, work):
    """The folders a server reads, into its working folder."""
    for name in ("config", "villages", "stub", "saves", "mods"):
        if os.path.isdir(os.path.join(data, name)):
            shutil.copytree(os.path.join(data, name), os.path.join(work, name))


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def run_server(server, data):
    while port_taken(5050):  # another server (a test run) would answer in our place
        time.sleep(0.2)
    work = tempfile.mkdtemp(prefix="tarnholm-bench-")
    try:
        copy_tree(data, work)
        start = time.perf_counter()
        proc = subprocess.Popen([server], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_answer(5050, proc, timeout=30)
            elapsed = time.perf_counter() - start
            rss = peak_rss_kib(proc.pid)
        finally:
            proc.terminate()
            proc.wait(5)
        return elapsed, rss
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_python(data):
    start = time.perf_counter()
    out = subprocess.run([sys.executable, os.path.join(HERE, "python_load.py"), data],
                         check=True, capture_output=True, text=True).stdout
    wall = time.perf_counter() - start
    fields = dict(kv.split("=") for kv in out.split())
    return float(fields["load_s"]), wall, int(fields["peak_rss_kib"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(HERE, "..", "build", "tarnholm-server"))
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    data = ensure_data()
    server = [run_server(os.path.abspath(args.server), data) for _ in range(args.runs)]
    python = [run_python(data) for _ in range(args.runs)]
    s_time = statistics.median(t for t, _ in server)
    s_rss = statistics.median(r for _, r in server)
    p_load = statistics.median(l for l, _, _ in python)
    p_wall = statistics.median(w for _, w, _ in python)
    p_rss = statistics.median(r for _, _, r in python)
    print(f"data set: {data}")
    print(f"server  start-up to first answer: {s_time * 1000:8.1f} ms   peak RSS {s_rss / 1024:7.1f} MiB")
    print(f"CPython bare json load:           {p_load * 1000:8.1f} ms   peak RSS {p_rss / 1024:7.1f} MiB"
          f"   (whole process {p_wall * 1000:.1f} ms)")
    print(f"ratio time {s_time / p_load:.3f} (target <= 0.25)   ratio RSS {s_rss / p_rss:.3f} (target <= 0.5)")


if __name__ == "__main__":
    main()
