#!/usr/bin/env python3
"""Compares what the scanners of the folder-scan benchmark found with the
expected detections that make_corpus.py wrote.

  check_detections.py --expected expected.tsv --root TREE
                      [--qxscan OUT] [--walker OUT] [--clamscan OUT]

qxscan:   every "path: Name FOUND (id N, size ...)" line; must equal the
          expected (display path, name) pairs exactly, each with "size matches".
          Names are read back from qxscan's escaped form (docs/qxscan.md); an
          output with a backslash that starts no escape comes from a qxscan
          that wrote names raw and is taken as it is.
walker:   the paths qx_min_walker -v printed; must equal the expected files on
          disk (the walker does not open archives).
clamscan: every "path: Name.UNOFFICIAL FOUND" line (run with --allmatch);
          clamscan names the file on disk, so an expected ZIP entry counts as
          (its outermost archive, name).
Exit 0 when everything given matches, 1 otherwise.
"""

import argparse
import re
import sys

QXSCAN_LINE = re.compile(r"^(.*): (.+) FOUND \(id (-?\d+), (size matches|size differs)\)$")
CLAMSCAN_LINE = re.compile(r"^(.*): (.+?)(?:\.UNOFFICIAL)? FOUND$")


ESCAPE = re.compile(r"\\(\\|n|r|t|x[0-9A-Fa-f]{2})")
SIMPLE = {"\\": "\\", "n": "\n", "r": "\r", "t": "\t"}


def writes_escaped(lines):
    """True unless some backslash in the lines starts no escape."""
    return all(ESCAPE.sub("", line).count("\\") == 0 for line in lines)


def unescape(text):
    def one(m):
        code = m.group(1)
        return SIMPLE[code] if code in SIMPLE else chr(int(code[1:], 16))
    return ESCAPE.sub(one, text)


def relative(path, root):
    prefix = root.rstrip("/") + "/"
    return path[len(prefix):] if path.startswith(prefix) else path


def compare(label, found, expected, show=5):
    missing = sorted(expected - found)
    extra = sorted(found - expected)
    ok = not missing and not extra
    print("%-9s %s: %d found, %d expected%s" % (label, "OK  " if ok else "FAIL", len(found), len(expected),
                                                 "" if ok else ", %d missing, %d unexpected" % (len(missing), len(extra))))
    for item in missing[:show]:
        print("    missing:    %s" % (item,))
    for item in extra[:show]:
        print("    unexpected: %s" % (item,))
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--expected", required=True)
    p.add_argument("--root", required=True, help="the scanned tree, as given to the scanners")
    p.add_argument("--qxscan")
    p.add_argument("--walker")
    p.add_argument("--clamscan")
    args = p.parse_args()

    expected = set()
    with open(args.expected) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                path, name = line.split("\t")
                expected.add((path, name))

    ok = True
    if args.qxscan:
        found, differs = set(), []
        with open(args.qxscan, errors="replace") as f:
            lines = [line.rstrip("\n") for line in f]
        matches = [m for m in map(QXSCAN_LINE.match, lines) if m]
        read = unescape if writes_escaped(m.group(0) for m in matches) else (lambda text: text)
        for m in matches:
            found.add((relative(read(m.group(1)), args.root), read(m.group(2))))
            if m.group(4) != "size matches":
                differs.append(m.group(1))
        ok &= compare("qxscan", found, expected)
        if differs:
            print("    size differs for %d detections, e.g. %s" % (len(differs), differs[0]))
            ok = False
    if args.walker:
        found = set()
        with open(args.walker, errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("files "):
                    found.add(relative(line, args.root))
        ok &= compare("walker", found, {path for path, _ in expected if "|" not in path})
    if args.clamscan:
        found = set()
        with open(args.clamscan, errors="replace") as f:
            for line in f:
                m = CLAMSCAN_LINE.match(line.rstrip("\n"))
                if m:
                    found.add((relative(m.group(1), args.root), m.group(2)))
        ok &= compare("clamscan", found, {(path.split("|")[0], name) for path, name in expected})
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
