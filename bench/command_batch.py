#!/usr/bin/env python3
"""Command batch benchmark: a batch of 100 mixed map item commands posted over HTTP to the real
server, against a save of about 2,000 item entries, including the save write. Prints the median
and p99 latency of the whole request, beside two reference figures from the same run:

  floor    writing the same save's bytes to a temporary file, fsync, rename (what any crash-safe
           save costs on this disk), alternating with the requests so both see the same load
  CPython  json.dumps(village, indent=4) of the same village, for context

  bench/command_batch.py [--server build/tarnholm-server] [--requests 60] [--console terminal]
                         [--commands 100]

--console terminal puts the server's output on a pseudo-terminal that a process reads as a
terminal window would, instead of a file: the batch's time there must stay within 1.2x of the
file's. Each command prints a console line, so a long batch (--commands 60000, with --requests 5)
shows the console's cost best.

Builds its data with generate_data.py (one save) into bench/data/command_batch when missing.
Takes the port 5050 lock that the real-binary tests use, so it never races them.
"""
import argparse
import fcntl
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

from serving import wait_for_answer

HERE = os.path.dirname(os.path.abspath(__file__))
API = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/command.php"
PID = "bench-save-00"


def ensure_data():
    data = os.path.join(HERE, "data", "command_batch")
    if not os.path.isdir(data):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_data.py"), data,
                        "--saves", "1", "--items-per-save", "2000", "--neighbours", "1"], check=True)
    return data


def one_cycle(k):
    """Ten commands that leave the village as they found it (entries come and go at free spots
    far from the generated ones), so every request does the same work."""
    b, u, g = 1000 + 3 * k, 1001 + 3 * k, 1002 + 3 * k
    building, unit = 100 + k, 200 + k
    return [
        {"cmd": "buy", "args": [building, b, b, 0, 0, 0, 1, "b"]},
        {"cmd": "buy", "args": [unit, u, u, 0, 0, 0, 1, "u"]},
        {"cmd": "push_unit", "args": [u, u, unit, b, b, 0]},
        {"cmd": "pop_unit", "args": [b, b, 0, unit, u, u + 500, 0]},
        {"cmd": "move", "args": [u, u + 500, unit, u, u, 0, 0, "m"]},
        {"cmd": "collect_new", "args": [b, b, 0, building, 0, 1, 0]},
        {"cmd": "place_gift", "args": [1, g, g, 0, 0]},
        {"cmd": "store_item", "args": [g, g, 0, 1]},
        {"cmd": "sell", "args": [u, u, unit, 0, 0, "BLDZE"]},
        {"cmd": "sell", "args": [b, b, building, 0, 0, "BLDZE"]},
    ]


def commands(count):
    """`count` commands (a multiple of ten): cycles at spots of their own, the first thousand
    spots taken again in turn by a longer batch (each cycle leaves its spots free)."""
    return [c for k in range(count // 10) for c in one_cycle(k % 1000)]


def batch_body(commands):
    batch = {"ts": 1, "first_number": 1, "accessToken": "bench", "tries": 0, "publishActions": 0,
             "commands": commands}
    data = "h" * 64 + ";" + json.dumps(batch)
    return urllib.parse.urlencode({"USERID": PID, "user_key": "k", "language": "en",
                                   "client_id": "1", "data": data})


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def write_floor(content, folder, sync_folder):
    """One crash-safe write of `content` as the floor figure: temporary, fsync, rename (and, for
    the second figure, an fsync of the folder as the store does to make the rename durable)."""
    start = time.perf_counter()
    temporary = os.path.join(folder, ".floor.tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, content)
    os.fsync(fd)
    os.close(fd)
    os.rename(temporary, os.path.join(folder, "floor.bench"))
    if sync_folder:
        dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(dir_fd)
        os.close(dir_fd)
    return time.perf_counter() - start


def terminal_output():
    """A pseudo-terminal's server side, read by a process of its own as a terminal window would
    (a thread here would take the interpreter's lock from the timed client)."""
    import pty
    master, slave = pty.openpty()
    subprocess.Popen(["cat"], stdin=master, stdout=subprocess.DEVNULL)
    os.close(master)
    return os.fdopen(slave, "wb")


def time_requests_and_floor(server, work, save_path, requests, body, console="file"):
    """Requests and floor writes alternate, so both see the same load on a shared machine."""
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    folder = os.path.join(work, "floor")
    os.makedirs(folder)
    if console == "terminal":
        log = terminal_output()
    else:
        log = open(os.path.join(work, "console.txt"), "wb")
    proc = subprocess.Popen([server], cwd=work, stdout=log, stderr=subprocess.STDOUT)
    samples = {"request": [], "floor": [], "floor_dir": []}
    try:
        wait_for_answer(5050, proc)
        conn = http.client.HTTPConnection("127.0.0.1", 5050, timeout=30)
        for i in range(requests + 3):  # the first three warm up
            start = time.perf_counter()
            conn.request("POST", API, body=body, headers=headers)
            res = conn.getresponse()
            answer = res.read()
            elapsed = time.perf_counter() - start
            if res.status != 200:
                raise SystemExit(f"batch answered {res.status}: {answer[:200]!r}")
            if res.getheader("Connection", "").lower() == "close":
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", 5050, timeout=30)
            with open(save_path, "rb") as f:
                content = f.read()
            floor = write_floor(content, folder, False)
            floor_dir = write_floor(content, folder, True)
            if i >= 3:
                samples["request"].append(elapsed)
                samples["floor"].append(floor)
                samples["floor_dir"].append(floor_dir)
        conn.close()
        return samples, len(content)
    finally:
        proc.terminate()
        proc.wait(5)
        log.close()


def time_python_dumps(save_path, runs):
    with open(save_path) as f:
        village = json.load(f)
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        json.dumps(village, indent=4)
        samples.append(time.perf_counter() - start)
    return samples


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(HERE, "..", "build", "tarnholm-server"))
    ap.add_argument("--requests", type=int, default=60)
    ap.add_argument("--console", choices=["file", "terminal"], default="file")
    ap.add_argument("--commands", type=int, default=100, help="commands per batch, a multiple of 10")
    args = ap.parse_args()
    data = ensure_data()
    lock = open("/tmp/tarnholm-5050.lock", "a+")
    fcntl.flock(lock, fcntl.LOCK_EX)
    work = tempfile.mkdtemp(prefix="tarnholm-bench-batch-")
    try:
        for name in ("config", "villages", "stub", "saves"):
            shutil.copytree(os.path.join(data, name), os.path.join(work, name))
        save_path = os.path.join(work, "saves", PID + ".save.json")
        samples, size = time_requests_and_floor(os.path.abspath(args.server), work, save_path,
                                                args.requests, batch_body(commands(args.commands)),
                                                args.console)
        dumps = time_python_dumps(save_path, args.requests)
        with open(save_path) as f:
            entries = len(json.load(f)["maps"][0]["items"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
        lock.close()

    ms = lambda s: s * 1000
    requests, floor, floor_dir = samples["request"], samples["floor"], samples["floor_dir"]
    req_median = statistics.median(requests)
    floor_median = statistics.median(floor)
    print(f"save: {entries} item entries on map 0, {size / 1024:.0f} KiB on disk; "
          f"batch of {args.commands} commands, {len(requests)} requests, console to a {args.console}")
    print(f"whole request (HTTP, the commands, save write):  median {ms(req_median):7.2f} ms   "
          f"p99 {ms(percentile(requests, 99)):7.2f} ms")
    print(f"floor (write same bytes, fsync, rename):         median {ms(floor_median):7.2f} ms   "
          f"p99 {ms(percentile(floor, 99)):7.2f} ms")
    print(f"floor + fsync of the folder (as the store does): median {ms(statistics.median(floor_dir)):7.2f} ms")
    print(f"CPython json.dumps(village, indent=4):           median {ms(statistics.median(dumps)):7.2f} ms")
    print(f"ratio request/floor {req_median / floor_median:.2f} (target <= 3)")


if __name__ == "__main__":
    main()
