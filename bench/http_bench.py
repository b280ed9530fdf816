#!/usr/bin/env python3
"""The HTTP layer, two builds side by side in one run ("before" and "after"), each pair measured
back to back so that load from elsewhere on the machine hits both alike:

  static 1 MB and 20 MB files, wrk 8 connections     before | after | nginx (sendfile on)
  request latency with 0, 100 and 500 idle connections held open
  configuration answer, player info (wrk 1 connection) and a 100-command batch

  bench/http_bench.py --before main-build/tarnholm-server --after build/tarnholm-server [--duration 3]

Uses the data set of api_bench.py (bench/data/api). Needs ports 5050 and 5051, wrk and nginx
(./scripts/setup --bench).
"""
import argparse
import http.client
import os
import resource
import shutil
import socket
import statistics
import time
import urllib.parse

import api_bench as ab

IDLE_COUNTS = (0, 100, 500)
LATENCY_SAMPLES = 200
STALL_CAP = 10.0  # seconds: a request that waits longer is reported as stalled


def raise_fd_limit(wanted=4096):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def idle_latency(idle):
    """Latencies of GET /crossdomain.xml on a fresh connection each, with `idle` connections held
    open (half of them with a request head begun)."""
    held = []
    for i in range(idle):
        s = socket.create_connection(("127.0.0.1", ab.PORT))
        if i % 2:
            s.sendall(b"GET /crossdomain.xml HTTP/1.1\r\nHo")
        held.append(s)
    time.sleep(0.3)
    samples = []
    try:
        for _ in range(LATENCY_SAMPLES):
            start = time.perf_counter()
            try:
                conn = http.client.HTTPConnection("127.0.0.1", ab.PORT, timeout=STALL_CAP)
                conn.request("GET", "/crossdomain.xml")
                conn.getresponse().read()
                conn.close()
            except (OSError, http.client.HTTPException):
                samples.append(None)
                break
            samples.append(time.perf_counter() - start)
            if samples[-1] > 1.0:  # a stalled server: one figure says enough
                break
    finally:
        for s in held:
            s.close()
    return samples


def batch_script(work):
    commands = ",".join('{"cmd":"name_map","args":[0,"Bench"]}' for _ in range(100))
    data = "h" * 64 + ';{"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":[' + commands + "]}"
    body = urllib.parse.urlencode({"USERID": ab.PLAYER, "user_key": "k", "language": "en", "client_id": "c", "data": data})
    script = os.path.join(work, "batch.lua")
    with open(script, "w") as f:
        f.write('wrk.method = "POST"\n'
                f'wrk.body = "{body}"\n'
                'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n')
    return script


def with_server(binary, work, measure):
    proc = ab.start_server(binary, work)
    try:
        return measure(f"http://127.0.0.1:{ab.PORT}")
    finally:
        ab.stop(proc)


def api_figures(base, d, work):
    url = base + ab.API + "get_game_config.php?USERID=x&user_key=k&language=en"
    _, _, config_one = ab.wrk(url, 1, d)
    config_rps, _, _ = ab.wrk(url, 8, d)
    _, _, info_one = ab.bench_player_info(base, d, work)
    batch_rps, _, batch_one = ab.wrk(base + ab.API + "command.php", 1, d, batch_script(work))
    return {"config 1 conn median ms": config_one["50"] * 1e3, "config 1 conn p99 ms": config_one["99"] * 1e3,
            "config 8 conn answers/s": config_rps,
            "player info median ms": info_one["50"] * 1e3, "player info p99 ms": info_one["99"] * 1e3,
            "100-command batch median ms": batch_one["50"] * 1e3, "100-command batch p99 ms": batch_one["99"] * 1e3}


def describe(samples):
    if not samples or samples[-1] is None:
        return f"stalled (> {STALL_CAP:.0f} s)"
    if len(samples) < LATENCY_SAMPLES:
        return f"{samples[-1]:.2f} s (stalled)"
    ordered = sorted(samples)
    return (f"median {statistics.median(ordered) * 1e3:6.2f} ms  p99 {ordered[int(len(ordered) * 0.99) - 1] * 1e3:6.2f} ms"
            f"  max {ordered[-1] * 1e3:6.2f} ms")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before", required=True)
    ap.add_argument("--after", required=True)
    ap.add_argument("--duration", type=int, default=3)
    args = ap.parse_args()
    raise_fd_limit()
    builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    data = ab.ensure_data()
    work = ab.prepare_work(data)
    d = args.duration
    try:
        # Static files: before, after and nginx back to back for each file.
        static = {}
        for name in ab.ASSET_SIZES:
            url = ab.ASSETS + "bench/" + name
            for label, binary in builds.items():
                static[(name, label)] = with_server(binary, work, lambda base: ab.wrk(base + url, 8, d))
            nginx = ab.start_nginx(work)
            try:
                static[(name, "nginx")] = ab.wrk(f"http://127.0.0.1:{ab.NGINX_PORT}" + url, 8, d)
            finally:
                ab.stop(nginx)
                shutil.rmtree(os.path.join(work, "nginx"), ignore_errors=True)
        idle = {}
        for count in IDLE_COUNTS:
            for label, binary in builds.items():
                idle[(count, label)] = with_server(binary, work, lambda base: idle_latency(count))
        api = {label: with_server(binary, work, lambda base: api_figures(base, d, work)) for label, binary in builds.items()}
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("static files, wrk 8 connections        before            after            nginx   after/nginx")
    for name in ab.ASSET_SIZES:
        row = [static[(name, k)][1] for k in ("before", "after", "nginx")]
        print(f"  {name:9s}            " + "".join(f"{v:9.1f} MiB/s  " for v in row) + f"  {row[1] / row[2]:5.2f}x")
    print("latency of a request on a new connection, with idle connections held open")
    for count in IDLE_COUNTS:
        for label in builds:
            print(f"  {count:3d} idle  {label:6s}  {describe(idle[(count, label)])}")
    print("game API, back to back                      before      after")
    for key in api["before"]:
        print(f"  {key:36s} {api['before'][key]:10.2f} {api['after'][key]:10.2f}")


if __name__ == "__main__":
    main()
