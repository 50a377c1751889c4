#!/usr/bin/env python3
"""Draws the 16 x 16, 24-bit menu picture: a white cloud outline on a cyan rounded square.

Run it to regenerate share.bmp next to this file."""
import os
import struct

PICTURE = [
    "..cccccccccccc..",
    ".cccccccccccccc.",
    "cccccccccccccccc",
    "cccccccccccccccc",
    "cccccccwwwwccccc",
    "ccccccwccccwcccc",
    "ccccwwcccccwwccc",
    "cccwccccccccwccc",
    "ccwccccccccccwcc",
    "ccwccccccccccwcc",
    "ccwccccccccccwcc",
    "cccwwwwwwwwwwccc",
    "cccccccccccccccc",
    "cccccccccccccccc",
    ".cccccccccccccc.",
    "..cccccccccccc..",
]
COLOURS = {".": (255, 255, 255), "c": (0, 188, 232), "w": (255, 255, 255)}  # (r, g, b)


def bitmap_bytes():
    width, height = len(PICTURE[0]), len(PICTURE)
    row_size = (width * 3 + 3) & ~3
    pixels = b""
    for row in reversed(PICTURE):  # bottom-up rows
        line = b"".join(bytes((b, g, r)) for r, g, b in (COLOURS[ch] for ch in row))
        pixels += line + b"\0" * (row_size - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


if __name__ == "__main__":
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "share.bmp"), "wb") as out:
        out.write(bitmap_bytes())
