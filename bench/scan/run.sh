#!/usr/bin/env bash
# Folder-scan benchmark: qxscan against the least a checksum scanner can do
# (qx_min_walker) and against clamscan with the same known files, on one
# generated corpus with a warm cache. See bench/README.md, "Folder scan".
#
#   bench/scan/run.sh [--regen] [--files N] [--folders N] [--zip-share F]
#                     [--runs N] [--threads N] [--build-dir DIR] [--no-build]
#                     [--no-clamscan]
#
# qxscan and the walker each run on one thread and on --threads threads
# (default: the machine's cores).
#
# Results: a table on standard output and in build/bench-scan.txt.
# Exit 0 when every scanner found exactly the expected set, 1 when one did
# not, 2 when something could not be built or run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

files=20000
folders=400
runs=3
build_dir=build/native
regen=0
build=1
with_clam=1
zip_share=0.015
threads=$(nproc)
while [[ $# -gt 0 ]]; do
  case "$1" in
    --regen) regen=1 ;;
    --files) files=$2; shift ;;
    --folders) folders=$2; shift ;;
    --runs) runs=$2; shift ;;
    --zip-share) zip_share=$2; shift ;;
    --threads) threads=$2; shift ;;
    --build-dir) build_dir=$2; shift ;;
    --no-build) build=0 ;;
    --no-clamscan) with_clam=0 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

die() { echo "run.sh: $*" >&2; exit 2; }
note() { echo "== $*" >&2; }

work=build/bench-scan
# The project's corpus keeps its folder; others get one each.
corpus=build/bench-corpus
[[ $zip_share == 0.015 ]] || corpus=build/bench-corpus-zip$zip_share
results=build/bench-scan.txt
mkdir -p "$work"

# --- build --------------------------------------------------------------------
if [[ $build == 1 ]]; then
  note "building qxscan, qxengine and qxdat in $build_dir"
  if [[ $build_dir == build/native ]]; then
    cmake --preset native >"$work/cmake.log" 2>&1 || die "configure failed, see $work/cmake.log"
    cmake --build --preset native --target qxscan qxengine qxdat >>"$work/cmake.log" 2>&1 ||
      die "build failed, see $work/cmake.log"
  else
    cmake --preset native -B "$build_dir" >"$work/cmake.log" 2>&1 || die "configure failed, see $work/cmake.log"
    cmake --build "$build_dir" --target qxscan qxengine qxdat >>"$work/cmake.log" 2>&1 ||
      die "build failed, see $work/cmake.log"
  fi
fi
qxscan=$build_dir/bin/qxscan
qxdat=$build_dir/bin/qxdat
[[ -x $qxscan ]] || die "$qxscan not found (build it, or give --build-dir)"
[[ -x $qxdat ]] || die "$qxdat not found"
ls "$build_dir"/bin/libqxengine* >/dev/null 2>&1 || die "the engine library is not in $build_dir/bin"

walker=$work/qx_min_walker
note "building $walker"
"${CC:-gcc}" -std=c11 -O2 -Wall -Wextra -Werror -o "$walker" bench/scan/min_walker.c -lz ||
  die "cannot build the walker (needs zlib's headers)"

# --- corpus (cached) ------------------------------------------------------------
stamp="files=$files folders=$folders zip=$zip_share gen=$(sha256sum bench/scan/make_corpus.py | cut -c1-16)"
if [[ $regen == 1 || ! -f $corpus/stamp || $(cat "$corpus/stamp") != "$stamp" ]]; then
  note "generating the corpus in $corpus ($files files, $folders folders)"
  rm -rf "$corpus"
  python3 bench/scan/make_corpus.py --out "$corpus" --files "$files" --folders "$folders" --zip-share "$zip_share" >&2
  echo "$stamp" >"$corpus/stamp"
fi
tree=$corpus/tree
tree_files=$(find "$tree" -type f | wc -l)

mkdir -p "$corpus/db"
"$qxdat" build-signatures "$corpus/signatures.csv" -o "$corpus/db/QXFILE.DAT" >&2 ||
  die "qxdat could not build the signature database"

# qxscan keeps its settings in a file of its own here, never the user's; nested
# archives and clamscan's scratch files go to memory when a tmpfs is at hand, so
# neither scanner is timed on the temporary folder's disk.
export QX_REGISTRY_FILE=$PWD/$corpus/settings.reg
export QX_MESSAGE_LOG=$PWD/$work/messages.log
scratch=/dev/shm/qx-bench-scan.$$
if mkdir -p "$scratch" 2>/dev/null; then
  trap 'rm -rf "$scratch"' EXIT
else
  scratch=${TMPDIR:-/tmp}
fi
export TMPDIR=$scratch

# --- clamscan ---------------------------------------------------------------------
clam_cmd=()
if [[ $with_clam == 1 ]]; then
  if ! command -v clamscan >/dev/null; then
    note "installing clamav (no signature updates are fetched)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clamav >"$work/apt.log" 2>&1 ||
      { apt-get update -qq >>"$work/apt.log" 2>&1 &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clamav >>"$work/apt.log" 2>&1; } ||
      note "clamav could not be installed (see $work/apt.log); going on without it"
  fi
  if command -v clamscan >/dev/null; then
    # --scan-html=no: clamscan does not hash-match files it parses as HTML.
    # --allmatch: report every known entry of an archive, not just the first.
    clam_cmd=(clamscan -i --allmatch -r --scan-html=no --tempdir="$scratch" -d "$corpus/known.hdb" "$tree")
  fi
fi

# --- runs ---------------------------------------------------------------------------
qx1_cmd=("$qxscan" --quiet --threads 1 --db "$corpus/db" "$tree")
qxn_cmd=("$qxscan" --quiet --threads "$threads" --db "$corpus/db" "$tree")
walker1_cmd=("$walker" "$corpus/signatures.csv" "$tree")
walkern_cmd=("$walker" -j "$threads" "$corpus/signatures.csv" "$tree")

# Runs a command, output to a file; fails unless the exit status is allowed.
run_to() {
  local out=$1 allowed=$2
  shift 2
  local status=0
  "$@" >"$out" 2>"$out.err" || status=$?
  [[ " $allowed " == *" $status "* ]] || die "$1 exited with $status (see $out.err)"
}

note "warm-up passes (untimed), which also give the detections to check"
run_to "$work/qxscan.out" "0 1" "${qx1_cmd[@]}"
run_to "$work/qxscan-threads.out" "0 1" "${qxn_cmd[@]}"
cmp -s "$work/qxscan.out" "$work/qxscan-threads.out" ||
  die "qxscan --threads $threads reported otherwise than one thread (see $work/qxscan*.out)"
run_to "$work/walker.out" "0" "$walker" -v "$corpus/signatures.csv" "$tree"
run_to "$work/walker-threads.out" "0" "$walker" -v -j "$threads" "$corpus/signatures.csv" "$tree"
cmp -s <(sort "$work/walker.out") <(sort "$work/walker-threads.out") ||
  die "the walker on $threads threads found otherwise than on one"
[[ ${#clam_cmd[@]} -gt 0 ]] && run_to "$work/clamscan.out" "0 1" "${clam_cmd[@]}"

# Rounds run the scanners in turn, so that a change in the machine's load
# falls on all of them alike; each scanner's figure is its median round.
note "timing $runs rounds"
: >"$work/times.txt"
for ((round = 1; round <= runs; ++round)); do
  echo "qxscan $(python3 bench/scan/timed.py "0 1" "${qx1_cmd[@]}")" >>"$work/times.txt" || die "qxscan failed"
  echo "qxscanN $(python3 bench/scan/timed.py "0 1" "${qxn_cmd[@]}")" >>"$work/times.txt" || die "qxscan failed"
  echo "walker $(python3 bench/scan/timed.py "0" "${walker1_cmd[@]}")" >>"$work/times.txt" || die "walker failed"
  echo "walkerN $(python3 bench/scan/timed.py "0" "${walkern_cmd[@]}")" >>"$work/times.txt" || die "walker failed"
  if [[ ${#clam_cmd[@]} -gt 0 ]]; then
    echo "clamscan $(python3 bench/scan/timed.py "0 1" "${clam_cmd[@]}")" >>"$work/times.txt" || die "clamscan failed"
  fi
done

# --- check and report --------------------------------------------------------------
check_args=(--expected "$corpus/expected.tsv" --root "$tree" --qxscan "$work/qxscan.out" --walker "$work/walker.out")
[[ ${#clam_cmd[@]} -gt 0 ]] && check_args+=(--clamscan "$work/clamscan.out")
check_status=0
check=$(python3 bench/scan/check_detections.py "${check_args[@]}") || check_status=$?

{
  echo "Folder scan benchmark, $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "corpus: $(tr '\n' ' ' <"$corpus/manifest.txt")"
  echo "timing: median of $runs rounds after one warm-up pass; files/s = $tree_files files / wall seconds"
  [[ ${#clam_cmd[@]} -gt 0 ]] && echo "clamscan: $(clamscan --version)"
  echo
  awk -v n="$tree_files" -v t="$threads" '
    function median(list,   k, m, v, i, j, t) {
      m = split(list, v, " ")
      for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((m + 1) / 2)]
    }
    { wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3 }
    END {
      printf "%-22s %10s %10s %12s\n", "scanner", "wall s", "cpu s", "files/s"
      split("qxscan qxscanN walker walkerN clamscan", order, " ")
      label["qxscan"] = "qxscan --threads 1"; label["qxscanN"] = "qxscan --threads " t
      label["walker"] = "qx_min_walker"; label["walkerN"] = "qx_min_walker -j " t; label["clamscan"] = "clamscan"
      for (i = 1; i <= 5; ++i) {
        s = order[i]
        if (!(s in wall)) continue
        w[s] = median(wall[s]); c[s] = median(cpu[s])
        printf "%-22s %10.3f %10.3f %12.0f\n", label[s], w[s], c[s], n / w[s]
      }
      r = w["walker"] / w["qxscan"]
      printf "\nqxscan, 1 thread / walker, 1 thread:    %5.2fx files/s  (goal >= 0.8x: %s; by cpu time %.2fx)\n", r,
             (r >= 0.8 ? "met" : "MISSED"), c["walker"] / c["qxscan"]
      r = w["walker"] / w["qxscanN"]
      printf "qxscan, %d threads / walker, 1 thread:   %5.2fx files/s  (goal >= 1.5x: %s)\n", t, r,
             (r >= 1.5 ? "met" : "MISSED")
      printf "qxscan, %d threads / walker, %d threads: %5.2fx files/s\n", t, t, w["walkerN"] / w["qxscanN"]
      printf "qxscan, %d threads / qxscan, 1 thread:   %5.2fx files/s\n", t, w["qxscan"] / w["qxscanN"]
      if ("clamscan" in w) {
        r = w["clamscan"] / w["qxscan"]
        printf "qxscan / clamscan: %7.1fx files/s  (goal >= 50x: %s; by cpu time %.1fx)\n", r,
               (r >= 50 ? "met" : "MISSED"), c["clamscan"] / c["qxscan"]
      }
    }' "$work/times.txt"
  echo
  echo "detections:"
  echo "$check"
  [[ $check_status == 0 ]] || echo "NOT VALID: a scanner did not find exactly the expected set"
} | tee "$results"
[[ $check_status == 0 ]] || exit 1
