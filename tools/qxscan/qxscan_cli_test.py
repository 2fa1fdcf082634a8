#!/usr/bin/env python3
"""qxscan end to end: a sample database, a folder of sample pests, clean
files and archives, and the scanner's output lines, JSON, exit statuses and
progress display checked from outside.

usage: qxscan_cli_test.py --qxscan EXE --qxdat EXE --samples DIR --work DIR
                          [--runner CMD] [--windows-paths]
--runner runs the programs through an emulator (wine); --windows-paths hands
them Z:\\... paths, as a Windows program sees the folders.
"""
import argparse
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import zipfile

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

    def path(self, p):
        p = os.path.abspath(p)
        return "Z:" + p.replace("/", "\\") if self.windows else p

    def run(self, exe, *args):
        proc = subprocess.run(self.runner + [exe] + list(args), capture_output=True, env=self.env, timeout=300)
        # Windows programs end their lines with CR LF; a lone CR is what a
        # progress display would leave.
        text = lambda b: b.decode("latin-1").replace("\r\n", "\n")
        return proc.returncode, text(proc.stdout), text(proc.stderr)

    def scan(self, *args):
        return self.run(self.qxscan, *args)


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
        found[path] = (name, "size matches" in tail)
    return found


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
    db = tools.path(data)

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
    check(rc == 0 and "Detections: 0\n" in out and "Scanned files: 2\n" in out, f"clean scan: {rc} {out!r}")
    rc, out, err = tools.scan("--db", db, "--masks", "*.NONE", tools.path(scan))
    check(rc == 0 and "Scanned files: 0\n" in out, f"--masks: {rc} {out!r}")

    # Errors: exit 2 with a message.
    empty = os.path.join(args.work, "empty")
    os.makedirs(empty)
    for argv, needle in (
        (["--db", tools.path(empty), tools.path(clean)], "cannot load the signature database"),
        (["--db", db, tools.path(os.path.join(args.work, "missing"))], "no such file or folder"),
        (["--db", tools.path(os.path.join(args.work, "nodb")), tools.path(clean)], "no such folder"),
        (["--bogus", tools.path(clean)], "unknown option --bogus"),
        ([], "no path to scan"),
    ):
        rc, out, err = tools.scan(*argv)
        check(rc == 2 and needle in err, f"{argv}: exit {rc}, stderr {err!r}")

    # Help and version.
    rc, out, err = tools.scan("--help")
    check(rc == 0 and "Usage: qxscan" in out, "--help")
    rc, out, err = tools.scan("--version")
    check(rc == 0 and out.startswith("qxscan "), "--version")

    # Exclusions: an excluded folder is not entered; taking it off brings it back.
    if not tools.windows:
        open(os.path.join(data, "excluded.dat"), "wb").close()
        with open(tools.env["QX_REGISTRY_FILE"], "w") as f:
            f.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hollenby\\Quellix]\nQXCLLocation=sz:%s/\n" % data)
        sub = tools.path(os.path.join(scan, "sub"))
        rc, out, err = tools.scan("--db", db, "--add-exclusion", sub, "--list-exclusions")
        check(rc == 0 and out.strip() == sub, f"--add-exclusion: {rc} {out!r} {err!r}")
        rc, out, err = tools.scan("--db", db, tools.path(scan))
        check("tapkey.dll" not in out and "Detections: 4\n" in out, f"excluded folder still scanned: {out!r}")
        rc, out, err = tools.scan("--db", db, "--remove-exclusion", sub, "--list-exclusions")
        check(rc == 0 and out.strip() == "", f"--remove-exclusion: {rc} {out!r} {err!r}")

    print(f"{'FAILED' if FAILURES else 'passed'}: {len(FAILURES)} failure(s)")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
