#!/usr/bin/python3
"""Decodes the 8x16 cells of codes 32-126 from a PCF bitmap font, with its
own reading of the PCF tables (no FreeType), one line a code:
"CODE hex-of-16-row-bytes". Usage: decode_pcf.py FONT.pcf.gz"""
import gzip
import struct
import sys

METRICS, BITMAPS, ENCODINGS, BDF_ACCEL = 4, 8, 32, 256


def main():
    data = gzip.open(sys.argv[1]).read()
    assert data[:4] == b"\x01fcp"
    (count,) = struct.unpack_from("<i", data, 4)
    tables = {}
    for i in range(count):
        t, fmt, size, off = struct.unpack_from("<iiii", data, 8 + 16 * i)
        tables[t] = off

    def table(t):
        off = tables[t]
        (fmt,) = struct.unpack_from("<i", data, off)
        end = ">" if fmt & 4 else "<"
        return off + 4, fmt, end

    off, fmt, e = table(BDF_ACCEL)
    (ascent,) = struct.unpack_from(e + "i", data, off + 8)

    off, fmt, e = table(METRICS)
    metrics = []
    if fmt & 0x100:
        (n,) = struct.unpack_from(e + "h", data, off)
        for i in range(n):
            lb, rb, w, a, d = (b - 0x80 for b in data[off + 2 + 5 * i: off + 7 + 5 * i])
            metrics.append((lb, rb, a, d))
    else:
        (n,) = struct.unpack_from(e + "i", data, off)
        for i in range(n):
            lb, rb, w, a, d, attr = struct.unpack_from(e + "hhhhhH", data, off + 4 + 12 * i)
            metrics.append((lb, rb, a, d))

    off, bfmt, be = table(BITMAPS)
    (n,) = struct.unpack_from(be + "i", data, off)
    offsets = struct.unpack_from(be + "%di" % n, data, off + 4)
    base = off + 4 + 4 * n + 16
    pad = 1 << (bfmt & 3)
    msb_bits = bool(bfmt & 8)

    off, efmt, ee = table(ENCODINGS)
    min2, max2, min1, max1, default = struct.unpack_from(ee + "hhhhh", data, off)

    for code in range(32, 127):
        idx = struct.unpack_from(ee + "H", data, off + 10 + 2 * (code - min2))[0] if min1 == 0 else 0xFFFF
        rows = [0] * 16
        if idx != 0xFFFF:
            lb, rb, a, d = metrics[idx]
            width = rb - lb
            stride = (width + 7) // 8
            stride = (stride + pad - 1) // pad * pad
            start = base + offsets[idx]
            for r in range(a + d):
                y = ascent - a + r
                if not 0 <= y < 16:
                    continue
                bits = 0
                for c in range(width):
                    byte = data[start + r * stride + c // 8]
                    bit = (byte >> (7 - c % 8)) & 1 if msb_bits else (byte >> (c % 8)) & 1
                    if bit and 0 <= lb + c < 8:
                        bits |= 0x80 >> (lb + c)
                rows[y] = bits
        print(code, "".join("%02x" % b for b in rows))


if __name__ == "__main__":
    main()
