#!/usr/bin/env python3
"""lobbyart: draws the lobby pages' pictures and writes them as 8-bit
run-length PCX files (version 5, palette at the end).

    lobbyart.py OUTDIR

writes lobby_banner.pcx (the lobby's masthead: a dusk sky over a ridge with
a flight of fighters), lobby_tile.pcx (the pages' background tile, a dark
riveted panel) and lobby_roundel.pcx (the squadron roundel beside the
headings, transparent around it: colour 0 is the transparent colour).
Everything is drawn here from numbers; the pictures are the same on every
run.
"""
import math
import os
import struct
import sys


def write_pcx(path, width, height, pixels, palette):
    """pixels: bytes of width*height palette indices; palette: 256 (r, g, b)."""
    line = width + (width & 1)
    header = struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, width - 1, height - 1, 96, 96)
    header += bytes(48) + bytes([0, 1]) + struct.pack('<HH', line, 1) + bytes(58)
    assert len(header) == 128
    out = bytearray(header)
    for y in range(height):
        row = list(pixels[y * width:(y + 1) * width]) + [0] * (line - width)
        x = 0
        while x < line:
            v = row[x]
            n = 1
            while x + n < line and n < 63 and row[x + n] == v:
                n += 1
            if n > 1 or v >= 0xC0:
                out += bytes([0xC0 | n, v])
            else:
                out.append(v)
            x += n
    out.append(12)
    for r, g, b in palette:
        out += bytes([r, g, b])
    with open(path, 'wb') as f:
        f.write(out)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ramp(stops, count):
    """count colours through the (position, colour) stops."""
    colours = []
    for i in range(count):
        t = i / (count - 1)
        for k in range(len(stops) - 1):
            if stops[k][0] <= t <= stops[k + 1][0]:
                span = stops[k + 1][0] - stops[k][0]
                colours.append(lerp(stops[k][1], stops[k + 1][1], (t - stops[k][0]) / span if span else 0))
                break
    return colours


def banner(outdir):
    w, h = 600, 110
    # 1..96 sky (deep blue to ember orange), 97..128 ridge, 129..144 sun,
    # 145..160 aircraft greys, 161..176 cloud.
    pal = [(0, 0, 0)] * 256
    sky = ramp([(0.0, (12, 20, 48)), (0.45, (58, 52, 104)), (0.75, (196, 92, 70)), (1.0, (255, 176, 84))], 96)
    for i, c in enumerate(sky):
        pal[1 + i] = c
    for i, c in enumerate(ramp([(0.0, (10, 12, 22)), (1.0, (40, 34, 52))], 32)):
        pal[97 + i] = c
    for i, c in enumerate(ramp([(0.0, (255, 210, 120)), (1.0, (255, 250, 220))], 16)):
        pal[129 + i] = c
    for i, c in enumerate(ramp([(0.0, (14, 16, 22)), (1.0, (70, 74, 86))], 16)):
        pal[145 + i] = c
    for i, c in enumerate(ramp([(0.0, (120, 80, 100)), (1.0, (250, 190, 150))], 16)):
        pal[161 + i] = c
    px = bytearray(w * h)
    sun_x, sun_y, sun_r = 455, 88, 26
    for y in range(h):
        for x in range(w):
            # ordered dither between the sky steps keeps the gradient smooth
            t = y / (h - 1) * 95 + ((x * 7 + y * 13) % 4) / 4.0 - 0.4
            px[y * w + x] = 1 + max(0, min(95, int(t)))
            d = math.hypot(x - sun_x, y - sun_y)
            if d < sun_r:
                px[y * w + x] = 129 + min(15, int((1 - d / sun_r) * 16))
            # two bands of thin cloud across the sun's light
            for cy, amp, thick in ((70, 3.0, 2.2), (80, 2.0, 1.6)):
                band = cy + amp * math.sin(x / 37.0) + 1.5 * math.sin(x / 11.0 + cy)
                if abs(y - band) < thick and 250 < x < 590:
                    glow = max(0.0, 1 - abs(x - sun_x) / 150.0)
                    px[y * w + x] = 161 + min(15, int(glow * 15))
    # the ridge: two layers of hills
    for x in range(w):
        far = 86 + 8 * math.sin(x / 53.0) + 5 * math.sin(x / 19.0 + 1.3) + 3 * math.sin(x / 7.0)
        near = 97 + 6 * math.sin(x / 71.0 + 2.0) + 4 * math.sin(x / 23.0) + 2 * math.sin(x / 5.0 + 0.7)
        for y in range(h):
            if y >= near:
                px[y * w + x] = 97 + min(7, int((y - near) / 3))
            elif y >= far:
                px[y * w + x] = 110 + min(10, int((y - far) / 2))
    # a flight of four fighters in echelon, climbing to the right
    def fighter(cx, cy, s):
        shade = 146 + int(s * 2)
        pts = []
        for yy in range(int(-6 * s), int(6 * s) + 1):
            for xx in range(int(-14 * s), int(12 * s) + 1):
                u, v = xx / s, yy / s
                body = abs(v) < 1.2 - max(0.0, u - 8) * 0.3 and -13 < u < 11
                wing = -3 < u < 3 - abs(v) * 0.2 and abs(v) < 6 and u > -3 + abs(v) * 0.55
                tail = -13 < u < -9 and abs(v) < 3.2 - (u + 13) * 0.6
                fin = -13 < u < -8 and -4.5 < v < 0 and v > -4.5 + (u + 13) * 0.7
                if body or wing or tail or fin:
                    pts.append((xx, yy))
        ang = -0.18
        ca, sa = math.cos(ang), math.sin(ang)
        for xx, yy in pts:
            x = int(round(cx + xx * ca - yy * sa))
            y = int(round(cy + xx * sa + yy * ca))
            if 0 <= x < w and 0 <= y < h:
                px[y * w + x] = shade
    fighter(150, 42, 1.6)
    fighter(192, 56, 1.35)
    fighter(228, 68, 1.15)
    fighter(258, 78, 1.0)
    write_pcx(os.path.join(outdir, 'lobby_banner.pcx'), w, h, px, pal)


def tile(outdir):
    w = h = 64
    pal = [(0, 0, 0)] * 256
    base = ramp([(0.0, (16, 22, 32)), (1.0, (34, 44, 60))], 16)
    for i, c in enumerate(base):
        pal[1 + i] = c
    px = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            v = 5 + ((x * 3 + y * 5) % 7) // 3 + int(1.5 * math.sin((x + y) / 9.0))
            if y in (0, 32) or x in (0, 32):
                v = 2                     # panel seams
            elif y in (1, 33) or x in (1, 33):
                v = 11                    # their lit edge
            for rx, ry in ((6, 6), (26, 6), (6, 26), (26, 26), (38, 38), (58, 38), (38, 58), (58, 58)):
                d = math.hypot(x - rx, y - ry)
                if d < 1.6:
                    v = 14                # rivet heads
                elif d < 2.4:
                    v = 3
            px[y * w + x] = 1 + max(0, min(15, v))
    write_pcx(os.path.join(outdir, 'lobby_tile.pcx'), w, h, px, pal)


def roundel(outdir):
    w = h = 32
    pal = [(0, 0, 0)] * 256
    pal[1] = (24, 40, 96)     # outer blue
    pal[2] = (236, 236, 228)  # white ring
    pal[3] = (200, 36, 36)    # red centre
    pal[4] = (255, 200, 64)   # gold rim
    px = bytearray(w * h)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 15.5, y - 15.5)
            if d < 5:
                v = 3
            elif d < 9:
                v = 2
            elif d < 14:
                v = 1
            elif d < 15.5:
                v = 4
            else:
                v = 0         # transparent around the disc
            px[y * w + x] = v
    write_pcx(os.path.join(outdir, 'lobby_roundel.pcx'), w, h, px, pal)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: lobbyart.py OUTDIR\n')
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    banner(sys.argv[1])
    tile(sys.argv[1])
    roundel(sys.argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main())
