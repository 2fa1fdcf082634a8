#!/usr/bin/env python3
"""Writes the seed inputs of archive_scan_fuzzer into fuzz/corpus/archive_scan_fuzzer/.

Small archives in the shapes the archive scan must survive: a pest entry,
nested archives, directory records sharing one nested archive, a small bomb
with records pointing at it, entries damaged after their first bytes, and
the archives whose records lie (hostile_zips.py): stated sizes of 1, 0 with a
data descriptor or ZIP64, an end record that undercounts, a spoiled
directory record, local names that differ, names Windows rewrites.
A pest for the fuzzer's fake engine is content starting with "PEST:".
"""
import io
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_zips  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "archive_scan_fuzzer")
DATE = (2020, 1, 2, 3, 4, 6)  # fixed, so the seeds are byte-for-byte repeatable


def zip_bytes(entries):
    """entries: (name, content, method) tuples."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, content, method in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            z.writestr(info, content)
    return buf.getvalue()


def end_record(data):
    return len(data) - 22


def central_records(data):
    end = end_record(data)
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    at, records = offset, []
    for _ in range(count):
        n, e, c = struct.unpack_from("<HHH", data, at + 28)
        records.append((at, 46 + n + e + c))
        at += 46 + n + e + c
    return records


def repeat_record(data, index, copies):
    """The archive with `copies` more directory records copying record `index`."""
    at, length = central_records(data)[index]
    record = data[at:at + length]
    end = end_record(data)
    tail = bytearray(data[end:])
    on_disk, total, size = struct.unpack_from("<HHI", tail, 8)
    struct.pack_into("<HHI", tail, 8, on_disk + copies, total + copies, size + copies * length)
    return data[:end] + record * copies + bytes(tail)


def patch_entry(data, index, crc=None, compressed=None):
    """Sets the CRC and/or compressed size of entry `index` in both headers."""
    out = bytearray(data)
    at, _ = central_records(data)[index]
    local = struct.unpack_from("<I", data, at + 42)[0]
    if crc is not None:
        struct.pack_into("<I", out, at + 16, crc)
        struct.pack_into("<I", out, local + 14, crc)
    if compressed is not None:
        struct.pack_into("<I", out, at + 20, compressed)
        struct.pack_into("<I", out, local + 18, compressed)
    return bytes(out)


def pest(name, size=100):
    return (b"PEST:" + name + b"\n").ljust(size, b"p")


def noisy(size):
    x, out = 2463534242, bytearray()
    while len(out) < size:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append(x & 0xFF)
    return bytes(out)


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED


def seeds():
    yield "pest.zip", zip_bytes([("evil.exe", pest(b"Seed"), S), ("readme.txt", b"clean", D)])
    deep = zip_bytes([("x.exe", pest(b"Deep"), D)])
    inner = zip_bytes([("deep.zip", deep, D), ("t.txt", b"hello", S)])
    yield "nested.zip", zip_bytes([("a/inner.zip", inner, S), ("after.exe", pest(b"After"), D)])
    level = zip_bytes([("pest.exe", pest(b"Overlap"), S)])
    for _ in range(3):
        level = repeat_record(zip_bytes([("inner.zip", level, D)]), 0, 3)
    yield "overlap.zip", level
    bomb = b"PK\x03\x04" + bytes(2 << 20)
    yield "bomb.zip", repeat_record(zip_bytes([("bomb.zip", bomb, D), ("after.exe", pest(b"After"), S)]), 0, 2)
    damaged = zip_bytes([("crc0.exe", pest(b"Crc", 3000), S), ("cut.exe", pest(b"Cut", 0) + noisy(6000), D)])
    damaged = patch_entry(damaged, 0, crc=0)
    yield "damaged.zip", patch_entry(damaged, 1, compressed=2500)
    for name, data, _ in hostile_zips.shapes(pest(b"Hidden", 3000)):
        yield "lying_" + name, data


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
