#!/usr/bin/env bash
# The window's start-up against a bare Qt window with one label (startup-bare): the time
# from the process's start until its window is mapped, and the processor time its threads
# had by then, under a private Xvfb, the two programs alternately (the order swapped every
# round), in the C and an English locale. Prints the medians and their ratios; exits 1 if
# the window takes more than 1.15 times as long to be mapped. It needs an X server, so CI
# does not run it. ROUNDS (default 41) sets the runs of each program; WM=openbox runs a
# window manager on the server too.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install-missing.sh

ROUNDS=${ROUNDS:-41}
TARGET=1.15

packages=(xvfb xauth libx11-dev)
[ -n "${WM:-}" ] && packages+=("$WM")
install_missing "${packages[@]}"
cmake --preset default >/dev/null
cmake --build --preset default --target lintaro startup-bare startup-probe >/dev/null
build=$PWD/build/default
probe=$build/bench/startup-probe

work=$(mktemp -d "${TMPDIR:-/tmp}/lintaro-startup.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"

# A server of its own on a free display, which it names once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" \
  >/dev/null 2>&1 &
pids+=($!)
for ((i = 0; i < 100; ++i)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
if [ -n "${WM:-}" ]; then
  "$WM" >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# LOCALE: alternate runs of both programs; prints the medians and ratios, fails over target.
compare() {
  local locale=$1 i
  run() {
    env LANG="$locale" LC_ALL="$locale" LANGUAGE= XDG_RUNTIME_DIR="$work/runtime" "$probe" "$@"
  }
  : >"$work/window"
  : >"$work/bare"
  # The first run of each fills the caches.
  run "$build/ui/lintaro" >/dev/null
  run "$build/bench/startup-bare" >/dev/null
  for ((i = 0; i < ROUNDS; i++)); do
    if ((i % 2 == 0)); then
      run "$build/ui/lintaro" >>"$work/window"
      run "$build/bench/startup-bare" >>"$work/bare"
    else
      run "$build/bench/startup-bare" >>"$work/bare"
      run "$build/ui/lintaro" >>"$work/window"
    fi
  done
  local window bare window_cpu bare_cpu
  window=$(cut -d' ' -f1 "$work/window" | median)
  bare=$(cut -d' ' -f1 "$work/bare" | median)
  window_cpu=$(cut -d' ' -f2 "$work/window" | median)
  bare_cpu=$(cut -d' ' -f2 "$work/bare" | median)
  awk -v l="$locale" -v w="$window" -v b="$bare" -v wc="$window_cpu" -v bc="$bare_cpu" -v t=$TARGET \
    'BEGIN {
       r = w / b
       printf "%-12s mapped after %5.1f ms, bare Qt window %5.1f ms: %.2f (target %.2f); processor %5.1f / %5.1f ms: %.2f\n", l, w, b, r, t, wc, bc, wc / bc
       exit !(r <= t)
     }'
}

status=0
compare C.UTF-8 || status=1
compare en_US.UTF-8 || status=1
exit $status
