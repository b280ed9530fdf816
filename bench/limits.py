#!/usr/bin/env python3
"""Every figure of the performance table in one run, each beside its floor:

  start-up      launch to first answer / CPython's bare json load of the same files
  start-up mod  the same with the modded set (3 patches of ~200 operations, 2 mods) / the same load
  batch 2k      100-command batch with its save (2,000 entries) / write+fsync+rename of that save
  peak RSS      the server's peak RSS after start-up / bytes of data on disk it reads; "peak RSS mod"
                the same with the modded set
  session RSS   peak RSS after a session (configuration served, player info, 30 batches, a static
                file) / the same bytes; "session mod" the same with the modded set
  batch 20k     the same batch on a 20,000-entry save / write+fsync+rename of that save
  growth        commands alone (batch minus the empty batch sent right after it, median of the
                pairs), 20,000 entries / 2,000 entries; "growth CPU" is the same in the server's
                CPU time (all its threads), which a busy machine disturbs far less

  bench/limits.py [--server build/tarnholm-server ...] [--rounds 3] [--requests 40] [--runs 5]

Give --server twice (say main's build, then yours) to measure both back to back in every round,
so that both see the same load on a shared machine; each figure is the median over the rounds of
each round's median. The data comes from generate_data.py: the large set (bench/data/large), the
same set modded (bench/data/large_modded) and one save each of 2,000 and 20,000 entries. Every
server must answer the modded configuration with the same bytes, or the run stops. Needs port 5050 (takes the lock the tests use) and
puts its working folders beside the data, on the disk the saves would live on.
"""
import argparse
import fcntl
import http.client
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from command_batch import API, PID, batch_body, commands, write_floor
from serving import wait_for_answer
from startup import copy_tree, ensure_data, peak_rss_kib, run_python, run_server

HERE = os.path.dirname(os.path.abspath(__file__))
GOALS = {"start-up": 0.25, "start-up mod": 0.25, "batch 2k": 2.0, "peak RSS": 2.0,
         "peak RSS mod": 2.0, "session RSS": 2.0, "session mod": 2.0, "batch 20k": 2.0,
         "growth": 2.0, "growth CPU": 2.0}
API_BASE = API.rsplit("/", 1)[0] + "/"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def ensure_batch_data(entries):
    data = os.path.join(HERE, "data", f"batch_{entries}")
    if not os.path.isdir(data):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_data.py"), data, "--saves", "1",
                        "--items-per-save", str(entries), "--neighbours", "1"], check=True)
    return data


def bytes_read_at_start(data):
    """What a start reads: the configuration, the villages folder's JSON files and the saves."""
    total = os.path.getsize(os.path.join(data, "config", "game_config_20120826.json"))
    for folder, suffix in (("villages", ".json"), ("saves", ".save.json")):
        path = os.path.join(data, folder)
        total += sum(os.path.getsize(os.path.join(path, n)) for n in os.listdir(path) if n.endswith(suffix))
    return total


def cpu_seconds(pid):
    """CPU time that all threads of a process have run so far, to the nanosecond: far steadier
    than wall time on a busy machine, since waiting for the disk or for a core does not count."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:  # a thread that ended meanwhile
            pass
    return total / 1e9


def batch_figures(server, data, requests, scratch):
    """Median request times of the 100-command batch and of an empty batch, and the median floor
    (write+fsync+rename of the save's bytes). One server, the two batches alternating, each
    followed by a floor write, so that all three see the same load; the full batch leaves the
    village as it found it, so the empty one sees the same save."""
    work = tempfile.mkdtemp(prefix="batch-", dir=scratch)
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    bodies = {"full": batch_body(commands(100)), "empty": batch_body([])}
    samples = {"full": [], "empty": [], "floor": [], "floor+dir": [], "commands": [],
               "full cpu": [], "empty cpu": [], "commands cpu": []}
    try:
        for folder in ("config", "villages", "stub", "saves"):
            shutil.copytree(os.path.join(data, folder), os.path.join(work, folder))
        save_path = os.path.join(work, "saves", PID + ".save.json")
        floor_dir = os.path.join(work, "floor")
        os.makedirs(floor_dir)
        log = open(os.path.join(work, "console.txt"), "wb")
        proc = subprocess.Popen([server], cwd=work, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for_answer(5050, proc)
            for i in range(requests + 3):  # the first three rounds warm up
                for name, body in bodies.items():
                    conn = http.client.HTTPConnection("127.0.0.1", 5050, timeout=30)
                    cpu_start = cpu_seconds(proc.pid)
                    start = time.perf_counter()
                    conn.request("POST", API, body=body, headers=headers)
                    res = conn.getresponse()
                    answer = res.read()
                    elapsed = time.perf_counter() - start
                    cpu = cpu_seconds(proc.pid) - cpu_start
                    conn.close()
                    if res.status != 200:
                        raise SystemExit(f"batch answered {res.status}: {answer[:200]!r}")
                    with open(save_path, "rb") as f:
                        content = f.read()
                    floor = write_floor(content, floor_dir, False)
                    floor_and_folder = write_floor(content, floor_dir, True)
                    if i >= 3:
                        samples[name].append(elapsed)
                        samples[name + " cpu"].append(cpu)
                        samples["floor"].append(floor)
                        samples["floor+dir"].append(floor_and_folder)
                if i >= 3:  # paired, so that a slow spell of the machine cancels out
                    samples["commands"].append(samples["full"][-1] - samples["empty"][-1])
                    samples["commands cpu"].append(samples["full cpu"][-1] - samples["empty cpu"][-1])
        finally:
            proc.terminate()
            proc.wait(5)
            log.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return {name: statistics.median(values) for name, values in samples.items()}


def request(method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", 5050, timeout=60)
    conn.request(method, path, body=body, headers=headers or {})
    res = conn.getresponse()
    answer = res.read()
    conn.close()
    if res.status != 200:
        raise SystemExit(f"{path} answered {res.status}: {answer[:200]!r}")
    return answer


def session(server, data, scratch):
    """A player's session on a fresh start: the configuration, the player's info, 30 batches and
    a static file. Returns the peak RSS in KiB and the configuration answer."""
    work = tempfile.mkdtemp(prefix="session-", dir=scratch)
    try:
        copy_tree(data, work)
        proc = subprocess.Popen([server], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_answer(5050, proc)
            config = request("GET", API_BASE + "get_game_config.php?USERID=" + PID + "&user_key=k&language=en")
            request("POST", API_BASE + "get_player_info.php",
                    f"USERID={PID}&user_key=k&language=en&client_id=c", FORM)
            body = batch_body(commands(100))
            for _ in range(30):
                request("POST", API, body, FORM)
            request("GET", "/crossdomain.xml")
            return peak_rss_kib(proc.pid), config
        finally:
            proc.terminate()
            proc.wait(5)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(server, large, modded, small, big, args, scratch):
    starts, modded_starts, pythons = [], [], []
    for _ in range(args.runs):  # alternating, so that both see the same load
        starts.append(run_server(server, large))
        modded_starts.append(run_server(server, modded))
        pythons.append(run_python(large))
    session_kib, _ = session(server, large, scratch)
    modded_session_kib, modded_config = session(server, modded, scratch)
    b2 = batch_figures(server, small, args.requests, scratch)
    b20 = batch_figures(server, big, args.requests, scratch)
    start_s = statistics.median(t for t, _ in starts)
    modded_s = statistics.median(t for t, _ in modded_starts)
    rss_kib = statistics.median(r for _, r in starts)
    modded_rss_kib = statistics.median(r for _, r in modded_starts)
    python_s = statistics.median(l for l, _, _ in pythons)
    on_disk = bytes_read_at_start(large)
    floor2, floor20 = b2["floor"], b20["floor"]
    commands2, commands20 = b2["commands"], b20["commands"]
    ms = lambda s: f"{s * 1000:.1f} ms"
    mib = lambda kib: f"{kib / 1024:.1f} MiB vs {on_disk / 2**20:.1f} MiB"
    return modded_config, {
        "start-up": (start_s / python_s, f"{ms(start_s)} vs {ms(python_s)}"),
        "start-up mod": (modded_s / python_s, f"{ms(modded_s)} vs {ms(python_s)}"),
        "session RSS": (session_kib * 1024 / on_disk, mib(session_kib)),
        "session mod": (modded_session_kib * 1024 / on_disk, mib(modded_session_kib)),
        "batch 2k": (b2["full"] / floor2, f"{ms(b2['full'])} vs {ms(floor2)} (with the folder's fsync "
                     f"as the store does {ms(b2['floor+dir'])}; empty batch {ms(b2['empty'])}; server CPU "
                     f"{ms(b2['full cpu'])})"),
        "peak RSS": (rss_kib * 1024 / on_disk, mib(rss_kib)),
        "peak RSS mod": (modded_rss_kib * 1024 / on_disk, mib(modded_rss_kib)),
        "batch 20k": (b20["full"] / floor20, f"{ms(b20['full'])} vs {ms(floor20)} (with the folder's fsync "
                      f"{ms(b20['floor+dir'])}; empty batch {ms(b20['empty'])}; server CPU {ms(b20['full cpu'])})"),
        "growth": (commands20 / commands2 if commands2 > 0 else float("inf"),
                   f"{ms(commands20)} vs {ms(commands2)}"),
        "growth CPU": (b20["commands cpu"] / b2["commands cpu"] if b2["commands cpu"] > 0 else float("inf"),
                       f"{ms(b20['commands cpu'])} vs {ms(b2['commands cpu'])} of server CPU time"),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", action="append")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--requests", type=int, default=40)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    servers = [os.path.abspath(s) for s in (args.server or [os.path.join(HERE, "..", "build", "tarnholm-server")])]
    large, modded = ensure_data(), ensure_data(modded=True)
    small, big = ensure_batch_data(2000), ensure_batch_data(20000)
    scratch = os.path.join(HERE, "data", "work")
    os.makedirs(scratch, exist_ok=True)
    lock = open("/tmp/tarnholm-5050.lock", "a+")
    fcntl.flock(lock, fcntl.LOCK_EX)
    rounds = {s: [] for s in servers}
    loads = []
    try:
        for r in range(args.rounds):
            configs = set()
            for s in servers:
                config, figures = measure(s, large, modded, small, big, args, scratch)
                configs.add(config)
                rounds[s].append(figures)
                print(f"round {r + 1}: {s} done", file=sys.stderr)
            if len(configs) != 1:
                raise SystemExit("the servers answer the modded configuration differently")
            loads.append(os.getloadavg()[0])
    finally:
        lock.close()
    print(f"medians of {args.rounds} rounds ({args.runs} starts, {args.requests} requests per batch figure); "
          f"machine load (1 min average) after each round: {', '.join(f'{x:.2f}' for x in loads)} "
          f"on {os.cpu_count()} cores")
    for s in servers:
        print(f"\n{s}")
        print(f"  {'figure':<12} {'ratio':>7} {'goal':>7}  detail (median round)")
        for figure, goal in GOALS.items():
            ratios = [m[figure][0] for m in rounds[s]]
            ratio = statistics.median(ratios)
            detail = min(rounds[s], key=lambda m: abs(m[figure][0] - ratio))[figure][1]
            met = "met" if ratio <= goal else "NOT met"
            print(f"  {figure:<12} {ratio:7.2f} {'<= ' + str(goal):>7}  {met:<8} {detail}   "
                  f"(rounds: {', '.join(f'{x:.2f}' for x in ratios)})")


if __name__ == "__main__":
    main()
