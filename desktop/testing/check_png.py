#!/usr/bin/env python3
"""Checks a PNG file with an independent decoder (Python's zlib): signature,
chunk order and CRCs, IHDR, and that the image data inflates to exactly one
filtered row per line. Usage: check_png.py FILE [MIN_WIDTH MIN_HEIGHT]"""
import struct
import sys
import zlib


def main():
    path = sys.argv[1]
    min_w = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    min_h = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, chunks, idat = 8, [], b""
    width = height = None
    while True:
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "CRC of %r" % kind
        chunks.append(kind)
        if kind == b"IHDR":
            width, height, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, comp, filt, inter) == (8, 2, 0, 0, 0), "IHDR fields"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
        if kind == b"IEND":
            break
    assert at == len(data), "bytes after IEND"
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", "chunk order"
    raw = zlib.decompress(idat)
    assert len(raw) == (width * 3 + 1) * height, "image data size"
    assert all(raw[y * (width * 3 + 1)] == 0 for y in range(height)), "row filters"
    assert width >= min_w and height >= min_h, "picture %dx%d too small" % (width, height)
    print("%s: %dx%d PNG, %d chunks, CRCs valid" % (path, width, height, len(chunks)))


if __name__ == "__main__":
    main()
