#!/usr/bin/env python3
"""Draws the application's icon and writes every icon file of the program.

One description, drawn at any size: a square with rounded corners filled with a blue
gradient (bright at the lower left, almost black at the upper right) and a white parcel
in the middle (a cube outline with a strap over its lid). Edges are antialiased from
exact distances, so each size is drawn, not scaled.

Writes, below the repository root:
  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 x 256)
  icons/icon.ico   16, 24, 32, 48, 64 (BMP entries) and 256 (PNG entry)
  icons/icon.icns  16, 32, 64, 128, 256 and 512 (PNG entries)
  src/context/default_window_icon.cpp   the 32 x 32 RGBA pixels as static data

  make_icons.py [--root DIR]     write the files
  make_icons.py --check [--root DIR]
                                 exit 1 when a written file differs from what this
                                 program draws now
Python 3 standard library only.
"""

import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

# The description, in units of the icon's side (0..1, y downwards).
CORNER_RADIUS = 0.2
BRIGHT = (52, 142, 255)   # lower-left corner
DARK = (5, 9, 22)         # upper-right corner
# Outside the rounded square: the corner pixels stay barely visible, never fully clear.
OUTSIDE_ALPHA = 4
CUBE_CENTER = (0.5, 0.52)
CUBE_RADIUS = 0.29
STROKE = 0.062
MIN_STROKE_PX = 1.0       # keeps the emblem readable at 16 and 24 pixels
STRAP_MIN_SIZE = 32       # below this the strap would only blur the lid


def lerp(a, b, t):
    return a + (b - a) * t


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def cube_segments(with_strap):
    """Line segments of the parcel, in unit coordinates."""
    cx, cy = CUBE_CENTER
    r = CUBE_RADIUS
    dx = r * math.cos(math.pi / 6)
    top = (cx, cy - r)
    upper_right = (cx + dx, cy - r / 2)
    lower_right = (cx + dx, cy + r / 2)
    bottom = (cx, cy + r)
    lower_left = (cx - dx, cy + r / 2)
    upper_left = (cx - dx, cy - r / 2)
    centre = (cx, cy)
    hexagon = [top, upper_right, lower_right, bottom, lower_left, upper_left]
    segments = [(hexagon[i], hexagon[(i + 1) % 6]) for i in range(6)]
    segments += [(centre, upper_left), (centre, upper_right), (centre, bottom)]
    if not with_strap:
        return segments
    # The strap: across the middle of the lid and on down the right-hand face.
    mid = lambda p, q: ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
    strap_bend = mid(centre, upper_right)
    segments += [(mid(upper_left, top), strap_bend), (strap_bend, mid(lower_right, bottom))]
    return segments


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    length2 = vx * vx + vy * vy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, (wx * vx + wy * vy) / length2))
    ex, ey = wx - t * vx, wy - t * vy
    return math.sqrt(ex * ex + ey * ey)


def rounded_square_distance(px, py, size, radius):
    """Signed distance (pixels) from the rounded square's edge; negative inside."""
    half = size / 2
    qx = abs(px - half) - (half - radius)
    qy = abs(py - half) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def draw(size):
    """The icon at size x size pixels: bytes of RGBA rows from the top."""
    radius = CORNER_RADIUS * size
    stroke = max(STROKE * size, MIN_STROKE_PX)
    segments = [((a[0] * size, a[1] * size), (b[0] * size, b[1] * size)) for a, b in cube_segments(size >= STRAP_MIN_SIZE)]
    # Only pixels near the emblem need the segment distances.
    xs = [p[0] for s in segments for p in s]
    ys = [p[1] for s in segments for p in s]
    box = (min(xs) - stroke - 1, min(ys) - stroke - 1, max(xs) + stroke + 1, max(ys) + stroke + 1)
    out = bytearray(size * size * 4)
    i = 0
    for y in range(size):
        py = y + 0.5
        for x in range(size):
            px = x + 0.5
            shape = clamp01(0.5 - rounded_square_distance(px, py, size, radius))
            t = clamp01((px / size + (1.0 - py / size)) / 2.0)
            # Ease the gradient so the dark half reaches almost black.
            t = t * t * (3 - 2 * t)
            r, g, b = (lerp(BRIGHT[k], DARK[k], t) for k in range(3))
            if box[0] <= px <= box[2] and box[1] <= py <= box[3]:
                d = min(segment_distance(px, py, a, bb) for a, bb in segments)
                ink = clamp01(stroke / 2 - d + 0.5)
                r, g, b = lerp(r, 255, ink), lerp(g, 255, ink), lerp(b, 255, ink)
            alpha = max(OUTSIDE_ALPHA, round(255 * shape))
            out[i:i + 4] = bytes((round(r), round(g), round(b), alpha))
            i += 4
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bmp(size, rgba):
    """An ICO image entry in the BMP form: BGRA rows from the bottom, then the mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all opaque: alpha decides
    return header + b"".join(rows) + mask


def ico(images):
    """images: (size, entry bytes) in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    """entries: (four-character type, PNG bytes) in order."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def cpp_source(rgba):
    lines = [
        "// Generated by tools/icons/make_icons.py; do not edit. The application's icon at",
        "// 32 by 32 pixels, RGBA rows from the top: the same picture as icons/32x32.png.",
        '#include "context/default_window_icon.h"',
        "",
        "namespace stashwell::context {",
        "",
        "const std::array<std::uint8_t, 4096> DEFAULT_WINDOW_ICON_RGBA = {",
    ]
    for i in range(0, len(rgba), 16):
        lines.append("    " + ", ".join(str(v) for v in rgba[i:i + 16]) + ",")
    lines += ["};", "", "}  // namespace stashwell::context", ""]
    return "\n".join(lines).encode()


def outputs():
    cache = {}

    def pixels(size):
        if size not in cache:
            cache[size] = draw(size)
        return cache[size]

    files = {
        "icons/32x32.png": png(32, pixels(32)),
        "icons/128x128.png": png(128, pixels(128)),
        "icons/128x128@2x.png": png(256, pixels(256)),
    }
    files["icons/icon.ico"] = ico([(s, ico_bmp(s, pixels(s))) for s in (16, 24, 32, 48, 64)]
                                  + [(256, png(256, pixels(256)))])
    files["icons/icon.icns"] = icns([(b"icp4", png(16, pixels(16))), (b"icp5", png(32, pixels(32))),
                                     (b"icp6", png(64, pixels(64))), (b"ic07", png(128, pixels(128))),
                                     (b"ic08", png(256, pixels(256))), (b"ic09", png(512, pixels(512)))])
    files["src/context/default_window_icon.cpp"] = cpp_source(pixels(32))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    differing = []
    for name, data in outputs().items():
        path = args.root / name
        if args.check:
            if not path.is_file() or path.read_bytes() != data:
                differing.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if differing:
        print("not as drawn by make_icons.py: " + ", ".join(differing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
