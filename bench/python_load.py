#!/usr/bin/env python3
"""CPython's bare json load of the files a server start reads: the configuration, the village
template, the static neighbours and every save. Prints seconds for the loads and the process's
peak RSS in KiB, as `load_s=... peak_rss_kib=...`."""
import json
import os
import resource
import sys
import time

root = sys.argv[1]
start = time.perf_counter()
docs = []
with open(os.path.join(root, "config", "game_config_20120826.json"), encoding="utf-8") as f:
    docs.append(json.load(f))
villages = os.path.join(root, "villages")
for name in os.listdir(villages):
    if name.endswith(".json"):
        with open(os.path.join(villages, name)) as f:
            docs.append(json.load(f))
saves = os.path.join(root, "saves")
for name in os.listdir(saves):
    if name.endswith(".save.json"):
        with open(os.path.join(saves, name)) as f:
            docs.append(json.load(f))
elapsed = time.perf_counter() - start
print(f"load_s={elapsed:.4f} peak_rss_kib={resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}")
