#!/usr/bin/env bash
# Rules at the plain list's speed: whole runs of lintaro-cli -n 10000000 -l 10 into a
# file with --require upper,digit,symbol, --group 5 and --avoid, each alternately with
# the same run without the rule, and the plain run alternately with writing and syncing
# as many bytes with dd (the floor for a list file), each pair pinned by taskset to one,
# two or four cores; and the processor time of the plain run on four cores against one.
# One run of each command per round, the order swapped every round; prints the ratios of
# the medians and exits 1 if a target is missed. It needs 4 cores (0-3); CI does not run
# it. ROUNDS (default 21) sets the rounds of each pair.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install-missing.sh
source bench/timing.sh

ROUNDS=${ROUNDS:-21}
if (($(nproc) < 4)); then
  echo "needs 4 cores, has $(nproc)" >&2
  exit 2
fi

install_missing hyperfine
cmake --preset default >/dev/null
cmake --build --preset default --target lintaro-cli >/dev/null
cli=$PWD/build/default/cli/lintaro-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lintaro-rules.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export HYPERFINE_SHELL=none

plain="$cli -n 10000000 -l 10 -o password.txt"
# 10^7 lines of 12 bytes are 114.4 MiB.
floor="dd if=/dev/zero of=file bs=1M count=115 conv=fsync"

echo "Machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "Medians of $ROUNDS alternating runs of each pair; the ratio is the first's over the second's:"
row() { printf '  %-44s %-9s %-11s %-11s %-8s %s\n' "$@"; }
row "pair" "cores" "first" "second" "ratio" "target"
ms() { awk "BEGIN { printf \"%.1f ms\", $1 * 1000 }"; }

# pair NAME CORES FIRST SECOND TARGET [cpu]: the wall times (or with cpu the user and
# system times) of the two commands on CORES, and whether the ratio meets TARGET.
pair() {
  local name=$1 cores=$2 first=$3 second=$4 target=$5 kind=${6:-times}
  alternate "taskset -c $cores $first" "taskset -c $cores $second" "$ROUNDS" 1
  local a b ratio
  a=$(median <a.$kind)
  b=$(median <b.$kind)
  ratio=$(awk "BEGIN { printf \"%.2f\", $a / $b }")
  check "$ratio <= $target"
  row "$name" "$cores" "$(ms "$a")" "$(ms "$b")" "$ratio" "<= $target $verdict"
}

pair "--require upper,digit,symbol / plain" 0-3 "$plain --require upper,digit,symbol" "$plain" 1.3
pair "--require upper,digit,symbol / plain" 0 "$plain --require upper,digit,symbol" "$plain" 2
pair "--group 5 / plain" 0,1 "$plain --group 5" "$plain" 1.2
pair "--group 5 / plain" 0-3 "$plain --group 5" "$plain" 1.2
pair "--avoid / plain" 0,1 "$plain --avoid" "$plain" 1.2
pair "--avoid / plain" 0-3 "$plain --avoid" "$plain" 1.2
pair "plain / dd conv=fsync" 0-3 "$plain" "$floor" 1.3
pair "plain / dd conv=fsync" 0 "$plain" "$floor" 2.5
# The same list on four cores and on one: processor time (user and system), not wall time.
alternate "taskset -c 0-3 $plain" "taskset -c 0 $plain" "$ROUNDS" 1
four=$(median <a.cpu)
one=$(median <b.cpu)
ratio=$(awk "BEGIN { printf \"%.2f\", $four / $one }")
check "$ratio <= 1.15"
row "plain, processor time: 4 cores / 1" "0-3 / 0" "$(ms "$four")" "$(ms "$one")" "$ratio" "<= 1.15 $verdict"
exit "$failed"
