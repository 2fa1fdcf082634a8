#!/usr/bin/env python3
"""Writes the seed inputs of pe_image_fuzzer: small module images, valid and
damaged, under corpus/pe_image_fuzzer/."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pe_image_fuzzer")


def image(sections=((0x1000, 0x400),), export=0x1000, name_rva=0x1100, name=b"hookdll.dll",
          size_of_image=None, length=0x800, optional_size=0xE0):
    b = bytearray(length)
    b[0:2] = b"MZ"
    pe = 0x80
    struct.pack_into("<I", b, 0x3C, pe)
    b[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<H", b, pe + 6, len(sections))
    struct.pack_into("<H", b, pe + 20, optional_size)
    struct.pack_into("<I", b, pe + 0x50, size_of_image if size_of_image is not None else length)
    struct.pack_into("<I", b, pe + 0x78, export)
    table = pe + 24 + optional_size
    for i, (va, raw) in enumerate(sections):
        at = table + 40 * i
        if at + 40 > length:  # the count still claims the rest: a table that runs out
            break
        struct.pack_into("<I", b, at + 12, va)
        struct.pack_into("<I", b, at + 20, raw)
    struct.pack_into("<I", b, 0x400 + 12, name_rva)
    b[0x500:0x500 + len(name) + 1] = name + b"\0"
    b[0x600:0x600 + 14] = b"CallNextHookEx"
    return bytes(b)


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "valid": image(),
        "two_sections": image(sections=((0x1000, 0x400), (0x2000, 0x700))),
        "no_sections": image(sections=(), export=0x400, name_rva=0x500),
        "no_export": image(export=0),
        "image_size_short": image(size_of_image=0x600),
        "image_size_huge": image(size_of_image=0xFFFFFFFF),
        "table_runs_out": image(sections=((0x1000, 0x400),) * 60),
        "optional_size_huge": image(optional_size=0xFFF0),
        "raw_offset_wraps": image(sections=((0x1000, 0xFFFFFF00),)),
        "name_unterminated": image()[:0x504],
        "headers_cut": image()[:0x100],
        "pointer_only": image()[:0x40],
        "mz_only": b"MZ",
    }
    for file_name, data in seeds.items():
        with open(os.path.join(OUT, file_name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
