#!/usr/bin/env bash
# Stands in for build/disklist when the end-to-end tests run against the
# Windows build: run_under_wine.sh PROGRAM.exe ARGS... runs the program
# under wine with those arguments, input and output. Wine shows the Unix
# root as Z:\, so each DISKLIST_DRIVES entry LETTER=/unix/path becomes
# LETTER=Z:\unix\path; any other entry (a malformed one a test gives on
# purpose) passes unchanged. The working directory needs nothing: wine
# shows it as Z:\... itself.
set -u
exe="${1:?usage: run_under_wine.sh PROGRAM.exe ARGS...}"
shift

if [ -n "${DISKLIST_DRIVES:-}" ]; then
  mapped=""
  rest="$DISKLIST_DRIVES"
  while :; do
    entry="${rest%%;*}"
    if [[ $entry =~ ^[A-Za-z]=/ ]]; then
      unix="${entry#*=}"
      entry="${entry%%=*}=Z:${unix//\//\\}"
    fi
    mapped+="$entry"
    [[ $rest == *";"* ]] || break
    mapped+=";"
    rest="${rest#*;}"
  done
  export DISKLIST_DRIVES="$mapped"
fi

# Wine's own messages would mix with the program's console.
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$exe" "$@"
