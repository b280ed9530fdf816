#!/usr/bin/env python3
"""Game API and static content benchmark, each figure beside its reference from the same run:

  configuration answer (~5 MB document)   wrk latency and throughput  vs  CPython json.dumps
  player info (2,000 items, 20 neighbours) wrk median and p99 latency
  1 MB and 20 MB assets, wrk 8 connections vs  nginx serving the same folder

  bench/api_bench.py [--server build/tarnholm-server] [--duration 5]

Builds its data set with generate_data.py (18 saves + 3 static neighbours, so every save has 20
neighbours) into bench/data/api when missing. Needs port 5050 (the server's) and 5051 (nginx).
"""
import argparse
import http.client
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from serving import port_taken, wait_for_answer

HERE = os.path.dirname(os.path.abspath(__file__))
PORT, NGINX_PORT = 5050, 5051
STATIC_HOST = os.environ.get("TARNHOLM_STATIC_HOST", "static.tarnholm.local")
API_HOST = os.environ.get("TARNHOLM_API_HOST", "api.tarnholm.local")
API = f"/{API_HOST}/appsfb/tarnholmdev/srvtarnholm/"
ASSETS = f"/{STATIC_HOST}/static/tarnholm/"
PLAYER = "bench-save-00"
ASSET_SIZES = {"1mb.bin": 1 << 20, "20mb.bin": 20 << 20}


def ensure_data():
    data = os.path.join(HERE, "data", "api")
    if not os.path.isdir(data):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_data.py"), data,
                        "--saves", "18", "--items-per-save", "2000"], check=True)
    return data


def prepare_work(data):
    work = tempfile.mkdtemp(prefix="tarnholm-api-bench-")
    for name in ("config", "villages", "stub", "saves"):
        shutil.copytree(os.path.join(data, name), os.path.join(work, name))
    bench_assets = os.path.join(work, "assets", "bench")
    os.makedirs(bench_assets)
    for name, size in ASSET_SIZES.items():
        with open(os.path.join(bench_assets, name), "wb") as f:
            f.write(os.urandom(size))
    return work


def start_server(server, work):
    while port_taken(PORT):  # a test run's server would answer in our place
        time.sleep(0.2)
    proc = subprocess.Popen([server], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_answer(PORT, proc)
    return proc


def start_nginx(work):
    conf_dir = os.path.join(work, "nginx")
    os.makedirs(conf_dir)
    conf = os.path.join(conf_dir, "nginx.conf")
    temp = lambda name: os.path.join(conf_dir, name)
    with open(conf, "w") as f:
        f.write(f"""
daemon off;
worker_processes 2;
pid {temp('nginx.pid')};
error_log {temp('error.log')};
{'user root;' if os.geteuid() == 0 else ''}
events {{ worker_connections 1024; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path {temp('body')};
  proxy_temp_path {temp('proxy')};
  server {{
    listen 127.0.0.1:{NGINX_PORT};
    location {ASSETS} {{ alias {os.path.join(work, 'assets')}/; }}
  }}
}}
""")
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", conf_dir], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_for_answer(NGINX_PORT, proc, ASSETS + "bench/1mb.bin")
    return proc


def stop(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


UNITS = {"us": 1e-6, "ms": 1e-3, "s": 1.0, "m": 60.0}


def seconds(text):
    number, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(number) * UNITS[unit]


def wrk(url, connections, duration, script=None):
    """Requests per second, transfer in MB/s, and the latency percentiles wrk reports."""
    threads = min(connections, 2)
    cmd = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{duration}s", "--latency", url]
    if script:
        cmd[1:1] = ["-s", script]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    transfer = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
    scale = {"B": 1 / 2**20, "KB": 1 / 1024, "MB": 1, "GB": 1024}[transfer.group(2)]
    latency = {p: seconds(v) for p, v in re.findall(r"^\s+(50|99)%\s+(\S+)$", out, re.M)}
    if re.search(r"Non-2xx|Socket errors", out):
        print(out)
        raise SystemExit("wrk saw errors")
    return rps, float(transfer.group(1)) * scale, latency


def python_dumps(data, runs=7):
    with open(os.path.join(data, "config", "game_config_20120826.json")) as f:
        config = json.load(f)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        json.dumps(config, sort_keys=True, separators=(",", ":"))
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def check_player_info():
    """The record answered really has the intended shape."""
    conn = http.client.HTTPConnection("127.0.0.1", PORT)
    body = f"USERID={PLAYER}&user_key=k&language=en&client_id=c"
    conn.request("POST", API + "get_player_info.php", body,
                 {"Content-Type": "application/x-www-form-urlencoded"})
    answer = json.loads(conn.getresponse().read())
    return len(answer["map"]["items"]), len(answer["neighbors"])


def bench_config(base, d, work):
    url = base + API + "get_game_config.php?USERID=x&user_key=k&language=en"
    _, _, one = wrk(url, 1, d)
    rps, mbs, _ = wrk(url, 8, d)
    # The same bytes as a file, for nginx: the cost of moving them over loopback alone.
    conn = http.client.HTTPConnection("127.0.0.1", PORT)
    conn.request("GET", url[len(base):])
    answer = conn.getresponse().read()
    with open(os.path.join(work, "assets", "bench", "config_answer.json"), "wb") as f:
        f.write(answer)
    return one, rps, mbs, len(answer)


def bench_transport_floor(base, d):
    _, _, one = wrk(base + ASSETS + "bench/config_answer.json", 1, d)
    return one


def bench_player_info(base, d, work):
    items, neighbours = check_player_info()
    script = os.path.join(work, "post.lua")
    with open(script, "w") as f:
        f.write('wrk.method = "POST"\n'
                f'wrk.body = "USERID={PLAYER}&user_key=k&language=en&client_id=c"\n'
                'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n')
    _, _, one = wrk(base + API + "get_player_info.php", 1, d, script)
    return items, neighbours, one


def bench_assets(base, d):
    return {name: wrk(base + ASSETS + "bench/" + name, 8, d) for name in ASSET_SIZES}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", default=os.path.join(HERE, "..", "build", "tarnholm-server"))
    ap.add_argument("--duration", type=int, default=5)
    ap.add_argument("--assets-only", action="store_true", help="only the asset comparison")
    args = ap.parse_args()
    data = ensure_data()
    work = prepare_work(data)
    d = args.duration
    try:
        server = start_server(os.path.abspath(args.server), work)
        try:
            base = f"http://127.0.0.1:{PORT}"
            if not args.assets_only:
                config = bench_config(base, d, work)
                info = bench_player_info(base, d, work)
            ours = bench_assets(base, d)
        finally:
            stop(server)
        nginx = start_nginx(work)
        try:
            theirs = bench_assets(f"http://127.0.0.1:{NGINX_PORT}", d)
            if not args.assets_only:
                floor = bench_transport_floor(f"http://127.0.0.1:{NGINX_PORT}", d)
        finally:
            stop(nginx)
        if not args.assets_only:
            dumps = python_dumps(data)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if not args.assets_only:
        (config_one, config_rps, config_mbs, answer_bytes), (items, neighbours, info_one) = config, info
        config_bytes = os.path.getsize(os.path.join(data, "config", "game_config_20120826.json"))
        print(f"data set: {data} (configuration file {config_bytes / 2**20:.1f} MiB)")
        print("configuration answer")
        print(f"  server, 1 connection:   median {config_one['50'] * 1e3:8.2f} ms   p99 {config_one['99'] * 1e3:8.2f} ms")
        print(f"  server, 8 connections:  {config_rps:8.1f} answers/s   {config_mbs:8.1f} MiB/s")
        print(f"  CPython json.dumps(sort_keys=True, compact): {dumps * 1e3:8.2f} ms per document")
        print(f"  ratio CPython dumps / server median latency: {dumps / config_one['50']:.1f}x (target >= 50x)")
        print(f"  nginx sending the same {answer_bytes / 2**20:.1f} MiB as a file, 1 connection: median "
              f"{floor['50'] * 1e3:.2f} ms (loopback transfer alone)")
        print(f"player info ({items} items on map 0, {neighbours} neighbours), 1 connection")
        print(f"  median {info_one['50'] * 1e3:.3f} ms   p99 {info_one['99'] * 1e3:.3f} ms (target median < 1 ms)")
    print("assets, 8 connections          server              nginx            ratio")
    for name in ASSET_SIZES:
        (r1, m1, _), (r2, m2, _) = ours[name], theirs[name]
        print(f"  {name:9s} {r1:9.1f}/s {m1:8.1f} MiB/s  {r2:9.1f}/s {m2:8.1f} MiB/s   {r1 / r2:5.2f}x"
              f" (target >= 0.8x)")


if __name__ == "__main__":
    main()
