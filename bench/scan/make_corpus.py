#!/usr/bin/env python3
"""Generates the folder-scan benchmark corpus and its signature tables.

Everything is harmless generated data: seeded pseudo-random bytes and word
salad behind a per-file banner, a few GIF/BMP headers, and ZIP archives of
the same (some holding ZIPs of their own). The same seed gives the same tree.

Output in --out DIR:
  tree/            the corpus to scan
  signatures.csv   qxdat build-signatures source: mostly fake signatures,
                   plus signatures that cover real files and ZIP entries
  known.hdb        the covered objects as an MD5 hash database (md5:size:name)
  expected.tsv     the detections a scan must report: display path relative
                   to tree/ (ZIP entries as "archive|entry", "\\" between the
                   entry's folders), a tab, the signature name
  manifest.txt     counts and sizes of what was generated
"""

import argparse
import hashlib
import io
import math
import os
import random
import shutil
import sys
import zipfile
import zlib

PREFIX_LIMIT = 2047          # bytes identified per file or entry
KIB = 1024
MIB = 1024 * KIB
ZIP_DATE = (2020, 1, 2, 3, 4, 6)  # fixed, so archives are byte-for-byte repeatable

BINARY_EXTS = [".exe", ".dll", ".sys", ".ocx", ".dat", ".bin", ".tmp", ".doc", ".cpl", ".scr"]
TEXT_EXTS = [".txt", ".log", ".ini", ".cfg", ".csv", ".md", ".bat"]
BARE_NAMES = ["README", "LICENSE", "Makefile", "CHANGES", "NOTICE"]
WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu amber basalt cobalt dune ember "
         "fjord granite harbor island jasper kelp lagoon meadow nectar orchid pebble quartz river slate "
         "thistle umber valley willow yarrow zephyr setting value option entry record buffer folder report "
         "status config window service update module driver printer network session profile").split()
PEST_KINDS = ["Adware", "Spyware", "Trojan", "Dialer", "Keylogger", "Hijacker", "Worm", "Backdoor"]


def crc_prefix(data):
    return zlib.crc32(data[:PREFIX_LIMIT]) & 0xFFFFFFFF


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.serial = 0
        self.lines = [self._line() for _ in range(4000)]

    def _line(self):
        n = self.rng.randint(3, 16)
        return " ".join(self.rng.choice(WORDS) for _ in range(n))

    def banner(self, kind):
        # A unique first line: no two generated objects share their identified prefix.
        self.serial += 1
        return b"QUELLIX BENCH %s %08d HARMLESS GENERATED DATA\n" % (kind.encode(), self.serial)

    def binary(self, size):
        head = self.banner("BIN")
        return (head + self.rng.randbytes(max(0, size - len(head))))[:size]

    def text(self, size):
        out = [self.banner("TXT")]
        total = len(out[0])
        while total < size:
            chunk = "\r\n".join(self.rng.choices(self.lines, k=64)).encode() + b"\r\n"
            out.append(chunk)
            total += len(chunk)
        return b"".join(out)[:size]

    def gif(self, size):
        head = b"GIF89a" + self.rng.randbytes(7) + self.banner("GIF")
        return (head + self.rng.randbytes(max(0, size - len(head))))[:size]

    def bmp(self, size):
        head = b"BM" + size.to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") + self.banner("BMP")
        return (head + self.rng.randbytes(max(0, size - len(head))))[:size]

    def content_for(self, ext, size):
        if ext in TEXT_EXTS or ext == "":
            return self.text(size)
        return self.binary(size)

    def small_size(self):
        return int(math.exp(self.rng.uniform(math.log(1 * KIB), math.log(64 * KIB))))

    def large_size(self):
        return int(math.exp(self.rng.uniform(math.log(64 * KIB), math.log(2 * MIB))))

    def word(self):
        return self.rng.choice(WORDS)

    def file_name(self, ext):
        stem = "%s_%s%d" % (self.word(), self.word(), self.rng.randint(0, 999))
        if self.rng.random() < 0.15:
            stem = stem.capitalize()
        if self.rng.random() < 0.1:
            ext = ext.upper()
        return stem + ext


class Corpus:
    """Builds the tree and remembers every identifiable object in it."""

    def __init__(self, gen, root):
        self.gen = gen
        self.root = root
        self.disk_files = []   # (relpath, size, crc, md5, eligible)
        self.entries = []      # (display relpath, size, crc, md5, depth)
        self.bytes_written = 0
        self.counts = {}

    def count(self, kind, n=1):
        self.counts[kind] = self.counts.get(kind, 0) + n

    def write(self, rel, data, eligible):
        path = os.path.join(self.root, rel)
        with open(path, "wb") as f:
            f.write(data)
        self.bytes_written += len(data)
        self.disk_files.append((rel, len(data), crc_prefix(data), hashlib.md5(data).hexdigest(), eligible))

    def zip_bytes(self, display, depth, nest_left):
        """A ZIP of generated entries; records each identifiable entry under display."""
        gen = self.gen
        rng = gen.rng
        buf = io.BytesIO()
        names = set()
        with zipfile.ZipFile(buf, "w") as z:
            for i in range(rng.randint(1, 16)):
                folder = ""
                if rng.random() < 0.3:
                    folder = "/".join(gen.word() for _ in range(rng.randint(1, 2))) + "/"
                roll = rng.random()
                if roll < 0.04:
                    ext = ".gif"
                    data = gen.gif(gen.small_size())
                elif roll < 0.06:
                    ext = ".zipped.txt"  # holds ".ZIP" but is no archive
                    data = gen.text(gen.small_size())
                else:
                    ext = rng.choice(BINARY_EXTS + TEXT_EXTS)
                    data = gen.content_for(ext, gen.small_size())
                name = folder + gen.file_name(ext)
                if name.lower() in names:
                    continue
                names.add(name.lower())
                self.add_entry(z, name, data, display, depth, eligible=ext != ".gif")
            if nest_left > 0:
                name = ("inner%d.zip" % depth) if rng.random() < 0.7 else ("Pack%d.ZIP" % depth)
                inner_display = display + "|" + name
                self.count("nested_zip")
                data = self.zip_bytes(inner_display, depth + 1, nest_left - 1)
                self.add_entry(z, name, data, display, depth, eligible=False)
        return buf.getvalue()

    def add_entry(self, z, name, data, display, depth, eligible):
        info = zipfile.ZipInfo(name, date_time=ZIP_DATE)
        info.compress_type = zipfile.ZIP_STORED if self.gen.rng.random() < 0.2 else zipfile.ZIP_DEFLATED
        z.writestr(info, data)
        self.count("zip_entry")
        if eligible:
            shown = display + "|" + name.replace("/", "\\")
            self.entries.append((shown, len(data), crc_prefix(data), hashlib.md5(data).hexdigest(), depth))


def make_folders(gen, count):
    folders = [""]
    depth = {"": 0}
    while len(folders) < count:
        parent = gen.rng.choice(folders[: max(1, len(folders) // 2 + 1)])
        if depth[parent] >= 5:
            continue
        name = "%s_%03d" % (gen.word(), len(folders))
        path = os.path.join(parent, name) if parent else name
        folders.append(path)
        depth[path] = depth[parent] + 1
    return folders


def plan_kinds(gen, files, zip_share):
    n_zip = max(1, round(files * zip_share))
    n_image = max(2, files // 100)
    n_huge = max(1, files // 5000)
    n_bare = max(1, files // 200)
    n_large = max(1, round(files * 0.03))
    kinds = (["zip"] * n_zip + ["gif", "bmp"] * (n_image // 2) + ["huge"] * n_huge + ["bare"] * n_bare +
             ["large"] * n_large)
    kinds += ["small"] * max(0, files - len(kinds))
    gen.rng.shuffle(kinds)
    return kinds[:files]


def build_tree(gen, args, root):
    corpus = Corpus(gen, root)
    folders = make_folders(gen, args.folders)
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    used = set()
    for kind in plan_kinds(gen, args.files, args.zip_share):
        folder = gen.rng.choice(folders)
        while True:
            if kind == "zip":
                name = gen.file_name(".zip")
            elif kind in ("gif", "bmp"):
                name = gen.file_name("." + kind)
            elif kind == "bare":
                name = "%s_%d" % (gen.rng.choice(BARE_NAMES), gen.rng.randint(0, 99999))
            else:
                name = gen.file_name(gen.rng.choice(BINARY_EXTS + TEXT_EXTS))
            rel = os.path.join(folder, name) if folder else name
            if rel.lower() not in used:
                used.add(rel.lower())
                break
        corpus.count(kind)
        if kind == "zip":
            roll = gen.rng.random()
            nest = 2 if roll < 0.03 else 1 if roll < 0.15 else 0
            corpus.write(rel, corpus.zip_bytes(rel, 1, nest), eligible=False)
        elif kind == "gif":
            corpus.write(rel, gen.gif(gen.small_size()), eligible=False)
        elif kind == "bmp":
            corpus.write(rel, gen.bmp(gen.small_size()), eligible=False)
        elif kind == "huge":
            corpus.write(rel, gen.binary(gen.rng.randint(10 * MIB, 40 * MIB)), eligible=False)
        elif kind == "bare":
            corpus.write(rel, gen.text(gen.small_size()), eligible=False)
        else:
            ext = os.path.splitext(name)[1].lower()
            size = gen.large_size() if kind == "large" else gen.small_size()
            corpus.write(rel, gen.content_for(ext, size), eligible=True)
    return corpus


def fake_name(gen):
    return "%s.%s%s.%s" % (gen.rng.choice(PEST_KINDS), gen.word().capitalize(), gen.word().capitalize(),
                           gen.rng.choice("ABCDEFGH"))


def fake_size(gen):
    # Log-normal around 96 KiB, the usual spread of such programs, kept within 200 B .. 6 MiB.
    while True:
        size = int(math.exp(gen.rng.gauss(math.log(96 * KIB), 1.4)))
        if 200 <= size <= 6 * MIB:
            return size


def write_tables(gen, args, corpus, out):
    rng = gen.rng
    n_files = min(len([f for f in corpus.disk_files if f[4]]), max(1, args.files // 100))
    n_entries = min(len(corpus.entries), max(1, args.files // 330))
    known_files = rng.sample([f for f in corpus.disk_files if f[4]], n_files)
    # Make sure nested entries are among the covered ones.
    deep = [e for e in corpus.entries if e[4] >= 2]
    shallow = [e for e in corpus.entries if e[4] < 2]
    n_deep = min(len(deep), max(1, n_entries // 4))
    known_entries = rng.sample(deep, n_deep) + rng.sample(shallow, min(len(shallow), n_entries - n_deep))

    taken = set()
    for obj in corpus.disk_files + corpus.entries:
        taken.add(obj[2])
        taken.add(obj[2] ^ 0xFFFFFFFF)

    rows, hdb, expected = [], [], []
    pest_id = 0
    for kind, objs in (("File", known_files), ("Entry", known_entries)):
        for display, size, crc, md5, _ in objs:
            pest_id += 1
            name = "Trojan.Bench%s.%05d" % (kind, pest_id)
            # Some signatures carry the complemented checksum, which must match as well.
            pvt = crc ^ 0xFFFFFFFF if rng.random() < 0.1 else crc
            rows.append((pest_id, name, pvt, size))
            hdb.append("%s:%d:%s" % (md5, size, name))
            expected.append("%s\t%s" % (display, name))
    while len(rows) < args.signatures:
        pest_id += 1
        pvt = rng.getrandbits(32)
        if pvt in (0, 0xFFFFFFFF) or pvt in taken:
            continue
        taken.add(pvt)
        taken.add(pvt ^ 0xFFFFFFFF)
        rows.append((pest_id, fake_name(gen), pvt, fake_size(gen)))
    rng.shuffle(rows)

    with open(os.path.join(out, "signatures.csv"), "w", newline="\n") as f:
        f.write("# Folder-scan benchmark signatures (generated by make_corpus.py, seed %d).\n" % args.seed)
        f.write("pest_id,name,pvt,file_size\n")
        for pid, name, pvt, size in rows:
            f.write("%d,%s,0x%08X,%d\n" % (pid, name, pvt, size))
    with open(os.path.join(out, "known.hdb"), "w", newline="\n") as f:
        f.write("\n".join(hdb) + "\n")
    with open(os.path.join(out, "expected.tsv"), "w", newline="\n") as f:
        f.write("\n".join(sorted(expected)) + "\n")
    return len(known_files), len(known_entries), max(r[3] for r in rows)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True, help="output folder (replaced)")
    p.add_argument("--files", type=int, default=20000, help="files in the tree (default 20000)")
    p.add_argument("--folders", type=int, default=400, help="folders in the tree (default 400)")
    p.add_argument("--signatures", type=int, default=10000, help="signatures in the table (default 10000)")
    p.add_argument("--seed", type=int, default=20240611, help="PRNG seed")
    p.add_argument("--zip-share", type=float, default=0.015,
                   help="share of the files that are ZIP archives (default 0.015)")
    args = p.parse_args()
    if not 0 < args.zip_share < 0.5:
        p.error("--zip-share must lie between 0 and 0.5")
    if args.files < 10 or args.folders < 1 or args.signatures < 1:
        p.error("need at least 10 files, 1 folder and 1 signature")

    out = args.out
    if os.path.exists(out):
        shutil.rmtree(out)
    root = os.path.join(out, "tree")
    os.makedirs(root)
    gen = Generator(args.seed)
    corpus = build_tree(gen, args, root)
    n_files, n_entries, largest = write_tables(gen, args, corpus, out)

    summary = [
        "seed %d" % args.seed,
        "files %d" % len(corpus.disk_files),
        "folders %d" % args.folders,
        "bytes %d" % corpus.bytes_written,
    ] + ["%s %d" % (k, v) for k, v in sorted(corpus.counts.items())] + [
        "signatures %d" % args.signatures,
        "known_files %d" % n_files,
        "known_entries %d" % n_entries,
        "largest_signature_size %d" % largest,
    ]
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(summary) + "\n")
    print("; ".join(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
