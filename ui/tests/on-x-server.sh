#!/bin/sh
# Runs a suite on a throwaway X server with a window manager, as on a Linux desktop.
# Usage: on-x-server.sh SUITE [ARGUMENT...]; exit 77 (skipped) without xvfb-run or openbox,
# or without a program that LINTARO_NEEDS names.
set -eu
if [ "${1:-}" = --started ]; then
  # Run by the window manager once it manages windows; it quits when the suite has ended.
  status_file=$2
  shift 2
  status=0
  "$@" || status=$?
  echo "$status" >"$status_file"
  exec openbox --exit
fi
if ! command -v xvfb-run >/dev/null || ! command -v openbox >/dev/null; then
  echo "needs xvfb-run (xvfb, xauth) and openbox"
  exit 77
fi
# Further programs a suite needs, named in LINTARO_NEEDS.
for program in ${LINTARO_NEEDS:-}; do
  if ! command -v "$program" >/dev/null; then
    echo "needs $program"
    exit 77
  fi
done
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
command="sh '$0' --started '$status_file'"
for argument in "$@"; do command="$command '$argument'"; done
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" openbox --sm-disable --startup "$command"
status=$(cat "$status_file")
exit "${status:-1}"
