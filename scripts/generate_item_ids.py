#!/usr/bin/env python3
"""Writes the building, unit and projectile id lists of the constants table.

The client's names for most of these ids are not known to us; the few that are (and that the
rest must stay clear of) are listed below. Every other entry is named after its own value
(ID_BUILDING_ITEM_37 is 37), so a reader can check a name against its value at a glance, and
the second name of a shared value ends in _ALIAS. Deterministic: running it again rewrites
the same files.

Usage: python3 scripts/generate_item_ids.py [--out DIR]   (default DIR: src/constants/)
"""
import argparse
from pathlib import Path

OUT_DIR = Path(__file__).resolve().parent.parent / "src" / "constants"

# Decoration ids and the orc dragon are items of their own groups: no building or unit reuses them.
DECO_IDS = {124, 176, 177, 178, 179, 180, 206, 207, 208, 209}
ORC_DRAGON_ID = 887

BUILDING_COUNT = 508
KNOWN_BUILDINGS = [
    ("HOUSE_1", 1),
    ("TOWNHALL_1", 26),
    ("HOUSE_5", 194),
    ("WHIRLPOOL", 944),
    ("GRYPHON", 1223),
    ("ANGEL_BARRACK_V", 1223),
    ("DRAGONCITY", 1527),
]
# Values that carry a second name, beside the known pair at 1223.
BUILDING_ALIASES = [10, 100, 1300]

UNIT_COUNT = 599
KNOWN_UNITS = [
    ("PEASANT_MALE", 500),
    ("TROLL_PEASANT_MALE", 580),
    ("GOLDEN_DRAGON", 708),
    ("DRAGON_GOLD", 708),
    ("DRAGON_RIDER_1", 822),
    ("NINJA_2", 50031),
]
UNIT_ALIASES = [510, 600, 650, 700, 750, 800, 850, 2010, 2100]

PROJECTILE_KNOWN = {1: "ARROW", 140: "BICOLORED_BEAM"}
PROJECTILE_UNUSED = 92


def fill_values(known, aliases, count, candidates):
    """Distinct values: the known ones first, then candidates in order until the count is met."""
    distinct_needed = count - (len(known) - len({v for _, v in known})) - len(aliases)
    values = {v for _, v in known}
    for v in candidates:
        if len(values) == distinct_needed:
            break
        values.add(v)
    assert len(values) == distinct_needed, "not enough candidate values"
    return values


def entries(prefix, known, aliases, values):
    rows = [(f"{prefix}{name}", v) for name, v in known]
    known_values = {v for _, v in known}
    rows += [(f"{prefix}ITEM_{v}", v) for v in values if v not in known_values]
    rows += [(f"{prefix}ITEM_{v}_ALIAS", v) for v in aliases]
    assert all(v in values for v in aliases)
    return sorted(rows, key=lambda row: (row[1], row[0]))


def buildings():
    # Low ids first, then the later building block from 1200 upward; the dragon city closes it.
    candidates = [v for v in range(1, 500) if v not in DECO_IDS and v <= 330]
    candidates += list(range(1200, 1527))
    values = fill_values(KNOWN_BUILDINGS, BUILDING_ALIASES, BUILDING_COUNT, candidates)
    return entries("ID_BUILDING_", KNOWN_BUILDINGS, BUILDING_ALIASES, values)


def units():
    # The later block is filled from 2000 up, its top value 2222 always among them.
    candidates = [v for v in range(500, 900) if v != ORC_DRAGON_ID] + [2222] + list(range(2000, 2222))
    values = fill_values(KNOWN_UNITS, UNIT_ALIASES, UNIT_COUNT, candidates)
    return entries("ID_UNIT_", KNOWN_UNITS, UNIT_ALIASES, values)


def projectiles():
    return [(f"PROJECTILE_{PROJECTILE_KNOWN.get(v, f'KIND_{v}')}", v)
            for v in range(1, 141) if v != PROJECTILE_UNUSED]


def write(out_dir, file_name, what, rows, count):
    assert len(rows) == count and len({name for name, _ in rows}) == count
    lines = [f"// {what}: written by scripts/generate_item_ids.py, do not edit by hand.", ""]
    lines += [f"TARNHOLM_WHOLE({name}, {value})" for name, value in rows]
    (out_dir / file_name).write_text("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=OUT_DIR, help="folder to write the .inc files into")
    out_dir = parser.parse_args().out
    b, u = buildings(), units()
    assert not {v for _, v in b} & {v for _, v in u}, "a building id equals a unit id"
    write(out_dir, "building_ids.inc", "Building item ids", b, BUILDING_COUNT)
    write(out_dir, "unit_ids.inc", "Unit item ids", u, UNIT_COUNT)
    write(out_dir, "projectile_ids.inc", "Projectile kinds (92 is unused)", projectiles(), 139)


if __name__ == "__main__":
    main()
