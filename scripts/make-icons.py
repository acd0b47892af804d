#!/usr/bin/env python3
"""Draws the shell's icon (a rounded teal tile with a white "V" stroke) and
writes the files of desktop-icons/. Run it again after changing the artwork;
the outputs are committed, so the build does not need it."""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "desktop-icons"


def pixel(x, y, n):
    """RGBA of pixel (x, y) in an n x n icon, with soft edges."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    # rounded square tile
    r = 0.2
    dx, dy = max(abs(u - 0.5) - (0.5 - r), 0), max(abs(v - 0.5) - (0.5 - r), 0)
    tile = max(0.0, min(1.0, (r - math.hypot(dx, dy)) * n + 0.5))
    if tile == 0:
        return (0, 0, 0, 0)
    top, bottom = (32, 178, 170), (16, 96, 128)
    base = tuple(int(a + (b - a) * v) for a, b in zip(top, bottom))
    # the "V": distance to two strokes meeting at the bottom
    def seg(px, py, ax, ay, bx, by):
        t = max(0, min(1, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
        return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay)))
    d = min(seg(u, v, 0.27, 0.26, 0.5, 0.76), seg(u, v, 0.73, 0.26, 0.5, 0.76))
    stroke = max(0.0, min(1.0, (0.085 - d) * n + 0.5))
    rgb = tuple(int(c + (255 - c) * stroke) for c in base)
    return rgb + (int(255 * tile),)


def rgba(n):
    return b"".join(bytes(pixel(x, y, n)) for y in range(n) for x in range(n))


def png(n):
    raw = rgba(n)
    rows = b"".join(b"\x00" + raw[y * n * 4:(y + 1) * n * 4] for y in range(n))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(n) for n in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(images)


OUT.mkdir(exist_ok=True)
(OUT / "32x32.rgba").write_bytes(rgba(32))
(OUT / "32x32.png").write_bytes(png(32))
(OUT / "128x128.png").write_bytes(png(128))
(OUT / "128x128@2x.png").write_bytes(png(256))
(OUT / "icon.png").write_bytes(png(512))
(OUT / "icon.ico").write_bytes(ico([16, 32, 48, 256]))
