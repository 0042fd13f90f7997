#!/usr/bin/env bash
# Times a full scan of a tree of 200,000 files in 10,000 folders beside
# find(1) on the same tree (warm cache, best of 3), and the scan's peak
# memory per listed entry; then the same for 1,000,000 files in 50,000
# folders and for one folder of 200,000 files, at the default threads and
# at one (best of 5, the runs taking turns with find's); then one folder of
# 200,000 empty folders, whose read-ahead is bound by its bytes; then the
# minimal one-thread walk of bench/walk_ref.cpp beside the first tree.
#   bench/scan_bench.sh [BUILD_DIR]     (default: build)
# The tree is made once under /tmp and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
EXE=$BUILD/disklist
TREE=${SCAN_BENCH_TREE:-/tmp/disklist-bench-tree}
[ -x "$EXE" ] || { echo "no $EXE: build it first" >&2; exit 1; }
# A list folder of this run's own, so that two runs never share a list.
OUT=$(mktemp -d /tmp/disklist-bench-out.XXXXXX)
trap 'rm -rf "$OUT"' EXIT

# Builds once a tree of OUTER x INNER folders named PREFIX$a/SUB$b, each with
# 10 short and 10 long names (the long ones get aliases).
build_tree() {  # dir outer inner prefix sub short
  local dir=$1 outer=$2 inner=$3 prefix=$4 sub=$5 short=$6
  [ -f "$dir/.complete" ] && return
  echo "building $dir ..."
  rm -rf "$dir"
  for a in $(seq -w 0 "$outer"); do
    for b in $(seq -w 0 "$inner"); do
      d="$dir/$prefix$a/$sub$b"
      mkdir -p "$d"
      (cd "$d" && touch "$short"0{0..9}.dat "Long document name "{0..9}".html")
    done
  done
  touch "$dir/.complete"
}

# 100 x 100 folders.
build_tree "$TREE" 99 99 dir sub file
export DISKLIST_DRIVES="T=$TREE;O=$OUT"

now() { date +%s.%N; }
seconds() {  # wall-clock seconds of one run of "$@"
  local t0 t1
  rm -f "$OUT/list.txt"
  t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
lesser() { if (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
best() {  # best of 3 wall-clock seconds of "$@"
  local best=999999 t0 t1 t
  for _ in 1 2 3; do
    rm -f "$OUT/list.txt"
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

# Peak resident KiB of "$@": GNU time when present, else the runner.
peak_kb() {
  if /usr/bin/time --version 2>&1 | grep -q GNU; then
    { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null; } | tail -1
  else
    local runner=$BUILD/scan_peak_rss
    if [ ! -x "$runner" ]; then runner=/tmp/disklist-scan-peak-rss; g++ -O2 -o "$runner" bench/scan_peak_rss.cpp; fi
    { "$runner" "$@" 2>&1 >/dev/null; } | tail -1
  fi
}

# Times the scan of drive T: at the default threads and at one, and find(1)
# on tree ($1) unless it is empty, taking turns, best of 5 each, so that a
# slow spell of the machine falls on all of them rather than on one; then
# the peaks of both scans. Sets many, one, ft, kb, kb1 and n (lines listed).
measure_scan() {
  local tree=$1
  many=999999 one=999999 ft=999999
  for _ in 1 2 3 4 5; do
    many=$(lesser "$many" "$(seconds "$EXE" T: 'O:\LIST.TXT')")
    one=$(lesser "$one" "$(DISKLIST_THREADS=1 seconds "$EXE" T: 'O:\LIST.TXT')")
    [ -z "$tree" ] || ft=$(lesser "$ft" "$(seconds find "$tree" -printf '%p %s %T@\n')")
  done
  rm -f "$OUT/list.txt"
  kb=$(peak_kb "$EXE" T: 'O:\LIST.TXT')
  rm -f "$OUT/list.txt"
  kb1=$(DISKLIST_THREADS=1 peak_kb "$EXE" T: 'O:\LIST.TXT')
  n=$(tr -d '\r' < "$OUT/list.txt" | grep -c . || true)
}

find "$TREE" -printf '%p %s %T@\n' >/dev/null  # warm the cache
scan=$(best "$EXE" T: 'O:\LIST.TXT')
findt=$(best find "$TREE" -printf '%p %s %T@\n')

# Peak memory of one more scan.
rm -f "$OUT/list.txt"
kb=$(peak_kb "$EXE" T: 'O:\LIST.TXT')

entries=$(tr -d '\r' < "$OUT/list.txt" | grep -c . || true)  # the block's empty line is no entry
printf 'entries listed:      %d\n' "$entries"
printf 'disklist scan:       %.3f s\n' "$scan"
printf 'find -printf:        %.3f s\n' "$findt"
printf 'ratio scan/find:     %.2f (target <= 2)\n' "$(echo "$scan / $findt" | bc -l)"
printf 'peak memory:         %d KiB\n' "$kb"
printf 'bytes per entry:     %.0f (target < 300)\n' "$(echo "$kb * 1024 / $entries" | bc -l)"

# --- The large trees: 1,000,000 files in 50,000 folders, and one flat folder
# of 200,000 files (half of them long names that get aliases), each timed
# beside find(1) with the default threads and with one, with the peak
# memory per listed entry.
BIG=${SCAN_BENCH_BIG:-/tmp/disklist-bench-big}
FLAT=${SCAN_BENCH_FLAT:-/tmp/disklist-bench-flat}
build_tree "$BIG" 49 999 d s f
if [ ! -f "$FLAT/.complete" ]; then
  echo "building $FLAT ..."
  rm -rf "$FLAT"
  mkdir -p "$FLAT"
  (cd "$FLAT" && for a in $(seq -w 0 99); do touch f${a}{000..999}.dat "Long name $a "{000..999}".html"; done)
  touch "$FLAT/.complete"
fi

printf 'cores: %s, load: %s\n' "$(nproc)" "$(uptime | sed 's/.*load average: //')"
for tree in "$BIG" "$FLAT"; do
  export DISKLIST_DRIVES="T=$tree;O=$OUT"
  find "$tree" -printf '%p %s %T@\n' >/dev/null
  measure_scan "$tree"
  printf '%s: %d entries, %d cores\n' "$tree" "$n" "$(nproc)"
  printf '  default threads: %.3f s, find %.3f s, ratio %.2f (target <= 0.3 on 8 cores or more)\n' "$many" "$ft" "$(echo "$many / $ft" | bc -l)"
  printf '  one thread:      %.3f s, ratio %.2f (target <= 1.0)\n' "$one" "$(echo "$one / $ft" | bc -l)"
  printf '  peak memory:     %d KiB, %.0f bytes per entry; one thread %d KiB, %.0f (target <= 60)\n' \
    "$kb" "$(echo "$kb * 1024 / $n" | bc -l)" "$kb1" "$(echo "$kb1 * 1024 / $n" | bc -l)"
  printf '  threads beyond one thread: %d KiB (target <= 32768)\n' "$((kb - kb1))"
done

# --- One folder of 200,000 empty folders: the read-ahead holds listings
# and queued folders' records up to a bound in bytes, so the peak at the
# default threads stays within one thread's peak and 32 MiB here too.
EMPTY=${SCAN_BENCH_EMPTY:-/tmp/disklist-bench-empty}
if [ ! -f "$EMPTY/.complete" ]; then
  echo "building $EMPTY ..."
  rm -rf "$EMPTY"
  mkdir -p "$EMPTY/e"
  (cd "$EMPTY/e" && seq -w 0 199999 | sed 's/^/e/' | xargs mkdir)
  touch "$EMPTY/.complete"
fi
export DISKLIST_DRIVES="T=$EMPTY;O=$OUT"
find "$EMPTY" -printf '%p %s %T@\n' >/dev/null
measure_scan ""
printf '%s: %d entries (empty folders)\n' "$EMPTY" "$n"
printf '  default threads: %.3f s; one thread %.3f s\n' "$many" "$one"
printf '  peak memory:     %d KiB; one thread %d KiB; threads beyond one thread: %d KiB (target <= 32768)\n' \
  "$kb" "$kb1" "$((kb - kb1))"

# --- The single-threaded reference walk (bench/walk_ref.cpp): getdents64 and
# fstatat, one line per entry; the scan's time beside it shows how close one
# thread of the scan is to the limit of one thread.
ref=$BUILD/walk_ref
if [ ! -x "$ref" ]; then ref=/tmp/disklist-walk-ref; g++ -O2 -o "$ref" bench/walk_ref.cpp; fi
ref_entries=$("$ref" "$TREE" | grep -c .)
reft=$(best "$ref" "$TREE")
printf 'cores:               %d\n' "$(nproc)"
printf 'walk_ref (1 thread): %.3f s, %d entries\n' "$reft" "$ref_entries"
printf 'ratio scan/walk_ref: %.2f (find/walk_ref %.2f)\n' "$(echo "$scan / $reft" | bc -l)" "$(echo "$findt / $reft" | bc -l)"
[ "$ref_entries" -eq "$entries" ] || echo "walk_ref lists $ref_entries entries, the scan $entries" >&2
