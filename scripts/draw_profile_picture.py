#!/usr/bin/env python3
"""Draws the default friend picture, resources/templates/img/profile/1025.png: a plain head and
shoulders on a soft green disc. Standard library only, so that anyone can redraw it."""
import math
import struct
import zlib
from pathlib import Path

SIZE = 50
SAMPLES = 4  # per axis, for smooth edges

BACKGROUND = (246, 239, 225)
DISC = (126, 160, 104)
FIGURE = (250, 246, 236)


def inside_disc(x, y):
    return math.hypot(x - 25, y - 25) <= 24


def inside_figure(x, y):
    head = math.hypot(x - 25, y - 19) <= 8.5
    shoulders = y >= 31 and ((x - 25) / 15) ** 2 + ((y - 44) / 13) ** 2 <= 1
    return inside_disc(x, y) and (head or shoulders)


def pixel(px, py):
    totals = [0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            colour = FIGURE if inside_figure(x, y) else DISC if inside_disc(x, y) else BACKGROUND
            for i in range(3):
                totals[i] += colour[i]
    return bytes(round(t / SAMPLES ** 2) for t in totals)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = Path(__file__).resolve().parent.parent / "resources/templates/img/profile/1025.png"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(png())
    print(target)
