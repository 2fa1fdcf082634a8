#!/usr/bin/env python3
"""Reads the version resource of a Windows program or DLL (PE32 or PE32+).

    pe_version.py FILE...      prints each file's fixed versions and strings

As a module: read_version(path) returns {"file_version": (a, b, c, d),
"product_version": (...), "strings": {name: text}} or raises VersionError.
Only the first language of the first StringFileInfo table is read. Every
offset is checked against the file before it is used.
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class VersionError(Exception):
    pass


def _unpack(fmt, data, at):
    size = struct.calcsize(fmt)
    if at < 0 or at + size > len(data):
        raise VersionError("truncated at %d" % at)
    return struct.unpack_from(fmt, data, at)


def _resource_section(data):
    if data[:2] != b"MZ":
        raise VersionError("not a program (no MZ)")
    (pe,) = _unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise VersionError("no PE signature")
    sections, opt_size = _unpack("<H12xH", data, pe + 6)
    opt = pe + 24
    (magic,) = _unpack("<H", data, opt)
    dirs = {0x10B: opt + 96, 0x20B: opt + 112}.get(magic)
    if dirs is None:
        raise VersionError("unknown optional header 0x%x" % magic)
    (count,) = _unpack("<I", data, dirs - 4)
    if count <= 2:
        raise VersionError("no resource directory")
    rva, size = _unpack("<II", data, dirs + 2 * 8)
    if rva == 0 or size == 0:
        raise VersionError("no resources")
    table = opt + opt_size
    for i in range(sections):
        vsize, vaddr, raw_size, raw_ptr = _unpack("<8xIIII", data, table + 40 * i)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return rva, raw_ptr - vaddr  # file offset = rva + delta
    raise VersionError("resource directory outside every section")


def _entries(data, at):
    named, ids = _unpack("<12xHH", data, at)
    for i in range(named + ids):
        yield _unpack("<II", data, at + 16 + 8 * i)


def _version_resource(data):
    root_rva, delta = _resource_section(data)
    root = root_rva + delta

    def first_leaf(offset, depth):
        if depth > 3:
            raise VersionError("resource tree too deep")
        for _, target in _entries(data, offset):
            if target & 0x80000000:
                return first_leaf(root + (target & 0x7FFFFFFF), depth + 1)
            rva, size = _unpack("<II", data, root + target)
            start = rva + delta
            if start < 0 or start + size > len(data):
                raise VersionError("version data outside the file")
            return data[start:start + size]
        raise VersionError("empty resource directory")

    for ident, target in _entries(data, root):
        if ident == RT_VERSION and target & 0x80000000:
            return first_leaf(root + (target & 0x7FFFFFFF), 1)
    raise VersionError("no version resource")


def _align(n):
    return (n + 3) & ~3


def _block(blob, at, end):
    """One VS_VERSIONINFO-style node: (key, value bytes, wType, children span, next offset)."""
    length, value_length, kind = _unpack("<HHH", blob, at)
    if length < 6 or at + length > end:
        raise VersionError("bad block length at %d" % at)
    key_end = at + 6
    while True:
        if key_end + 2 > at + length:
            raise VersionError("unterminated key at %d" % at)
        if blob[key_end:key_end + 2] == b"\0\0":
            break
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = _align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = blob[value_at:min(value_at + value_size, at + length)]
    children = _align(value_at + value_size)
    return key, value, kind, (children, at + length), _align(at + length)


def _children(blob, span):
    at, end = span
    while at + 6 <= end:
        node = _block(blob, at, end)
        yield node
        at = node[4]


def read_version(path):
    with open(path, "rb") as f:
        data = f.read()
    blob = _version_resource(data)
    key, value, _, span, _ = _block(blob, 0, len(blob))
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise VersionError("not a VS_VERSION_INFO block")
    sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", value, 0)
    if sig != FIXED_SIGNATURE:
        raise VersionError("bad fixed-info signature")
    result = {
        "file_version": (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF),
        "product_version": (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF),
        "strings": {},
    }
    for name, _, _, table_span, _ in _children(blob, span):
        if name != "StringFileInfo":
            continue
        for _, _, _, strings_span, _ in _children(blob, table_span):
            for sname, svalue, _, _, _ in _children(blob, strings_span):
                result["strings"][sname] = svalue.decode("utf-16-le").rstrip("\0")
            break
        break
    return result


def main(argv):
    status = 0
    for path in argv[1:]:
        try:
            info = read_version(path)
        except (OSError, VersionError) as error:
            print("%s: %s" % (path, error))
            status = 1
            continue
        print("%s: file %s product %s" % (path, ".".join(map(str, info["file_version"])),
                                          ".".join(map(str, info["product_version"]))))
        for name, text in sorted(info["strings"].items()):
            print("  %s = %s" % (name, text))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
