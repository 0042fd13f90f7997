#!/usr/bin/env bash
# Tells whether two builds of disklist give the same lists, results and
# console: scans of each tree (default: the scan bench's trees and
# /usr/share) at the default threads and at one, with and without /Hash
# and /L, and compares of those lists with and without /Path and /Gone=,
# then cmp of every file the two wrote. A console differs only in the
# progress states a rewritten line passed through, which hang on timing:
# those are compared in the state each line ends in.
#   bench/same_output.sh EXE_BEFORE EXE_AFTER [TREE...]
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 EXE_BEFORE EXE_AFTER [TREE...]" >&2; exit 2; }
BEFORE=$1 AFTER=$2
shift 2
TREES=("$@")
if [ ${#TREES[@]} -eq 0 ]; then
  for t in /tmp/disklist-bench-tree /tmp/disklist-bench-flat /tmp/disklist-bench-empty /usr/share; do
    [ -d "$t" ] && TREES+=("$t")
  done
fi
WORK=$(mktemp -d /tmp/disklist-same.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Runs exe into out: every scan, then the compares of its lists.
run_all() {
  local exe=$1 out=$2 i=0 t th opt f
  mkdir -p "$out"
  for t in "${TREES[@]}"; do
    i=$((i + 1))
    for th in def 1; do
      for opt in plain hash long hashlong; do
        local a=()
        case $opt in hash) a=(/Hash) ;; long) a=(/L) ;; hashlong) a=(/Hash /L) ;; esac
        f=T${i}${th}${opt}
        if [ $th = 1 ]; then
          DISKLIST_THREADS=1 DISKLIST_DRIVES="T=$t;O=$out" "$exe" 'T:\' "O:\\$f.TXT" "${a[@]}" >"$out/$f.console" 2>&1
        else
          DISKLIST_DRIVES="T=$t;O=$out" "$exe" 'T:\' "O:\\$f.TXT" "${a[@]}" >"$out/$f.console" 2>&1
        fi
        echo "exit $?" >>"$out/$f.console"
      done
    done
  done
  # Each tree's list against the next one's, and against its own /Hash list.
  local n=${#TREES[@]} j k c
  for ((j = 1; j <= n; j++)); do
    k=$((j % n + 1))
    for pair in "T${j}defplain T${k}defplain" "T${j}defhash T${j}1plain" "T${j}deflong T${k}1hashlong"; do
      set -- $pair
      for opt in plain path gone pathgone; do
        c=C${j}${1: -4}${opt:0:2}${opt: -2}
        local x=()
        case $opt in path) x=(/Path) ;; gone) x=("/Gone=O:\\${c}G") ;; pathgone) x=(/Path "/Gone=O:\\${c}G") ;; esac
        DISKLIST_DRIVES="O=$out" "$exe" /Comp "O:\\$1.TXT" "O:\\$2.TXT" "O:\\${c}S" "O:\\${c}D" "O:\\${c}L" "O:\\${c}B" \
          "${x[@]}" >"$out/$c.console" 2>&1
        echo "exit $?" >>"$out/$c.console"
      done
    done
  done
}

# The console with each line in the state it ends in.
last_states() {
  python3 -c '
import sys
for line in open(sys.argv[1], "rb").read().split(b"\n"):
    line = line[:-1] if line.endswith(b"\r") else line
    sys.stdout.buffer.write(line.split(b"\r")[-1] + b"\n")' "$1"
}

run_all "$BEFORE" "$WORK/before"
run_all "$AFTER" "$WORK/after"
same=0 settled=0 differ=0
for f in $(cd "$WORK/before" && ls); do
  if cmp -s "$WORK/before/$f" "$WORK/after/$f"; then
    same=$((same + 1))
  elif [[ $f == *.console ]] && cmp -s <(last_states "$WORK/before/$f") <(last_states "$WORK/after/$f"); then
    settled=$((settled + 1))
  else
    echo "differs: $f"
    differ=$((differ + 1))
  fi
done
echo "$(ls "$WORK/before" | wc -l) files: $same byte-identical, $settled consoles the same but for progress states, $differ differ"
[ $differ -eq 0 ]
