"""The PNG container shared by our drawing scripts: one image, 8 bits per channel, no filter."""
import struct
import zlib
from pathlib import Path

RGB = 2
RGBA = 6


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes(size, pixel, colour_type):
    """A size x size image whose pixel(x, y) gives each pixel's channel bytes."""
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(size)) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(rows, 9))
            + _chunk(b"IEND", b""))


def write_png(relative_target, data):
    """Writes under the repository root and prints where."""
    target = Path(__file__).resolve().parent.parent / relative_target
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(data)
    print(target)
