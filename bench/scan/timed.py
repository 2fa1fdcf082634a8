#!/usr/bin/env python3
"""Runs a command once and prints its wall time and the CPU time it used
(user + system, children included), in seconds: "WALL CPU".

  timed.py "ALLOWED_STATUSES" COMMAND [ARG...]

Standard output of the command is discarded, its standard error kept.
Exit 0 when the command's exit status is one of ALLOWED_STATUSES (blank-
separated), else 2.
"""

import os
import resource
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    allowed = {int(s) for s in sys.argv[1].split()}
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    status = subprocess.call(sys.argv[2:], stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if status not in allowed:
        print("%s: exit status %d" % (os.path.basename(sys.argv[2]), status), file=sys.stderr)
        return 2
    print("%.6f %.6f" % (wall, cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
