#!/bin/sh
# Compare mode on two file lists of a million lines each, timed beside the
# tools a user would otherwise pick: sort of both lists on the name and a
# join of the two. Prints both times, their ratio and the peak memory of the
# compare per input line; the minimal hash join of bench/hash_join_ref.cpp
# beside it (its four files checked equal); then the same compare with /Gone= (the older files
# no newer file names) beside it, with the ratio of the two; then the compare with /Path (each
# file compared with the one at its place), its time and peak memory beside the plain compare's.
#
#   bench/compare_bench.sh [path/to/disklist] [lines per list]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-"$here/../build/disklist"}
lines=${2:-1000000}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
[ -x "$exe" ] || { echo "no program at $exe" >&2; exit 1; }

work=$(mktemp -d /tmp/compare_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Older list: names from a pool of lines/3 (so names repeat across
# directories), a few names very common (readme and the like). Newer list:
# a pool shifted by 70%, so about 30% of the names are shared; of the shared
# entries about half keep their size and date. One directory line per 20
# file lines.
gen() {
  awk -v n="$lines" -v seed="$1" -v shift="$2" -v keep="$3" 'BEGIN {
    srand(seed)
    pool = int(n / 3)
    split("readme.txt index.htm makefile license setup.py init.c main.c config.h", common, " ")
    d = 0
    for (i = 0; i < n; i++) {
      if (i % 20 == 0) {
        d++
        printf "C:\\D%d\\S%d\\\r\n", d % 997, d
        continue
      }
      if (rand() < 0.003) {
        name = common[1 + int(rand() * 8)]; id = -1
      } else {
        id = shift + int(rand() * pool)
        name = sprintf("f%x.dat", id)
      }
      if (id >= 0 && rand() < keep) {
        size = (id * 7919) % 100000000; t = id
      } else {
        size = int(rand() * 3000000000); t = int(rand() * 100000)
      }
      day = 1 + t % 28; mon = 1 + int(t / 28) % 12; year = 1995 + int(t / 336) % 30
      printf "%-12s\t%9d\t%02d-%02d-%04d %02d:%02d:%02d\r\n", name, size, day, mon, year, t % 24, t % 60, (t * 2) % 60
    }
    printf "\r\n"
  }'
}

gen 1 0 0.5 >"$work/old.txt"
gen 2 $((lines * 7 / 30)) 0.5 >"$work/new.txt"

now() { date +%s.%N; }
elapsed() { echo "$2 $1" | awk '{ printf "%.3f", $1 - $2 }'; }
best() { if [ -z "$1" ]; then echo "$2"; else echo "$1 $2" | awk '{ print ($2 < $1) ? $2 : $1 }'; fi; }
runs=5  # each side is timed this many times and its best time kept

# compare_once WRAPPER [EXTRA SWITCH]
compare_once() {
  rm -f "$work/same.txt" "$work/diff.txt" "$work/later.txt" "$work/larger.txt" "$work/gone.txt"
  (cd "$work" && DISKLIST_DRIVES="C=$work" TZ=UTC $1 \
    "$exe" /Comp NEW.TXT OLD.TXT SAME.TXT DIFF.TXT LATER.TXT LARGER.TXT ${2:-} 2>/dev/null >/dev/null)
}

# The compare, with its peak resident size from GNU time when there is one.
rss_kb=
path_rss_kb=
if /usr/bin/time --version >/dev/null 2>&1; then
  compare_once "/usr/bin/time -f %M -o $work/rss"
  rss_kb=$(tail -n 1 "$work/rss")
  compare_once "/usr/bin/time -f %M -o $work/rss" /Path
  path_rss_kb=$(tail -n 1 "$work/rss")
fi
# The runs with and without /Gone= and /Path take turns, so that a slow
# spell of the machine falls on all.
compare_s=
gone_s=
path_s=
for i in $(seq $runs); do
  start=$(now)
  compare_once "" /Path
  path_s=$(best "$path_s" "$(elapsed "$start" "$(now)")")
  path_lines="same $(wc -l <"$work/same.txt"), diff $(wc -l <"$work/diff.txt")"
  start=$(now)
  compare_once ""
  compare_s=$(best "$compare_s" "$(elapsed "$start" "$(now)")")
  start=$(now)
  compare_once "" /Gone=GONE.TXT
  gone_s=$(best "$gone_s" "$(elapsed "$start" "$(now)")")
done
gone_lines=$(wc -l <"$work/gone.txt")  # the four result files are the same either way

# The minimal hash join (bench/hash_join_ref.cpp): the same four files byte
# for byte, or the bench stops.
ref=$here/../build/hash_join_ref
if [ ! -x "$ref" ]; then ref=$work/hash_join_ref; g++ -O2 -o "$ref" "$here/hash_join_ref.cpp"; fi
ref_once() { "$ref" "$work/new.txt" "$work/old.txt" "$work/ref_same" "$work/ref_diff" "$work/ref_later" "$work/ref_larger"; }
ref_once
for f in same diff later larger; do
  cmp -s "$work/$f.txt" "$work/ref_$f" || { echo "hash_join_ref's $f differs from the compare's" >&2; exit 1; }
done
ref_s=
for i in $(seq $runs); do
  start=$(now)
  ref_once
  ref_s=$(best "$ref_s" "$(elapsed "$start" "$(now)")")
done

baseline_s=
for i in $(seq $runs); do
  start=$(now)
  LC_ALL=C sort -k1,1 "$work/new.txt" >"$work/new.sorted"
  LC_ALL=C sort -k1,1 "$work/old.txt" >"$work/old.sorted"
  LC_ALL=C join "$work/new.sorted" "$work/old.sorted" >"$work/joined"
  baseline_s=$(best "$baseline_s" "$(elapsed "$start" "$(now)")")
done

echo "lines per list:     $lines"
echo "result lines:       same $(wc -l <"$work/same.txt"), diff $(wc -l <"$work/diff.txt"), later $(wc -l <"$work/later.txt"), larger $(wc -l <"$work/larger.txt")"
echo "compare:            $compare_s s (best of $runs)"
echo "sort + join:        $baseline_s s (best of $runs; $(wc -l <"$work/joined") joined lines)"
echo "hash join ref:      $ref_s s (best of $runs; the same four files, checked with cmp)"
echo "cores:              $(nproc)"
echo "ratio:              $(echo "$compare_s $baseline_s" | awk '{ printf "%.2f", $1 / $2 }') (compare / sort+join; target <= 0.35)"
echo "ratio to the limit: $(echo "$compare_s $ref_s" | awk '{ printf "%.2f", $1 / $2 }') (compare / hash join ref; target <= 1.5)"
if [ -n "$rss_kb" ]; then
  echo "peak memory:        $rss_kb KiB"
  echo "per input line:     $(echo "$rss_kb $lines" | awk '{ printf "%.0f", $1 * 1024 / (2 * $2) }') bytes (both lists; target <= 100)"
else
  echo "peak memory:        GNU time not found"
fi
echo "compare /Gone=:     $gone_s s (best of $runs; $gone_lines gone lines)"
echo "gone ratio:         $(echo "$gone_s $compare_s" | awk '{ printf "%.2f", $1 / $2 }') (with /Gone= / without; target <= 1.10)"
echo "compare /Path:      $path_s s (best of $runs; $path_lines)"
echo "path ratio:         $(echo "$path_s $compare_s" | awk '{ printf "%.2f", $1 / $2 }') (with /Path / without; target <= 1.15)"
if [ -n "$path_rss_kb" ]; then
  echo "path peak memory:   $path_rss_kb KiB ($(echo "$path_rss_kb $rss_kb" | awk '{ printf "%.2f", $1 / $2 }') of the compare's; target <= 1.20)"
fi
