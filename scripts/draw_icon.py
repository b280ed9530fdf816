#!/usr/bin/env python3
"""Draws the pages' icon, resources/templates/img/icon.png: a timber-brown house with a green
roof on a parchment tile, in the pages' own colours. Standard library only, so that anyone can
redraw it.

    draw_icon.py                 the pages' 32 px icon
    draw_icon.py --ico FILE      the Windows program's icon: the same drawing at each size
                                 Explorer and the task bar ask for, in one .ico file
"""
import argparse
import struct

from png_file import RGBA, png_bytes, write_png

SIZE = 32  # the drawing's own units; other sizes scale it
SAMPLES = 4  # per axis, for smooth edges
ICO_SIZES = (16, 24, 32, 48, 64, 256)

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


def pixel(px, py, size=SIZE):
    scale = SIZE / size
    totals = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
            if colour is None:
                continue
            for i in range(3):
                totals[i] += colour[i]
            totals[3] += 255
    covered = totals[3] / 255
    if covered == 0:
        return bytes(4)
    return bytes([round(totals[i] / covered) for i in range(3)] + [round(totals[3] / SAMPLES ** 2)])


def ico_bytes(sizes=ICO_SIZES):
    """An .ico file: a header, one directory entry per image, then the images as PNG (which
    Windows reads in icons since Vista)."""
    images = [png_bytes(size, lambda x, y, s=size: pixel(x, y, s), RGBA) for size in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        # A width or height of 256 is written as 0; 32 bits per pixel.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--ico", help="write the program's .ico file here instead")
    args = parser.parse_args()
    if args.ico:
        with open(args.ico, "wb") as f:
            f.write(ico_bytes())
    else:
        write_png("resources/templates/img/icon.png", png_bytes(SIZE, pixel, RGBA))
