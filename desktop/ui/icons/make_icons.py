#!/usr/bin/env python3
"""Draws the product mark into icon.png (256 px) and icon.ico (48, 32 and 16 px,
32-bit with alpha): two crossing diagonal strokes with round ends, the rising one
orange, the falling one amber and interrupted where they cross, on a transparent
ground. Standard library only; run it from anywhere to regenerate both files."""

import math
import os
import struct
import zlib

ORANGE = (0xF1, 0x5A, 0x29)
AMBER = (0xF7, 0xA8, 0x23)
RADIUS = 0.11          # half the stroke width, in units of the icon's side
GAP = 0.05             # clear space between the rising stroke and the cut ends
LOW, HIGH = 0.2, 0.8   # where the strokes begin and end
SAMPLES = 4            # supersampling per axis, for smooth edges


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# Rising: bottom left to top right (y grows downwards). Falling: top left to bottom
# right, in two pieces that stop short of the rising stroke.
RISING = [(LOW, HIGH, HIGH, LOW)]
cut = (2 * RADIUS + GAP) / math.sqrt(2)
FALLING = [(LOW, LOW, 0.5 - cut, 0.5 - cut), (0.5 + cut, 0.5 + cut, HIGH, HIGH)]


def coverage(x, y, segments):
    return any(segment_distance(x, y, *s) <= RADIUS for s in segments)


def render(size):
    """Rows from the top of (r, g, b, a) tuples, colours not premultiplied."""
    rows = []
    n = SAMPLES * SAMPLES
    for j in range(size):
        row = []
        for i in range(size):
            rising = falling = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    if coverage(x, y, RISING):
                        rising += 1
                    elif coverage(x, y, FALLING):
                        falling += 1
            covered = rising + falling
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            colour = tuple(round((o * rising + a * falling) / covered) for o, a in zip(ORANGE, AMBER))
            row.append(colour + (round(255 * covered / n),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows):
    """A 32-bit icon bitmap: header, BGRA rows from the bottom, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for i, px in enumerate(row):
            if px[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bytes(bits)
    return header + colour + mask


def ico(sizes):
    images = [dib(render(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "icon.png"), "wb") as f:
        f.write(png(render(256)))
    with open(os.path.join(here, "icon.ico"), "wb") as f:
        f.write(ico([48, 32, 16]))
