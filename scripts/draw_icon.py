#!/usr/bin/env python3
"""Draws the pages' icon, resources/templates/img/icon.png: a timber-brown house with a green
roof on a parchment tile, in the pages' own colours. Standard library only, so that anyone can
redraw it."""
from png_file import RGBA, png_bytes, write_png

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


if __name__ == "__main__":
    write_png("resources/templates/img/icon.png", png_bytes(SIZE, pixel, RGBA))
