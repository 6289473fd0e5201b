#!/usr/bin/env python3
"""Writes the 32 x 32 picture of an X cursor file as an RGBA PNG.

Usage: cursor_png.py CURSOR_FILE OUT_PNG

The cursor file holds its pictures by nominal size with premultiplied ARGB
pixels; the board's cursor view is 32 x 32, so that size is taken.
"""
import struct
import sys
import zlib

IMAGE_CHUNK = 0xFFFD0002
SIZE = 32


def picture(data):
    magic, _, _, count = struct.unpack_from("<4sIII", data, 0)
    if magic != b"Xcur":
        raise SystemExit("not a cursor file")
    for i in range(count):
        kind, nominal, pos = struct.unpack_from("<III", data, 16 + 12 * i)
        if kind != IMAGE_CHUNK or nominal != SIZE:
            continue
        _, _, _, _, width, height, _, _, _ = struct.unpack_from("<9I", data, pos)
        if width != SIZE or height != SIZE:
            continue
        return struct.unpack_from("<%dI" % (width * height), data, pos + 36)
    raise SystemExit("no %d x %d picture" % (SIZE, SIZE))


def rgba(pixel):
    a = pixel >> 24
    channels = [(pixel >> shift) & 0xFF for shift in (16, 8, 0)]
    if a:
        channels = [min(255, (c * 255 + a // 2) // a) for c in channels]
    return bytes(channels + [a])


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def main():
    with open(sys.argv[1], "rb") as f:
        pixels = picture(f.read())
    rows = b"".join(b"\0" + b"".join(rgba(p) for p in pixels[y * SIZE:(y + 1) * SIZE]) for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(sys.argv[2], "wb") as f:
        f.write(png)


main()
