#!/usr/bin/env python3
"""Draws the default friend picture, resources/templates/img/profile/1025.png: a plain head and
shoulders on a soft green disc. Standard library only, so that anyone can redraw it."""
import math
from png_file import RGB, png_bytes, write_png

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


if __name__ == "__main__":
    write_png("resources/templates/img/profile/1025.png", png_bytes(SIZE, pixel, RGB))
