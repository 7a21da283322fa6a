#!/usr/bin/env python3
"""Checks pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced).

    png-pixels.py FILE X,Y=RRGGBB [X,Y!=RRGGBB ...]

"=" asks for that colour (each channel within 8 of it), "!=" for any other colour.
Exits 0 when every check holds, else prints the failures and exits 1.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ' is no PNG')
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace:
        raise ValueError('unsupported PNG: depth %d, colour type %d, interlace %d' % (depth, color, interlace))
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main():
    path, checks = sys.argv[1], sys.argv[2:]
    width, height, channels, rows = read_png(path)
    failures = []
    for check in checks:
        negate = '!=' in check
        where, colour = check.split('!=' if negate else '=')
        x, y = (int(v) for v in where.split(','))
        want = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        got = tuple(rows[y][x * channels:x * channels + 3])
        close = all(abs(g - w) <= 8 for g, w in zip(got, want))
        print('pixel %d,%d is %02x%02x%02x' % ((x, y) + got))
        if close == negate:
            failures.append('%s: got %02x%02x%02x' % ((check,) + got))
    for failure in failures:
        print('FAIL: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
