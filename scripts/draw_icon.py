#!/usr/bin/env python3
"""Draws the pages' icon, resources/templates/img/icon.png: a timber-brown house with a green
roof on a parchment tile, in the pages' own colours. Standard library only, so that anyone can
redraw it."""
import struct
import zlib
from pathlib import Path

SIZE = 32
SAMPLES = 4  # per axis, for smooth edges

TILE = (246, 239, 225)
WALL = (74, 53, 35)
ROOF = (79, 122, 58)
DOOR = (246, 239, 225)


def inside_tile(x, y):
    # A square with rounded corners of radius 6.
    r = 6
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    if not inside_tile(x, y):
        return None
    roof = 5 <= y <= 14 and abs(x - 16) <= (y - 5) * 1.2 + 0.5
    wall = 14 <= y <= 27 and 8 <= x <= 24
    door = 20 <= y <= 27 and abs(x - 16) <= 2.5 and (y >= 22 or abs(x - 16) <= 2.5 - (22 - y))
    if door:
        return DOOR
    if roof:
        return ROOF
    if wall:
        return WALL
    return TILE


def pixel(px, py):
    totals = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour is None:
                continue
            for i in range(3):
                totals[i] += colour[i]
            totals[3] += 255
    covered = totals[3] / 255
    if covered == 0:
        return bytes(4)
    return bytes([round(totals[i] / covered) for i in range(3)] + [round(totals[3] / SAMPLES ** 2)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = Path(__file__).resolve().parent.parent / "resources/templates/img/icon.png"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(png())
    print(target)
