#!/usr/bin/env python3
"""Writes a large, realistic data set for the benchmarks into a resource tree:

  <out>/config/game_config_20120826.json   about 5 MB: 6,000 items of ~40 members,
                                            1,500 missions, 120 levels
  <out>/config/patch/                      empty
  <out>/villages/initial.json              a village template
  <out>/villages/neighbour_*.json          static neighbours
  <out>/villages/quests/100000002.json     one quest map
  <out>/stub/crossdomain.xml
  <out>/saves/*.save.json                  20 saves of about 2,000 item entries each

With --modded, also what a player who mods the game has: three patch files in config/patch
(about 200 operations in all: prices changed, items added, a few re-added with an id already
used, members removed, copied and moved) and two mods listed in mods/mods.txt.

Deterministic (fixed seed), so figures from two runs compare. Usage:
  generate_data.py OUT_DIR [--saves N] [--items-per-save N] [--modded]
"""
import argparse
import json
import os
import random

COST_TYPES = ["w", "g", "c", "s", "f"]
SUBCATS = [111, 121, 122, 123, 124, 125, 126, 127, 131, 132, 133, 134, 135, 211, 221, 311, 321,
           331, 341, 411, 511, 71, 72, 73, 74, 75, 78, 79, 80, 81, 1211, 1411]


def make_item(rng, item_id):
    item = {
        "id": item_id,
        "name": f"Item {item_id}",
        "subcat_functional": rng.choice(SUBCATS),
        "type": rng.choice(["b", "u"]),
        "xp": rng.randint(0, 500),
        "cost": rng.randint(0, 100000),
        "cost_type": rng.choice(COST_TYPES),
        "collect": rng.randint(0, 5000),
        "collect_type": rng.choice(COST_TYPES),
        "collect_xp": rng.randint(0, 50),
        "width": rng.randint(1, 4),
        "height": rng.randint(1, 4),
        "level": rng.randint(1, 80),
        "faction": rng.choice(["h", "t", "n"]),
        "buildable": rng.choice([True, False]),
        "health": rng.randint(10, 9000),
        "attack": rng.randint(0, 900),
        "defense": rng.randint(0, 900),
        "speed": round(rng.uniform(0.5, 4.0), 2),
        "range": rng.randint(0, 12),
        "build_time": rng.randint(0, 86400),
        "collect_time": rng.randint(0, 86400),
        "population": rng.randint(0, 20),
        "max_units": rng.randint(0, 12),
        "upgrades_to": rng.randint(0, 6000),
        "description": f"A plain description of item {item_id} for the client's shop window.",
        "img_name": f"item_{item_id}.png",
        "swf": f"items_{item_id % 40}.swf",
        "sound": f"item_{item_id % 17}.mp3",
        "unlock_level": rng.randint(0, 120),
        "store_category": rng.randint(0, 12),
        "is_new": rng.choice([0, 1]),
        "is_limited": rng.choice([0, 1]),
        "sell_price": rng.randint(0, 5000),
        "projectile": rng.randint(0, 140),
        "aoe": round(rng.uniform(0, 3), 3),
        "tags": [rng.randint(1, 99) for _ in range(3)],
        "stats": {"hp_regen": rng.randint(0, 9), "armor": rng.randint(0, 9)},
        "order": rng.randint(0, 10000),
        "visible": True,
    }
    return item


def make_config(rng):
    items = [make_item(rng, i) for i in range(1, 6001)]
    missions = [{"id": i, "title": f"Mission {i}", "reward": rng.randint(0, 5000),
                 "description": f"Do the thing number {i}.", "kind": rng.randint(0, 70),
                 "target": rng.randint(1, 50), "icon": f"mission_{i % 30}.png"}
                for i in range(1, 1501)]
    levels, xp = [], 0
    for i in range(120):
        levels.append({"exp_required": xp, "reward_cash": i % 5})
        xp += 100 + i * 75
    return {
        "version": "bench",
        "items": items,
        "missions": missions,
        "levels": levels,
        "expansion_prices": [{"coins": 1000 * (i + 1), "cash": 5 + i} for i in range(40)],
        "globals": {"GRAVEYARD_POTIONS": {"amount": 3, "price": {"c": 5}}, "MAX_LEVEL": 120},
    }


def make_map(rng, n_items, now):
    items = []
    for _ in range(n_items):
        item_id = rng.randint(1, 6000)
        entry = [item_id, rng.randint(0, 160), rng.randint(0, 160), rng.randint(0, 3), now - rng.randint(0, 10**6), 0]
        if rng.random() < 0.05:
            entry.append([rng.randint(1, 6000) for _ in range(rng.randint(0, 4))])
        items.append(entry)
    return {"items": items, "coins": 50000, "wood": 4000, "stone": 3000, "food": 2000, "xp": 12345,
            "level": 20, "expansions": [1, 2, 3], "timestamp": now, "universAttackWin": [],
            "questTimes": [], "lastQuestTimes": []}


def make_village(rng, pid, n_items, maps=2):
    now = 1765800000
    village = {
        "version": "0.04a",
        "playerInfo": {"pid": pid, "map_names": [f"Town of {pid[:6]}", "Second"][:maps] + ["Third"] * (maps - 2),
                       "default_map": 0, "pic": "", "cash": 500, "completed_tutorial": 1},
        "maps": [make_map(rng, n_items if i == 0 else 20, now) for i in range(maps)],
        "privateState": {"gifts": [0, 2, 0, 1], "completedMissions": [], "rewardedMissions": [],
                         "unlockedQuestIndex": 0, "strategy": 8, "arrayAnimals": {}, "potion": 0,
                         "bonusNextId": 0, "timestampLastBonus": -1, "dragonNestActive": 0,
                         "stepNumber": 0, "dragonNumber": 0, "timeStampTakeCare": -1,
                         "monsterNestActive": 0, "stepMonsterNumber": 0, "monsterNumber": 0,
                         "timeStampTakeCareMonster": -1, "riderNumber": 0, "riderStepNumber": 0,
                         "riderTimeStamp": -1, "dartsRandomSeed": 1234, "survivalVidaTimeStamp": [],
                         "survivalVidasExtra": 0,
                         "survivalMaps": {k: {"ts": 0, "tp": 0} for k in ("100000035", "100000036", "100000037")}},
    }
    return village


def write_json(path, doc, indent=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=indent)


def patch_operations(rng, config, count, kind):
    """`count` operations of one patch, all of which apply in order to `config` as patched so far."""
    items = config["items"]
    ops = []
    while len(ops) < count:
        n = rng.randrange(len(items))
        if kind == "prices":
            ops.append({"op": "replace", "path": f"/items/{n}/cost", "value": rng.randint(0, 9000)})
            if rng.random() < 0.2:
                ops.append({"op": "test", "path": f"/items/{n}/cost_type", "value": items[n]["cost_type"]})
        elif kind == "content":
            new_id = rng.choice([rng.randint(1, 6000), 7000 + len(ops)])  # some replace an item
            ops.append({"op": "add", "path": "/items/-", "value": make_item(rng, new_id)})
            ops.append({"op": "add", "path": f"/items/{n}/stats/shield", "value": rng.randint(0, 9)})
            if "sound" in items[n]:
                ops.append({"op": "remove", "path": f"/items/{n}/sound"})
                del items[n]["sound"]
        else:  # balance: missions, levels and globals
            m = rng.randrange(1500)
            ops.append({"op": "replace", "path": f"/missions/{m}/reward", "value": rng.randint(0, 9999)})
            ops.append({"op": "copy", "from": f"/items/{n}/tags", "path": f"/items/{n}/old_tags"})
            ops.append({"op": "move", "from": f"/items/{n}/old_tags", "path": f"/items/{n}/tags_before"})
            ops.append({"op": "add", "path": f"/globals/BALANCE_{len(ops)}", "value": {"factor": 1.25}})
    return ops[:count] if kind != "content" else ops


def write_mods(out, config):
    rng = random.Random(20261216)
    patches = {"01_prices": ("prices", 90), "02_content": ("content", 45), "03_balance": ("balance", 60)}
    for name, (kind, count) in patches.items():
        write_json(f"{out}/config/patch/{name}.json", patch_operations(rng, config, count, kind), indent=2)
    mods = {"cheap_towers": ("prices", 12), "more_units": ("content", 6)}
    for name, (kind, count) in mods.items():
        write_json(f"{out}/mods/{name}.json", patch_operations(rng, config, count, kind), indent=2)
    with open(f"{out}/mods/mods.txt", "w") as f:
        f.write("# mods from the forum\n" + "".join(f"{name}\n" for name in mods))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--saves", type=int, default=20)
    ap.add_argument("--items-per-save", type=int, default=2000)
    ap.add_argument("--neighbours", type=int, default=3)
    ap.add_argument("--modded", action="store_true")
    args = ap.parse_args()
    rng = random.Random(20261215)
    out = args.out
    config = make_config(rng)
    write_json(f"{out}/config/game_config_20120826.json", config)
    os.makedirs(f"{out}/config/patch", exist_ok=True)
    os.makedirs(f"{out}/stub", exist_ok=True)
    with open(f"{out}/stub/crossdomain.xml", "w") as f:
        f.write('<?xml version="1.0"?>\n<cross-domain-policy><allow-access-from domain="*"/></cross-domain-policy>\n')
    template = make_village(rng, "template", 30)
    write_json(f"{out}/villages/initial.json", template, indent=4)
    for i in range(args.neighbours):
        write_json(f"{out}/villages/neighbour_{i}.json", make_village(rng, f"90000000{i}", 500, maps=3), indent=4)
    write_json(f"{out}/villages/quests/100000002.json", make_village(rng, "100000002", 300))
    for i in range(args.saves):
        pid = f"bench-save-{i:02d}"
        write_json(f"{out}/saves/{pid}.save.json", make_village(rng, pid, args.items_per_save), indent=4)
    if args.modded:
        write_mods(out, config)


if __name__ == "__main__":
    main()
