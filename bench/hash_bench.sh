#!/usr/bin/env bash
# Times a scan with /Hash beside find | xargs -P$(nproc) sha256sum on the
# same tree (warm cache, default threads, best of 3, the runs taking
# turns): a tree of 200,000 files of 1-8 KiB (target: at most 0.6 of the
# baseline's time) and one of 2,000 files of 1 MiB (at most 0.8). Also the
# peak memory of each scan with /Hash and without, and the lists at 1 and
# at the default threads compared byte for byte.
#   bench/hash_bench.sh [BUILD_DIR]     (default: build)
# The trees are made once under /tmp and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
EXE=$BUILD/disklist
BASE=${HASH_BENCH_TREES:-/tmp/disklist-hash-bench}
[ -x "$EXE" ] || { echo "no $EXE: build it first" >&2; exit 1; }
OUT=$(mktemp -d /tmp/disklist-hash-out.XXXXXX)
trap 'rm -rf "$OUT"' EXIT

# Builds once COUNT files in folders of PER, each of random size from MIN to MAX bytes.
build_tree() {  # dir count per min max
  [ -f "$1/.complete" ] && return
  echo "building $1 ..."
  rm -rf "$1"
  python3 - "$@" <<'PY'
import os, random, sys
d, count, per, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
r = random.Random(7)
pool = os.urandom(hi + 65536)
for i in range(count):
    sub = os.path.join(d, "dir%04d" % (i // per))
    if i % per == 0:
        os.makedirs(sub, exist_ok=True)
    n = r.randint(lo, hi)
    o = r.randint(0, 65535)
    with open(os.path.join(sub, "file%06d.dat" % i), "wb") as f:
        f.write(pool[o:o + n])
PY
  touch "$1/.complete"
}

build_tree "$BASE/small" 200000 1000 1024 8192
build_tree "$BASE/large" 2000 100 1048576 1048576

now() { date +%s.%N; }
run_time() {  # wall-clock seconds of one run of "$@"
  local t0 t1
  rm -f "$OUT/list.txt"
  t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
lesser() { if (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
baseline() {  # tree
  find "$1" -type f -print0 | xargs -0 -P"$(nproc)" -n 64 sha256sum >/dev/null
}
peak_kib() {  # peak resident KiB of one run of "$@"
  rm -f "$OUT/list.txt"
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}

for name in small large; do
  tree=$BASE/$name
  export DISKLIST_DRIVES="T=$tree;O=$OUT"
  baseline "$tree"  # warm the cache
  "$EXE" T: /Hash O:\\LIST.TXT >/dev/null 2>&1
  ours=999999 theirs=999999
  for _ in 1 2 3; do
    ours=$(lesser "$ours" "$(run_time "$EXE" T: /Hash O:\\LIST.TXT)")
    theirs=$(lesser "$theirs" "$(run_time baseline "$tree")")
  done
  target=0.6; [ "$name" = large ] && target=0.8
  ratio=$(echo "$ours / $theirs" | bc -l)
  printf '%s tree: disklist /Hash %.3f s, find|xargs sha256sum %.3f s, ratio %.2f (target %s)\n' \
    "$name" "$ours" "$theirs" "$ratio" "$target"
  with=$(peak_kib "$EXE" T: /Hash O:\\LIST.TXT)
  without=$(peak_kib "$EXE" T: O:\\LIST.TXT)
  threads=${DISKLIST_THREADS:-$(( $(nproc) < 16 ? $(nproc) : 16 ))}
  printf '%s tree: peak %d KiB with /Hash, %d KiB without; bound %d KiB (+4 MiB for each of %d workers)\n' \
    "$name" "$with" "$without" "$(( without + 4096 * (threads - 1) ))" "$(( threads - 1 ))"
  rm -f "$OUT/list.txt"; "$EXE" T: /Hash O:\\LIST.TXT >/dev/null 2>&1; mv "$OUT/list.txt" "$OUT/many.txt"
  rm -f "$OUT/list.txt"; DISKLIST_THREADS=1 "$EXE" T: /Hash O:\\LIST.TXT >/dev/null 2>&1
  if cmp -s "$OUT/list.txt" "$OUT/many.txt"; then echo "$name tree: the same list at 1 thread"; else echo "$name tree: LISTS DIFFER at 1 thread"; fi
done
