#!/usr/bin/env bash
# Fails when a source under src/ includes what its layer may not: a host
# header outside the host folders, or a module above it in the layer table,
# or, inside src/platform/, a room above its own in the rooms' order (see
# ARCHITECTURE.md). Prints every offending include.
set -u
cd "$(dirname "$0")/.."

# Headers that belong to one host or another; portable code never names them.
host_headers='^(unistd|fcntl|dirent|errno|signal|poll|pty|termios|dlfcn|pthread|time|sched|link|execinfo|ucontext|windows|winbase|io|direct)\.h$|^(sys|linux|asm|bits)/'

# The rooms of src/platform/, bottom first: each may include its own and
# the ones before it, besides host.h; no circle crosses two of them.
platform_rooms="runtime names listing paths search io start"

# Returns the rooms at or below $1, as modules.
rooms_up_to() {
  local r out=""
  for r in $platform_rooms; do
    out="$out platform/$r"
    [ "$r" = "$1" ] && break
  done
  echo "$out"
}

# Modules a folder's files may include, besides the standard library.
allowed_for() {
  case "$1" in
    text) echo "text" ;;
    platform) echo "platform" ;;  # host.h and the files beside it
    platform/posix | platform/win32) echo "platform $1" ;;  # and the host folder's own headers
    platform/*) echo "platform text $(rooms_up_to "${1#platform/}")" ;;
    lists) echo "lists platform text errors/exit_chain.h" ;;
    errors) echo "errors lists platform text" ;;
    scan) echo "scan errors lists platform text" ;;
    compare) echo "compare errors lists platform text" ;;
    driver) echo "driver scan compare errors lists platform text" ;;
    *) echo "" ;;
  esac
}

# Files of text/ that are the thin calls into the platform.
text_platform_calls='^src/text/(console_write|current_date)\.(cpp|h)$'

status=0
while IFS= read -r file; do
  dir=${file#src/}
  dir=${dir%/*}
  allowed=$(allowed_for "$dir")
  while IFS= read -r line; do
    inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
    if [[ $line =~ \<.*\> ]]; then
      if [[ $inc =~ $host_headers && $dir != platform/posix && $dir != platform/win32 ]]; then
        echo "$file: host header <$inc> outside src/platform/posix/ and src/platform/win32/"
        status=1
      fi
      continue
    fi
    module=${inc%/*}
    [ "$module" = "$inc" ] && module=$dir  # a header beside the file
    # Above the platform every room counts as the platform.
    if [[ $dir != platform* && $module == platform/* ]]; then module=platform; fi
    ok=0
    for a in $allowed; do
      if [ "$a" = "$module" ] || [ "$a" = "$inc" ]; then ok=1; fi
    done
    # The host folders see the interface only; the thin calls of text/ see the platform.
    if [[ $dir == platform/posix || $dir == platform/win32 ]] && [[ $inc != platform/host*.h ]] && [ "$module" != "$dir" ]; then ok=0; fi
    if [[ $dir == platform || $dir == platform/* ]] && [[ $module == platform/posix || $module == platform/win32 ]] \
      && [ "$module" != "$dir" ]; then ok=0; fi
    if [ "$dir" = text ] && [ "$module" = platform ] && [[ $file =~ $text_platform_calls ]]; then ok=1; fi
    if [ $ok = 0 ]; then
      echo "$file: includes \"$inc\", which its layer may not"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
exit $status
