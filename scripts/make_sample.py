#!/usr/bin/env python3
"""Writes samples/sample.png, the picture the demo renders: a small landscape
(sky, sun, hills, water) with a colour chart and fine detail, 640 x 360, RGBA.
Only the standard library is used, so the picture can be remade anywhere."""
import math
import os
import struct
import sys
import zlib

W, H = 640, 360


def clamp(v):
    return max(0, min(255, int(round(v))))


def pixel(x, y):
    # sky: deep blue at the top to warm haze at the horizon
    t = y / (H * 0.55)
    r, g, b = 40 + 180 * t, 90 + 120 * t, 200 - 40 * t
    # sun with a soft glow
    d = math.hypot(x - 470, y - 110)
    if d < 38:
        r, g, b = 255, 236, 170
    elif d < 90:
        k = (90 - d) / 52
        r, g, b = r + (255 - r) * k * 0.6, g + (220 - g) * k * 0.5, b + (150 - b) * k * 0.3
    # two rows of hills
    far = H * 0.55 + 25 * math.sin(x / 70.0) + 12 * math.sin(x / 23.0)
    near = H * 0.68 + 30 * math.sin(x / 110.0 + 1.3)
    if y > far:
        r, g, b = 70, 110 + 20 * math.sin(x / 9.0), 90
    if y > near:
        r, g, b = 40 + 15 * ((x // 6 + y // 6) % 2), 120 + 25 * math.sin(y / 5.0), 45
    # water with ripples at the bottom
    if y > H * 0.86:
        r, g, b = 30, 80 + 30 * math.sin(x / 7.0 + y / 3.0), 150 + 30 * math.sin(x / 11.0)
    # colour chart, top left: primaries, secondaries and a grey ramp
    chart = [(230, 30, 30), (30, 200, 40), (40, 60, 230), (240, 220, 40), (40, 210, 220), (220, 50, 200)]
    if 16 <= y < 52 and 16 <= x < 16 + 6 * 36:
        r, g, b = chart[(x - 16) // 36]
    if 56 <= y < 72 and 16 <= x < 16 + 6 * 36:
        v = (x - 16) * 255.0 / (6 * 36 - 1)
        r, g, b = v, v, v
    # fine black-and-white detail, top right
    if 16 <= y < 72 and 560 <= x < 624:
        v = 255 if ((x // 2) + (y // 2)) % 2 else 0
        r, g, b = v, v, v
    return clamp(r), clamp(g), clamp(b), 255


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "samples", "sample.png")
    rows = bytearray()
    for y in range(H):
        rows.append(0)  # no filter
        for x in range(W):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(png)
    print(out)


if __name__ == "__main__":
    main()
