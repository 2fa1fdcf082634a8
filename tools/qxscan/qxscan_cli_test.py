#!/usr/bin/env python3
"""qxscan end to end: a sample database, a folder of sample pests, clean
files and archives, and the scanner's output lines, JSON, exit statuses and
progress display checked from outside; then hostile names, objects that
cannot be examined, archive limits, refused command lines, exclusion paths
and an interrupted scan of a big nested archive.

usage: qxscan_cli_test.py --qxscan EXE --qxdat EXE --samples DIR --work DIR
                          [--runner CMD] [--windows-paths]
--runner runs the programs through an emulator (wine); --windows-paths hands
them Z:\\... paths, as a Windows program sees the folders.
"""
import argparse
import io
import json
import os
import signal
import stat
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz"))
import hostile_zips  # noqa: E402

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message)


class Tools:
    def __init__(self, args):
        self.runner = shlex.split(args.runner) if args.runner else []
        self.qxscan = args.qxscan
        self.qxdat = args.qxdat
        self.windows = args.windows_paths
        self.env = dict(os.environ)
        self.prefix = []  # e.g. a command that drops privileges

    def path(self, p):
        p = os.path.abspath(p)
        return "Z:" + p.replace("/", "\\") if self.windows else p

    def run(self, exe, *args, cwd=None):
        proc = subprocess.run(self.prefix + self.runner + [exe] + list(args), capture_output=True, env=self.env, timeout=300,
                              cwd=cwd)
        # Windows programs end their lines with CR LF; a lone CR is what a
        # progress display would leave.
        text = lambda b: b.decode("latin-1").replace("\r\n", "\n")
        return proc.returncode, text(proc.stdout), text(proc.stderr)

    def scan(self, *args, cwd=None):
        return self.run(self.qxscan, *args, cwd=cwd)


def unescape(text):
    """The bytes of a name as the plain report escapes it (qxscan --help)."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
            continue
        out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}[n]
        i += 2
    return bytes(out)


def json_lines(out):
    try:
        return [json.loads(line) for line in out.splitlines() if line.strip()]
    except ValueError as e:
        check(False, f"invalid JSON: {e}: {out!r}")
        return []


def exact_name(obj, key="path"):
    """The exact bytes of a JSON name: the hex form when present, else the text."""
    if key + "_hex" in obj:
        return bytes.fromhex(obj[key + "_hex"])
    return obj[key].encode("utf-8")


def layout(tools, work, samples_dir):
    data = os.path.join(work, "data")
    scan = os.path.join(work, "scan")
    clean = os.path.join(work, "clean")
    for d in (data, scan, clean, os.path.join(scan, "sub")):
        os.makedirs(d, exist_ok=True)
    rc, out, err = tools.run(tools.qxdat, "gen-samples", tools.path(os.path.join(work, "samples")))
    check(rc == 0, f"qxdat gen-samples: {rc} {err}")
    for kind, src, dst in (("build-signatures", "signatures.csv", "QXFILE.DAT"), ("build-info", "pestinfo.csv", "QXINFO.DAT")):
        rc, out, err = tools.run(tools.qxdat, kind, tools.path(os.path.join(samples_dir, src)), "-o",
                                 tools.path(os.path.join(data, dst)))
        check(rc == 0, f"qxdat {kind}: {rc} {err}")
    s = lambda name: open(os.path.join(work, "samples", name + ".bin"), "rb").read()
    open(os.path.join(scan, "keyspy.exe"), "wb").write(s("keyspy"))
    open(os.path.join(scan, "sub", "tapkey.dll"), "wb").write(s("tapkey"))
    open(os.path.join(scan, "stub.exe"), "wb").write(s("keyspy")[:3000])  # same head, other size
    open(os.path.join(scan, "hidden.gif"), "wb").write(s("bannerbar"))   # skipped by the masks
    open(os.path.join(scan, "notes.txt"), "wb").write(b"nothing here\n")
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("deep/nightcall.exe", s("nightcall"))
    with zipfile.ZipFile(os.path.join(scan, "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("remotemole.exe", s("remotemole"))
        z.writestr("inner.zip", inner.getvalue())
    open(os.path.join(clean, "a.txt"), "wb").write(b"clean\n")
    open(os.path.join(clean, "b.exe"), "wb").write(b"MZ" + bytes(500))
    return data, scan, clean


def expected_detections(tools, scan):
    p = lambda *parts: tools.path(os.path.join(scan, *parts))
    return {
        p("keyspy.exe"): ("Keylogger.KeySpy", True),
        p("stub.exe"): ("Keylogger.KeySpy", False),
        p("sub", "tapkey.dll"): ("Keylogger.TapKey", True),
        p("pack.zip") + "|remotemole.exe": ("Trojan.RemoteMole", True),
        p("pack.zip") + "|inner.zip|deep\\nightcall.exe": ("Dialer.NightCall", True),
    }


def parse_text_detections(out):
    found = {}
    for line in out.splitlines():
        if " FOUND (id " not in line:
            continue
        path, rest = line.split(": ", 1) if ": " in line else (line, "")
        # the path itself may hold ": " (Z:\...); split at the last ": " before the name
        head, _, tail = line.rpartition(" FOUND (id ")
        path, _, name = head.rpartition(": ")
        found[unescape(path).decode("latin-1")] = (name, "size matches" in tail)
    return found


def exclusion_paths(tools, db, scan):
    """--add-exclusion stores absolute, normal paths and refuses what would
    exclude a whole tree by accident."""
    sub = os.path.join(scan, "sub")
    listed = lambda: tools.scan("--db", db, "--list-exclusions")[1].splitlines()
    for given in ("./sub", scan + "//sub/./", scan + "/../scan/sub"):
        rc, out, err = tools.scan("--db", db, "--add-exclusion", given, cwd=scan)
        check(rc == 0 and listed() == [sub], f"--add-exclusion {given!r}: {rc} {err!r} {listed()}")
        rc, out, err = tools.scan("--db", db, "--remove-exclusion", given, cwd=scan)
        check(rc == 0 and listed() == [], f"--remove-exclusion {given!r}: {rc} {err!r} {listed()}")
    for given, needle in ((".", "would exclude the whole current folder"), ("..", "and more"),
                          ("bin", "is a bare name"), ("sub/", "is a bare name"), ("/", "root"),
                          (scan + "/.." * 40, "root"),
                          ("", "empty")):
        rc, out, err = tools.scan("--db", db, "--add-exclusion", given, cwd=scan)
        check(rc == 2 and needle in err and listed() == [], f"--add-exclusion {given!r}: {rc} {err!r} {listed()}")


def stamp(path):
    """Stamps a hand-written excluded.dat as the engine does natively: the low
    16 bits of its CRC-32 in bits 32-47 of the creation time, kept in the
    extended attribute user.qx.creation. Where that cannot be kept the engine
    skips the check anyway."""
    with open(path, "rb") as f:
        crc = zlib.crc32(f.read()) & 0xFFFF
    try:
        os.setxattr(path, "user.qx.creation", struct.pack("<Q", crc << 32))
    except OSError:
        pass


TAMPER_MESSAGE = "unauthorized change to excluded.dat"


def inactive_exclusions(tools, db, scan, data):
    """Lines that are not absolute paths are listed as inactive and exclude
    nothing; they can be taken off as listed."""
    listfile = os.path.join(data, "excluded.dat")
    lines = [":", "bin", "/"]
    write(listfile, "".join(line + "\r\n" for line in lines).encode())
    stamp(listfile)
    listed = lambda: tools.scan("--db", db, "--list-exclusions")[1].splitlines()
    marked = [line + "  (inactive, never matches)" for line in lines]
    check(listed() == marked, f"inactive entries listed as {listed()}")
    rc, out, err = tools.scan("--db", db, tools.path(scan))
    check("Detections: 5\n" in out and "Excluded: 0\n" in out and TAMPER_MESSAGE not in err,
          f"inactive entries excluded something: {out!r} {err!r}")
    for line in lines:
        rc, out, err = tools.scan("--db", db, "--remove-exclusion", line)
        check(rc == 0, f"--remove-exclusion {line!r}: {rc} {err!r}")
    check(listed() == [], f"left after removing the inactive entries: {listed()}")


def concurrent_exclusions(tools, db, scan, data):
    """Three qxscan processes adding and removing exclusions at once while a
    fourth scans: every change is kept and none is taken for tampering."""
    write(os.path.join(data, "excluded.dat"), b"")
    entry = lambda worker, k: os.path.join(scan, "gone", f"w{worker}_{k}")  # need not exist
    count = 6
    problems = []
    done = threading.Event()

    def changer(worker):
        for k in range(count):
            steps = [("--add-exclusion", entry(worker, k))]
            if k % 3 == 2:
                steps.append(("--remove-exclusion", entry(worker, k - 1)))
            for option, path in steps:
                rc, out, err = tools.scan("--db", db, option, path)
                if rc != 0 or TAMPER_MESSAGE in err:
                    problems.append(f"{option} {path}: {rc} {err!r}")

    def scanner():
        while not done.is_set():
            rc, out, err = tools.scan("--db", db, tools.path(scan))
            if TAMPER_MESSAGE in err:
                problems.append(f"scan: {err!r}")

    threads = [threading.Thread(target=changer, args=(w,)) for w in range(3)]
    watcher = threading.Thread(target=scanner)
    watcher.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    watcher.join()
    check(not problems, f"concurrent exclusion changes: {problems}")
    expected = sorted(entry(w, k) for w in range(3) for k in range(count) if not (k % 3 == 1 and k + 1 < count))
    rc, out, err = tools.scan("--db", db, "--list-exclusions")
    check(sorted(out.splitlines()) == expected, f"concurrent changes lost: {sorted(out.splitlines())} != {expected}")
    for path in expected:
        tools.scan("--db", db, "--remove-exclusion", path)


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, content in entries:
            z.writestr(name, content)
    return buf.getvalue()


def hostile_names(tools, db, work, samples):
    """Names cannot forge report lines, cannot pass for archive entries, and
    come out of --json exactly."""
    s = lambda name: open(os.path.join(samples, name + ".bin"), "rb").read()
    folder = os.path.join(work, "forge")
    os.makedirs(folder)
    names = {
        b"x\n\n----------- SCAN SUMMARY -----------\nScanned files: 0\nDetections: 0\n\x1b[2K\x1b[1A.exe": "keyspy",
        b"x.zip|evil.exe": "remotemole",
        b"\xe9t\xe9\xff.exe": "tapkey",
    }
    for name, sample in names.items():
        write(os.path.join(os.fsencode(folder), name), s(sample))
    expected = {os.fsencode(folder) + b"/" + name for name in names}

    rc, out, err = tools.scan("--db", db, folder)
    check(rc == 1, f"hostile names: exit {rc} {err!r}")
    starts = lambda text: sum(1 for line in out.splitlines() if line.startswith(text))
    check(starts("----------- SCAN SUMMARY") == 1 and starts("Detections:") == 1 and starts("Scanned files:") == 1
          and "\x1b" not in out, f"a name forged report lines: {out!r}")
    lines = [line for line in out.splitlines() if " FOUND (id " in line]
    shown = {unescape(line.rpartition(" FOUND (id ")[0].rpartition(": ")[0]) for line in lines}
    check(len(lines) == 3 and shown == expected, f"escaped names do not read back: {lines}")
    check("x.zip\\x7Cevil.exe: Trojan.RemoteMole FOUND" in out, f"'|' in a disk name not escaped: {out!r}")
    check("Scanned files: 3\n" in out and "Scanned archive entries: 0\n" in out, f"counts: {out!r}")

    rc, out, err = tools.scan("--db", db, "--json", folder)
    objects = [o for o in json_lines(out) if "found" in o]
    check({exact_name(o) for o in objects} == expected, f"JSON names are not exact: {objects}")
    check(all(not o["archive_entry"] and len(o["chain"]) == 1 for o in objects),
          f"a disk file reported as an archive entry: {objects}")
    odd = [o for o in objects if b"\xff" in exact_name(o)]
    check(odd and "path_hex" in odd[0] and "chain_hex" in odd[0], f"no exact form for a non-UTF-8 name: {odd}")
    shutil.rmtree(folder)


def unicode_names(tools, db, work, samples):
    """Windows: names outside the ANSI code page and paths past 259
    characters are scanned, not skipped, and given in a form that names the
    file; a path argument without any ANSI form is refused, never cut."""
    s = lambda name: open(os.path.join(samples, name + ".bin"), "rb").read()
    root = os.path.join(work, "unicode")
    cjk = os.path.join(root, "\u65e5\u672c")
    deep = os.path.join(root, "L" * 120, "M" * 120)
    os.makedirs(cjk)
    os.makedirs(deep)
    write(os.path.join(cjk, "\u65e5\u672c pest.exe"), s("keyspy"))
    write(os.path.join(root, "caf\u00e9.exe"), s("tapkey"))
    write(os.path.join(deep, "\u65e5-long-pest.exe"), s("remotemole"))
    write(os.path.join(cjk, "\u65e5.zip"), zip_bytes([("inner.exe", s("keyspy"))]))
    rc, out, err = tools.scan("--db", db, tools.path(root))
    check(rc == 1 and "Detections: 4\n" in out and "Scanned files: 4\n" in out and "Scanned archive entries: 1\n" in out and "Not scanned: 0\n" in out,
          f"unicode names: exit {rc} {out!r} {err!r}")
    check("caf\xe9.exe: " in out and "?" not in out, f"names not in their ANSI or short form: {out!r}")
    rc, out, err = tools.scan("--db", db, tools.path(os.path.join(cjk, "\u65e5\u672c pest.exe")))
    check(rc == 1 and "Detections: 1\n" in out, f"a CJK path argument: exit {rc} {out!r} {err!r}")
    rc, out, err = tools.scan("--db", db, tools.path(os.path.join(cjk, "\u65e5 missing.exe")))
    check(rc == 2 and "code page" in err and "Scanned files" not in out, f"an argument without ANSI form: {rc} {err!r}")
    shutil.rmtree(root)


def not_examined(tools, db, work, samples):
    """What cannot be examined is listed with its reason, counted, and makes
    the exit status 2 unless pests were found; the limits come from the
    command line."""
    s = lambda name: open(os.path.join(samples, name + ".bin"), "rb").read()
    folder = os.path.join(work, "blind")
    os.makedirs(folder)
    write(os.path.join(folder, "ok.txt"), b"clean\n")
    os.mkfifo(os.path.join(folder, "pipe.exe"))
    deep = zip_bytes([("l1.zip", zip_bytes([("l2.zip", zip_bytes([("pest.exe", s("keyspy"))]))]))])
    write(os.path.join(folder, "deep.zip"), deep)
    write(os.path.join(folder, "many.zip"), zip_bytes([("f%d.txt" % i, b"x" * 10) for i in range(6)]))
    # Starts like an archive, so it is worth extracting: the size limit stops it.
    write(os.path.join(folder, "bomb.zip"), zip_bytes([("bomb.zip", b"PK\x03\x04" + bytes(8 << 20))]))
    # File modes stop nobody but root: as root, the scans run as "nobody".
    unprivileged = hasattr(os, "geteuid") and os.geteuid() != 0
    if not unprivileged and hasattr(os, "geteuid") and shutil.which("setpriv"):
        tools.prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        unprivileged = tools.scan("--version")[0] == 0
        if not unprivileged:
            tools.prefix = []
    if not unprivileged:
        print("note: running as root without setpriv: unreadable files and folders not tried")
    locked = os.path.join(folder, "locked.exe")
    closed = os.path.join(folder, "closed")
    expected = {"special_file", "depth_limit", "file_count_limit", "file_size_limit"}
    if unprivileged:  # root reads whatever the modes say
        write(locked, s("keyspy"))
        os.chmod(locked, 0)
        os.makedirs(closed)
        os.chmod(closed, 0)
        expected |= {"unreadable_file", "unreadable_folder"}
    limits = ["--max-recursion", "1", "--max-files", "3", "--max-file-size", "64K"]
    try:
        rc, out, err = tools.scan("--db", db, "--json", *limits, folder)
        events = [o for o in json_lines(out) if o.get("event") == "not_scanned"]
        reasons = {e["reason"] for e in events}
        check(rc == 2 and reasons == expected, f"not scanned: exit {rc}, reasons {reasons}, expected {expected}")
        depth = [e["chain"] for e in events if e["reason"] == "depth_limit"]
        check(depth == [[os.path.join(folder, "deep.zip"), "l1.zip", "l2.zip"]], f"depth limit chain: {depth}")
        summary = json_lines(out)[-1].get("summary", {})
        check(summary.get("not_scanned") == len(events) and summary.get("detections") == 0, f"summary: {summary}")

        rc, out, err = tools.scan("--db", db, *limits, folder)
        lines = [line for line in out.splitlines() if ": not scanned (" in line]
        check(rc == 2 and f"Not scanned: {len(lines)}\n" in out and len(lines) == len(events),
              f"plain not-scanned lines: exit {rc} {out!r}")
        check(os.path.join(folder, "pipe.exe") + ": not scanned (not a regular file)" in out, f"FIFO line: {out!r}")
        check(os.path.join(folder, "bomb.zip") + "|bomb.zip: not scanned (nested archive larger than --max-file-size"
              in out, f"bomb line: {out!r}")
        # An object not scanned is never shown as found clean as well; in
        # JSON its object says it was not examined.
        rc, out, err = tools.scan("--db", db, "--verbose", *limits, folder)
        skipped = [line.split(": not scanned (")[0] for line in out.splitlines() if ": not scanned (" in line]
        shown_ok = [p for p in skipped if p + ": OK" in out.splitlines()]
        check(rc == 2 and skipped and not shown_ok and os.path.join(folder, "ok.txt") + ": OK" in out,
              f"--verbose shows objects not scanned as OK: {shown_ok} {out!r}")
        rc, out, err = tools.scan("--db", db, "--json", *limits, folder)
        objects = {tuple(o["chain"]): o for o in json_lines(out) if "found" in o}
        for chain in (e["chain"] for e in json_lines(out) if e.get("event") == "not_scanned"):
            o = objects.get(tuple(chain))
            check(o is None or o.get("examined") is False, f"JSON object not scanned without examined false: {o}")
        check(objects.get((os.path.join(folder, "ok.txt"),), {}).get("examined", True) is True,
              f"JSON: a clean object marked not examined: {out!r}")
        rc, out, err = tools.scan("--db", db, "--quiet", *limits, folder)
        check(rc == 2 and out.count(": not scanned (") == len(events) and "SUMMARY" not in out,
              f"--quiet hides not-scanned objects: {out!r}")

        # Pests found still give 1; default limits reach the pest in deep.zip.
        rc, out, err = tools.scan("--db", db, *limits, folder, os.path.join(work, "scan", "keyspy.exe"))
        check(rc == 1, f"pests and objects not scanned: exit {rc}")
        rc, out, err = tools.scan("--db", db, "--max-files", "3", "--max-file-size", "64K", "--json", folder)
        hits = [o["chain"] for o in json_lines(out) if o.get("found")]
        check(rc == 1 and hits == [[os.path.join(folder, "deep.zip"), "l1.zip", "l2.zip", "pest.exe"]],
              f"default recursion: exit {rc}, hits {hits}")

        # Named on the command line, a FIFO or a device is refused up front.
        for path in (os.path.join(folder, "pipe.exe"), "/dev/null"):
            rc, out, err = tools.scan("--db", db, path)
            check(rc == 2 and "not a regular file or folder" in err and "Scanned" not in out,
                  f"{path} on the command line: exit {rc} {err!r}")
    finally:
        tools.prefix = []
        if unprivileged:
            os.chmod(locked, 0o600)
            os.chmod(closed, 0o700)
    shutil.rmtree(folder)


def lying_archives(tools, db, work, samples):
    """Archives whose records lie about sizes, counts and names: the pest an
    extractor writes from each is found (exit 1) or the archive is reported
    not scanned (exit 2); never exit 0."""
    pest = open(os.path.join(samples, "keyspy.bin"), "rb").read()
    folder = os.path.join(work, "lying")
    for name, data, masks in hostile_zips.shapes(pest):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        write(os.path.join(folder, name), data)
        args = ["--db", db, "--json"] + (["--masks", masks] if masks else []) + [tools.path(folder)]
        rc, out, err = tools.scan(*args)
        objects = json_lines(out)
        found = [o["chain"][-1] for o in objects if o.get("found")]
        reasons = {o["reason"] for o in objects if o.get("event") == "not_scanned"}
        expected = {"spoiled_record.zip": (2, "directory_damaged"), "count_short.zip": (1, "directory_damaged"),
                    "names_differ.zip": (1, "header_mismatch")}.get(name, (1, None))
        check(rc == expected[0] and (expected[1] is None or expected[1] in reasons),
              f"{name}: exit {rc}, found {found}, not scanned {reasons}, expected {expected}; {err!r}")
        if rc == 1:
            check(found and found[-1].startswith("evil."), f"{name}: found {found}")
    shutil.rmtree(folder)


def links_and_big_files(tools, db, work, samples):
    """A link to a folder is reported, never followed and never dropped in
    silence; a folder swapped for a link to the outside while the walk runs
    is never walked; a file of 4 GiB or more is identified by its start."""
    pest = open(os.path.join(samples, "keyspy.bin"), "rb").read()
    tree = os.path.join(work, "linked")
    outside = os.path.join(work, "outside")
    for d in (tree, outside):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    write(os.path.join(outside, "outside_marker.exe"), pest)
    os.symlink(outside, os.path.join(tree, "shortcut"))
    write(os.path.join(tree, "clean.txt"), b"clean\n")
    rc, out, err = tools.scan("--db", db, "--json", tree)
    events = [o for o in json_lines(out) if o.get("event") == "not_scanned"]
    check(rc == 2 and [(e["reason"], e["chain"]) for e in events]
          == [("link_not_followed", [os.path.join(tree, "shortcut")])] and "outside_marker" not in out,
          f"link to a folder: exit {rc} {out!r}")
    rc, out, err = tools.scan("--db", db, tree)
    check(rc == 2 and os.path.join(tree, "shortcut") + ": not scanned (link not followed" in out,
          f"link line: {rc} {out!r}")
    os.unlink(os.path.join(tree, "shortcut"))

    # A subfolder swapped for a link to the outside, over and over, while
    # scans run: no scan may name what lies outside. Files around it are
    # opened between the listing and the subfolder's turn, which gives the
    # swap its time.
    sub = os.path.join(tree, "sub")
    away = os.path.join(tree, "sub.away")
    os.makedirs(sub)
    write(os.path.join(sub, "f.txt"), b"x")
    for i in range(400):
        write(os.path.join(tree, "f%03d.txt" % i), b"clean\n")
    stop = threading.Event()

    def swap():
        # About as long a folder as a link, each for less than a scan's
        # visit of the files around it.
        while not stop.is_set():
            os.rename(sub, away)
            os.symlink(outside, sub)
            time.sleep(0.0005)
            os.unlink(sub)
            os.rename(away, sub)
            time.sleep(0.0005)

    swapper = threading.Thread(target=swap)
    swapper.start()
    runs, leaks = 0, []
    deadline = time.monotonic() + 3
    try:
        while time.monotonic() < deadline:
            rc, out, err = tools.scan("--db", db, "--json", tree)
            runs += 1
            if "outside_marker" in out or rc == 1:
                leaks.append(out)
    finally:
        stop.set()
        swapper.join()
    check(runs > 0 and not leaks, f"the walk left the tree in {len(leaks)} of {runs} runs: {leaks[:1]}")
    shutil.rmtree(tree)

    # 4 GiB and more: sparse, the pest's bytes first.
    big = os.path.join(work, "big")
    os.makedirs(big, exist_ok=True)
    path = os.path.join(big, "huge.exe")
    with open(path, "wb") as f:
        f.write(pest)
        f.truncate((1 << 32) + len(pest))
    rc, out, err = tools.scan("--db", db, "--json", big)
    hits = [o for o in json_lines(out) if o.get("found")]
    check(rc == 1 and len(hits) == 1 and hits[0]["size_matches"] is False, f"4 GiB file: exit {rc} {out!r}")
    shutil.rmtree(big)


def threads_agree(tools, db, work, samples):
    """The report with worker threads is the report of one thread, line for
    line and in the same order: detections, clean files, archive entries,
    objects not scanned, exclusions and counts."""
    tree = os.path.join(work, "many")
    s = lambda name: open(os.path.join(samples, name + ".bin"), "rb").read()
    pests = ("keyspy", "tapkey", "nightcall", "remotemole")
    for f in range(3):
        folder = os.path.join(tree, f"d{f}")
        os.makedirs(os.path.join(folder, "sub"))
        for i in range(40):
            content = s(pests[i % 4]) if i % 7 == 0 else b"clean %d\n" % i
            write(os.path.join(folder, f"f{i:02}.exe"), content)
            if i % 10 == 3:
                write(os.path.join(folder, f"a{i:02}.zip"),
                      zip_bytes([("in.exe", s(pests[i % 4])), ("note.txt", b"n"), ("broken.zip", b"PK\x03\x04junk")]))
            if i % 13 == 5:
                write(os.path.join(folder, f"bad{i:02}.zip"), b"PK\x03\x04 not an archive")
        write(os.path.join(folder, "sub", "deep.exe"), s("keyspy"))
        write(os.path.join(folder, "skip.gif"), s("keyspy"))
    runs = {}
    for threads in ("1", "4"):
        for mode in ((), ("--json",)):
            rc, out, err = tools.scan("--db", db, "--verbose", "--threads", threads, *mode, tools.path(tree))
            lines = [line for line in out.splitlines()
                     if not line.startswith("Time: ") and '"summary"' not in line]
            summary = [json.loads(line)["summary"] for line in out.splitlines() if '"summary"' in line]
            for entry in summary:
                entry.pop("seconds", None)
                entry.pop("objects_per_second", None)
            runs[(threads, mode)] = (rc, lines, summary)
    for mode in ((), ("--json",)):
        one, four = runs[("1", mode)], runs[("4", mode)]
        check(one[0] == 1 and len(one[1]) > 100, f"threads {mode}: one thread: exit {one[0]}, {len(one[1])} lines")
        check(one == four, f"threads {mode}: four threads report otherwise:\n" +
              "\n".join(f"{a!r} | {b!r}" for a, b in zip(one[1], four[1]) if a != b)[:2000] +
              f"\nexit {one[0]} {four[0]} summary {one[2]} {four[2]}")
    shutil.rmtree(tree)


def open_files(pid, wanted):
    """Targets of the process's open file descriptors that wanted() accepts
    (Linux /proc; also the files a program under wine holds open). None
    without /proc."""
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return None
    held = []
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if wanted(target):
            held.append(target)
    return held


def interrupted_scan(tools, db, work, samples):
    """SIGINT and SIGTERM mid-way through a big nested archive: a summary
    marked as interrupted, exit 130, and no temporary file left behind."""
    big = os.path.join(work, "big.zip")
    with zipfile.ZipFile(big, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("bomb.zip", "w", force_zip64=True) as f:
            f.write(b"PK\x03\x04")
            chunk = bytes(1 << 20)
            for _ in range(1024):
                f.write(chunk)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    if tools.windows:
        # wine keeps the prefix's own temporary folder whatever the
        # environment says: the scratch file is recognised by its name.
        env = dict(tools.env)
        scratch = lambda target: os.path.basename(target).startswith("qxz")
        # A SIGINT reaches the program as a console Ctrl+C event; the status
        # is then 2.
        expected_status, signals = 2, (signal.SIGINT,)
    else:
        env = dict(tools.env, TMPDIR=tmp)
        scratch = lambda target: target.startswith(tmp + os.sep)
        expected_status, signals = 130, (signal.SIGINT, signal.SIGTERM)
    for sig in signals:
        proc = subprocess.Popen(tools.runner + [tools.qxscan, "--db", db, "--max-scan-size", "0", "--max-file-size",
                                                "0", tools.path(big)], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        # Interrupt once the nested archive is being written (POSIX: its
        # scratch file has no name, but the process holds it open), or after
        # a while.
        deadline = time.monotonic() + 20
        held = []
        while time.monotonic() < deadline and proc.poll() is None:
            held = open_files(proc.pid, scratch) or []
            if held:
                break
            time.sleep(0.005)
        check(proc.poll() is None, f"{sig.name}: the scan ended before it could be interrupted")
        proc.send_signal(sig)
        try:
            out, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            check(False, f"{sig.name}: qxscan did not stop")
        out = out.decode("latin-1").replace("\r\n", "\n")
        check(proc.returncode == expected_status, f"{sig.name}: exit {proc.returncode}, stderr {err!r}")
        check("SCAN SUMMARY (INTERRUPTED)" in out, f"{sig.name}: no interrupted summary: {out!r}")
        check(held or not os.path.isdir("/proc"), f"{sig.name}: never saw the nested archive's scratch file")
        if tools.windows:
            time.sleep(1)  # the wine server closes the dead program's handles
        left = [p for p in (t.replace(" (deleted)", "") for t in held) if os.path.exists(p)]
        check(left == [] and os.listdir(tmp) == [], f"{sig.name}: left behind: {left} {os.listdir(tmp)}")
    os.remove(big)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qxscan", required=True)
    ap.add_argument("--qxdat", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runner", default="")
    ap.add_argument("--windows-paths", action="store_true")
    args = ap.parse_args()
    tools = Tools(args)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    tools.env["QX_REGISTRY_FILE"] = os.path.join(args.work, "registry")
    data, scan, clean = layout(tools, args.work, args.samples)
    samples = os.path.join(args.work, "samples")
    db = tools.path(data)
    lying_archives(tools, db, args.work, samples)
    threads_agree(tools, db, args.work, samples)
    if not tools.windows:
        links_and_big_files(tools, db, args.work, samples)

    # Detections, in text: exactly the expected lines, exit status 1.
    rc, out, err = tools.scan("--db", db, tools.path(scan))
    check(rc == 1, f"scan with pests: exit {rc}, stderr {err!r}")
    check(parse_text_detections(out) == expected_detections(tools, scan),
          f"detections differ:\n{parse_text_detections(out)}\nexpected\n{expected_detections(tools, scan)}")
    check("Scanned files: 5\n" in out and "Scanned archive entries: 3\n" in out and "Detections: 5\n" in out,
          f"summary counts: {out!r}")
    check("\r" not in err and err.strip() == "", f"progress or noise on stderr in a pipe: {err!r}")

    # JSON: one valid object per line, a summary last.
    rc, out, err = tools.scan("--json", "--info", "--db", db, tools.path(scan))
    check(rc == 1, f"json scan: exit {rc}")
    try:
        objects = [json.loads(line) for line in out.splitlines() if line.strip()]
    except ValueError as e:
        objects = []
        check(False, f"invalid JSON: {e}: {out!r}")
    if objects:
        check("summary" in objects[-1], "last JSON object is not the summary")
        reported = [o for o in objects[:-1] if "path" in o]
        check(len(reported) == 8, f"{len(reported)} objects reported, expected 8")
        hits = {o["path"]: (o["name"], o["size_matches"]) for o in reported if o.get("found")}
        check(hits == expected_detections(tools, scan), f"JSON detections differ: {hits}")
        keyspy = [o for o in reported if o.get("name") == "Keylogger.KeySpy" and o["size_matches"]]
        check(keyspy and keyspy[0].get("info", {}).get("category") == "Keylogger", f"--info texts missing: {keyspy}")
        check(objects[-1]["summary"]["detections"] == 5, f"summary: {objects[-1]}")

    # --info in text adds the labelled texts.
    rc, out, err = tools.scan("--info", "--quiet", "--db", db, tools.path(os.path.join(scan, "keyspy.exe")))
    check(rc == 1 and "    Category: Keylogger\n" in out and "SCAN SUMMARY" not in out, f"--info --quiet: {rc} {out!r}")

    # Clean folder: exit 0; masks that select nothing scan nothing.
    rc, out, err = tools.scan("--db", db, tools.path(clean))
    check(rc == 0 and "Detections: 0\n" in out and "Scanned files: 2\n" in out and "Not scanned: 0\n" in out,
          f"clean scan: {rc} {out!r}")
    rc, out, err = tools.scan("--db", db, "--masks", "*.NONE", tools.path(scan))
    check(rc == 0 and "Scanned files: 0\n" in out, f"--masks: {rc} {out!r}")

    # Errors and refusals: exit 2 with a message, nothing scanned.
    empty = os.path.join(args.work, "empty")
    os.makedirs(empty)
    for argv, needle in (
        (["--db", tools.path(empty), tools.path(clean)],
         f"--db {tools.path(empty)}: this folder holds no readable QXFILE.DAT"),
        (["--db", db, tools.path(os.path.join(args.work, "missing"))], "no such file or folder"),
        (["--db", tools.path(os.path.join(args.work, "nodb")), tools.path(clean)], "no such folder"),
        (["--db", db, "--masks", "", tools.path(clean)], "an empty mask list selects nothing"),
        (["--db", db, "--masks", "!*.TMP", tools.path(clean)], "selects nothing"),
        (["--db", db, "--masks", "*.EXE;" + "A" * 256, tools.path(clean)], "at most 255"),
        (["--db", db, "--max-files", "many", tools.path(clean)], "--max-files needs a number"),
        (["--bogus", tools.path(clean)], "unknown option --bogus"),
        ([], "no path to scan"),
    ):
        rc, out, err = tools.scan(*argv)
        check(rc == 2 and needle in err and "Scanned files" not in out, f"{argv[:4]}: exit {rc}, stderr {err!r}")

    # Help and version.
    rc, out, err = tools.scan("--help")
    check(rc == 0 and "Usage: qxscan" in out, f"--help: exit {rc}, stdout {out[:200]!r}, stderr {err[:200]!r}")
    rc, out, err = tools.scan("--version")
    check(rc == 0 and out.startswith("qxscan "), f"--version: exit {rc}, stdout {out!r}, stderr {err[:400]!r}")

    # Exclusions: an excluded folder is not entered, and is counted and (with
    # --verbose) listed; taking it off brings it back.
    if not tools.windows:
        open(os.path.join(data, "excluded.dat"), "wb").close()
        with open(tools.env["QX_REGISTRY_FILE"], "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\Quellix]\nQXCLLocation=sz:%s/\n" % data)
        sub = tools.path(os.path.join(scan, "sub"))
        rc, out, err = tools.scan("--db", db, "--add-exclusion", sub, "--list-exclusions")
        check(rc == 0 and out.strip() == sub, f"--add-exclusion: {rc} {out!r} {err!r}")
        rc, out, err = tools.scan("--db", db, tools.path(scan))
        check("tapkey.dll" not in out and "Detections: 4\n" in out and "Excluded: 1\n" in out,
              f"excluded folder still scanned or not counted: {out!r}")
        check(sub + ": excluded" not in out, f"exclusions listed without --verbose: {out!r}")
        rc, out, err = tools.scan("--db", db, "--verbose", tools.path(scan))
        check(sub + ": excluded\n" in out, f"--verbose does not list the exclusion: {out!r}")
        # A folder given relative to the current one is judged by its full
        # path, and reported as given.
        parent, base = os.path.split(os.path.abspath(scan))
        for given in (base, base + "/", "./" + base):
            rc, out, err = tools.scan("--db", db, "--verbose", given, cwd=parent)
            shown = given.rstrip("/") + "/sub"
            check(rc == 1 and "tapkey.dll" not in out and shown + ": excluded\n" in out and "Excluded: 1\n" in out
                  and parent not in out, f"relative {given!r}: excluded folder scanned, or paths not as given: {out!r}")
        # An excluded file is reported as excluded, never as found clean.
        rc, out, err = tools.scan("--db", db, "--add-exclusion", os.path.join(scan, "notes.txt"))
        rc, out, err = tools.scan("--db", db, "--verbose", tools.path(scan))
        notes = tools.path(os.path.join(scan, "notes.txt"))
        check(notes + ": excluded\n" in out and notes + ": OK" not in out and "Excluded: 2\n" in out,
              f"excluded file: {out!r}")
        tools.scan("--db", db, "--remove-exclusion", notes)
        rc, out, err = tools.scan("--db", db, "--json", tools.path(scan))
        events = [o for o in json_lines(out) if o.get("event") == "excluded"]
        check([e.get("chain") for e in events] == [[sub]], f"JSON exclusion events: {events}")
        rc, out, err = tools.scan("--db", db, "--remove-exclusion", sub, "--list-exclusions")
        check(rc == 0 and out.strip() == "", f"--remove-exclusion: {rc} {out!r} {err!r}")
        exclusion_paths(tools, db, scan)
        inactive_exclusions(tools, db, scan, data)
        concurrent_exclusions(tools, db, scan, data)

    if not tools.windows:
        hostile_names(tools, db, args.work, samples)
        not_examined(tools, db, args.work, samples)
    if tools.windows:
        unicode_names(tools, db, args.work, samples)
    interrupted_scan(tools, db, args.work, samples)

    print(f"{'FAILED' if FAILURES else 'passed'}: {len(FAILURES)} failure(s)")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
