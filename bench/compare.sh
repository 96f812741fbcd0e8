#!/usr/bin/env bash
# Whole-process comparison on this machine: lintaro-cli against pwgen's pronounceable
# mode, against copying the same number of bytes from the kernel's secure source, and
# against writing and syncing as many zeros (the floor a list file can reach), plus peak
# memory and start-up. Prints the ratios; exits 1 if a target is missed.
# Slow (pwgen takes tens of seconds a run), so CI does not run it. Under taskset (for
# example `taskset -c 0,1 bench/compare.sh`) everything runs on those cores alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install-missing.sh
source bench/timing.sh

ROUNDS_FAST=${ROUNDS_FAST:-15}  # each command of a pair once per round
ROUNDS_PWGEN=${ROUNDS_PWGEN:-5}

install_missing hyperfine pwgen time
# Builds (installing the build's own packages) and checks the build before timing it.
log=$(mktemp)
./dev test >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
cli=$PWD/build/default/cli/lintaro-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lintaro-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failed=0

lintaro="$cli -n 1000000 -l 10 -o password.txt"
pwgen_cmd="pwgen 10 1000000 > out"
floor="head -c 12000000 /dev/urandom > file"
# 10^7 lines of 12 bytes are 114.4 MiB.
lintaro_big="$cli -n 10000000 -l 10 -o password.txt"
disk_floor="dd if=/dev/zero of=file bs=1M count=115 conv=fsync"

echo "Machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"

alternate "$lintaro" "$floor" "$ROUNDS_FAST" 1
l_floor=$(median <a.times)
t_floor=$(median <b.times)
alternate "$lintaro_big" "$disk_floor" "$ROUNDS_FAST" 1
l_disk=$(median <a.times)
t_disk=$(median <b.times)
# Words left out: a password that holds one is drawn again.
alternate "$lintaro --avoid" "$lintaro" "$ROUNDS_FAST" 1
l_avoid=$(median <a.times)
l_plain=$(median <b.times)
alternate "$lintaro" "$pwgen_cmd" "$ROUNDS_PWGEN" 0
l_pwgen=$(median <a.times)
t_pwgen=$(median <b.times)

hyperfine -N --style none --warmup 20 --runs 200 --export-csv start.csv "$cli -n 1 -l 10" \
  >/dev/null 2>&1
t_start=$(awk -F, 'NR == 2 { print $4 }' start.csv)

/usr/bin/time -f %M -o big.rss "$cli" -n 10000000 -l 10 -o password.txt
/usr/bin/time -f %M -o small.rss "$cli" -n 1000 -l 10 -o password.txt
rss_big=$(cat big.rss)
rss_small=$(cat small.rss)

ms() { awk "BEGIN { printf \"%.1f ms\", $1 * 1000 }"; }
ratio_pwgen=$(awk "BEGIN { printf \"%.0f\", $t_pwgen / $l_pwgen }")
ratio_floor=$(awk "BEGIN { printf \"%.2f\", $l_floor / $t_floor }")
ratio_disk=$(awk "BEGIN { printf \"%.2f\", $l_disk / $t_disk }")
ratio_avoid=$(awk "BEGIN { printf \"%.2f\", $l_avoid / $l_plain }")
rss_diff=$((rss_big - rss_small))

row() { printf '  %-52s %-18s %-18s %s\n' "$@"; }
echo "Medians of $ROUNDS_FAST alternating runs ($ROUNDS_PWGEN beside pwgen):"
row "lintaro-cli ${lintaro#"$cli "}" "$(ms "$l_floor")" "($(ms "$l_pwgen") beside pwgen)"
row "$floor" "$(ms "$t_floor")"
row "lintaro-cli ${lintaro_big#"$cli "}" "$(ms "$l_disk")"
row "$disk_floor" "$(ms "$t_disk")"
row "lintaro-cli ${lintaro#"$cli "} --avoid" "$(ms "$l_avoid")" "($(ms "$l_plain") without)"
row "$pwgen_cmd" "$(awk "BEGIN { printf \"%.2f s\", $t_pwgen }")"
echo "Targets:"
check "$ratio_pwgen >= 300"
row "pwgen / lintaro-cli" "${ratio_pwgen}x" "(>= 300)" "$verdict"
check "$ratio_floor <= 0.4"
row "lintaro-cli / head" "$ratio_floor" "(<= 0.4)" "$verdict"
check "$ratio_disk <= 1.5"
row "lintaro-cli -n 10^7 / dd" "$ratio_disk" "(<= 1.5)" "$verdict"
check "$ratio_avoid <= 1.2"
row "lintaro-cli --avoid / without" "$ratio_avoid" "(<= 1.2)" "$verdict"
check "$rss_diff <= 4096"
row "peak RSS, -n 10^7 minus -n 10^3" "+$rss_diff KiB" "(<= 4096 KiB)" "$verdict"
row "  ($rss_big KiB and $rss_small KiB)"
check "$t_start < 0.005"
row "lintaro-cli -n 1 -l 10, wall time" "$(ms "$t_start")" "(< 5 ms)" "$verdict"
exit "$failed"
