"""ZIP archives whose records lie, written byte by byte: the shapes an
attacker uses to hide a pest from a scanner while extractors still write it.

Used by make_archive_scan_seeds.py (fuzz seeds) and by the qxscan end-to-end
test (tools/qxscan/qxscan_cli_test.py). Every function returns bytes.
"""
import struct
import zlib

STORED, DEFLATED = 0, 8
FLAG_DESCRIPTOR = 0x0008
TIME, DATE = 0x6000, 0x5021  # fixed, so the archives are repeatable


def _deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def entry(name, content, method=DEFLATED, local_name=None, stated_size=None, descriptor=False, zip64_size=None):
    """One entry. stated_size: the uncompressed size both headers state
    (default: the true one); descriptor: flag bit 3, zeros in the local
    header and a data descriptor after the data; zip64_size: the size stated
    through ZIP64 extra fields (0xFFFFFFFF in the 32-bit fields)."""
    return dict(name=name.encode() if isinstance(name, str) else name,
                local_name=(local_name.encode() if isinstance(local_name, str) else local_name),
                content=content, method=method, stated_size=stated_size, descriptor=descriptor,
                zip64_size=zip64_size)


def build(entries, stated_count=None, spoil_record=None):
    """The archive. stated_count: the entry count the end record gives
    (default: the true one); spoil_record: index of a directory record whose
    signature is broken."""
    out = bytearray()
    central = []
    for e in entries:
        data = _deflate(e["content"]) if e["method"] == DEFLATED else e["content"]
        crc = zlib.crc32(e["content"]) & 0xFFFFFFFF
        usize = len(e["content"]) if e["stated_size"] is None else e["stated_size"]
        csize = len(data)
        flags = FLAG_DESCRIPTOR if e["descriptor"] else 0
        extra_local = extra_central = b""
        if e["zip64_size"] is not None:
            extra_local = struct.pack("<HHQQ", 1, 16, e["zip64_size"], csize)
            usize32 = csize32 = 0xFFFFFFFF
        else:
            usize32, csize32 = usize, csize
        local_name = e["local_name"] if e["local_name"] is not None else e["name"]
        offset = len(out)
        l_crc, l_c, l_u = (0, 0, 0) if e["descriptor"] else (crc, csize32, usize32)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, flags, e["method"], TIME, DATE, l_crc, l_c, l_u,
                           len(local_name), len(extra_local)) + local_name + extra_local
        out += data
        if e["descriptor"]:
            out += struct.pack("<IIII", 0x08074B50, crc, csize, usize & 0xFFFFFFFF)
        if e["zip64_size"] is not None:
            extra_central = struct.pack("<HHQQ", 1, 16, e["zip64_size"], csize)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, flags, e["method"], TIME, DATE, crc,
                                   csize32, usize32, len(e["name"]), len(extra_central), 0, 0, 0, 0, offset)
                       + e["name"] + extra_central)
    directory_offset = len(out)
    for i, record in enumerate(central):
        out += (b"XX\x01\x02" + record[4:]) if i == spoil_record else record
    count = len(entries) if stated_count is None else stated_count
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(out) - directory_offset, directory_offset, 0)
    return bytes(out)


def plain(entries):
    return build([entry(*e) for e in entries])


def shapes(pest, pest_name=b"evil.exe", clean=b"clean text\n"):
    """(file name, archive bytes, masks or None) for every hiding place: each
    holds `pest` where an extractor finds it. masks: what the scan needs to
    be run with for the shape to matter."""
    inner = plain([(pest_name, pest)])
    yield "size_one.zip", build([entry(pest_name, pest, stated_size=1), entry("a.txt", clean)]), None
    yield "size_one_stored.zip", build([entry(pest_name, pest, STORED, stated_size=1)]), None
    yield "descriptor_zero.zip", build([entry(pest_name, pest, stated_size=0, descriptor=True)]), None
    yield "zip64_size.zip", build([entry(pest_name, pest, zip64_size=(1 << 32) + 3000)]), None
    yield "inner_size_zero.zip", build([entry("x.zip", inner, stated_size=0)]), None
    yield "count_short.zip", build([entry("a.txt", clean), entry(pest_name, pest)], stated_count=1), None
    yield "spoiled_record.zip", build([entry("a.txt", clean), entry("b.txt", clean), entry(pest_name, pest)],
                                      spoil_record=1), None
    yield "names_differ.zip", build([entry("evil.gif", pest, local_name=pest_name)]), "*.exe;*.zip"
    for i, name in enumerate((b"evil.exe.", b"evil.exe ", b"evil.exe::$DATA")):
        yield "windows_name_%d.zip" % i, build([entry(name, pest)]), "*.exe;*.zip"
