#!/usr/bin/env python3
"""qxcookies end to end: a home folder with a Firefox profile and a Chrome
profile in their Linux places, a list written by qxdat; scan, clean, --json,
--profile, --password and the exit statuses checked from outside, then a
store held by another connection and a damaged one.

usage: qxcookies_cli_test.py --qxcookies EXE --qxdat EXE --work DIR
"""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from store_layouts import make_store, stored  # noqa: E402

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL:", message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qxcookies", required=True)
    parser.add_argument("--qxdat", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    firefox = os.path.join(home, ".mozilla", "firefox")
    ff_profile = os.path.join(firefox, "x1.default-release")
    chrome = os.path.join(home, ".config", "google-chrome")
    os.makedirs(ff_profile)
    os.makedirs(os.path.join(chrome, "Default", "Network"))
    with open(os.path.join(firefox, "profiles.ini"), "w") as f:
        f.write("[Profile0]\nName=default-release\nIsRelative=1\nPath=x1.default-release\n")
    with open(os.path.join(chrome, "Local State"), "w") as f:
        json.dump({"profile": {"info_cache": {"Default": {"name": "Person 1"}}}}, f)

    with open(os.path.join(work, "cookies.csv"), "w") as f:
        f.write("pattern,note\nadtrack,an ad network\n@spyhost.example,a tracker\n")
    with open(os.path.join(work, "keep.csv"), "w") as f:
        f.write("site,name,marker\nadtrack.example,opt-out,keepme-marker\n")
    lists = os.path.join(work, "spyware.dat")
    other = os.path.join(work, "other.dat")
    for out, extra in ((lists, []), (other, ["--password", "Other.Pass1"])):
        subprocess.run([args.qxdat, "build-cookies", os.path.join(work, "cookies.csv"), os.path.join(work, "keep.csv"),
                        "-o", out] + extra, check=True, capture_output=True)

    rows = [(".adtrack.example", "uid", "1"), ("www.spyhost.example", "id", "2"), ("spyhost.example", "sid", "3"),
            ("harmless.example", "uid", "4"), (".adtrack.example", "keepme-marker-pref", "5")]
    ff_store = os.path.join(ff_profile, "cookies.sqlite")
    ch_store = os.path.join(chrome, "Default", "Network", "Cookies")
    make_store("firefox", ff_store, rows)
    make_store("chromium", ch_store, rows)
    remaining = [(".adtrack.example", "keepme-marker-pref"), ("harmless.example", "uid"),
                 ("www.spyhost.example", "id")]

    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)

    def run(*command):
        proc = subprocess.run([args.qxcookies] + list(command), capture_output=True, env=env, timeout=120,
                              text=True)
        return proc.returncode, proc.stdout, proc.stderr

    # scan: found, nothing changed.
    code, out, err = run("scan", "--list", lists)
    check(code == 1, "scan with listed cookies exits 1, got %d: %s" % (code, err))
    check("firefox:x1.default-release  " + ff_store in out, "scan names the Firefox store:\n" + out)
    check("chrome:Default  " + ch_store in out, "scan names the Chrome store:\n" + out)
    check(out.count("  found  ") == 4, "scan lists two cookies per store:\n" + out)
    check("  found  .adtrack.example  uid  (rule adtrack)" in out, "scan shows host, name, rule:\n" + out)
    check(len(stored("firefox", ff_store)) == 5 and len(stored("chromium", ch_store)) == 5, "scan changes nothing")

    # --json scan.
    code, out, err = run("scan", "--json", "--list", lists)
    report = json.loads(out)
    check(code == 1 and report["command"] == "scan" and report["found"] == 4 and report["untouched"] == 0,
          "json scan summary: " + out)
    stores = {s["store"]: s for s in report["stores"]}
    check(set(stores) == {"firefox:x1.default-release", "chrome:Default"}, "json stores: %s" % list(stores))
    ff = stores.get("firefox:x1.default-release", {})
    check(ff.get("kind") == "firefox" and ff.get("status") == "ok" and ff.get("rows") == 5 and ff.get("kept") == 1,
          "json store fields: %s" % ff)
    check(sorted((c["host"], c["name"], c["removed"]) for c in ff.get("cookies", [])) ==
          [(".adtrack.example", "uid", False), ("spyhost.example", "sid", False)], "json cookies: %s" % ff)

    # Another password: an error, 2.
    code, out, err = run("scan", "--list", other)
    check(code == 2 and "cannot load the lists" in err, "wrong password exits 2: %d %s" % (code, err))
    code, out, err = run("scan", "--list", other, "--password", "Other.Pass1")
    check(code == 1, "--password opens the other list: %d %s" % (code, err))

    # A store held by another connection: left whole, exit 2 with nothing removed.
    holder = sqlite3.connect(ch_store, isolation_level=None)
    holder.execute("PRAGMA locking_mode = EXCLUSIVE")
    holder.execute("BEGIN EXCLUSIVE")
    code, out, err = run("clean", "--json", "--list", lists, "--profile", os.path.join(chrome, "Default"))
    report = json.loads(out)
    check(code == 2 and report["stores"][0]["status"] == "busy" and report["removed"] == 0,
          "a held store is busy, exit 2: %d %s" % (code, out))
    holder.close()
    check(len(stored("chromium", ch_store)) == 5, "the held store lost nothing")

    # A running Firefox (its lock link names a live process): in use.
    lock = os.path.join(ff_profile, "lock")
    os.symlink("127.0.1.1:+%d" % os.getpid(), lock)
    code, out, err = run("clean", "--list", lists, "--profile", ff_profile)
    check(code == 2 and ": in use" in out and "left untouched" in out, "a running Firefox's store: %d\n%s" % (code, out))
    os.unlink(lock)

    # clean: removed, the rest kept, the stores sound, journal modes kept.
    code, out, err = run("clean", "--list", lists)
    check(code == 1, "clean exits 1 when it removed cookies: %d %s" % (code, err))
    check(out.count("  removed  ") == 4 and "4 cookies removed, 2 kept, 0 not cleaned" in out, "clean output:\n" + out)
    check(stored("firefox", ff_store) == remaining, "Firefox rows left: %s" % stored("firefox", ff_store))
    check(stored("chromium", ch_store) == remaining, "Chrome rows left: %s" % stored("chromium", ch_store))
    for path, mode in ((ff_store, "wal"), (ch_store, "delete")):
        db = sqlite3.connect(path)
        check(db.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "integrity of " + path)
        check(db.execute("PRAGMA journal_mode").fetchone()[0] == mode, "journal mode of " + path)
        db.close()
    code, out, err = run("clean", "--list", lists)
    check(code == 0, "a second clean finds nothing, exit 0: %d\n%s" % (code, out))

    # A damaged store named with --profile: reported, untouched, exit 2.
    damaged = os.path.join(work, "damaged")
    os.makedirs(damaged)
    with open(os.path.join(damaged, "cookies.sqlite"), "wb") as f:
        f.write(b"SQLite format 3\0" + b"\x5a" * 4000)
    code, out, err = run("clean", "--json", "--list", lists, "--profile", damaged)
    report = json.loads(out)
    check(code == 2 and report["stores"][0]["status"] == "damaged", "damaged store: %d %s" % (code, out))
    with open(os.path.join(damaged, "cookies.sqlite"), "rb") as f:
        check(f.read() == b"SQLite format 3\0" + b"\x5a" * 4000, "the damaged store is untouched")

    # Bad command lines and folders without stores.
    for command in (["wipe"], ["scan", "--profile", os.path.join(work, "nowhere"), "--list", lists], []):
        code, out, err = run(*command)
        check(code == 2 and err, "%s exits 2 with a message: %d" % (command, code))

    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
