#!/usr/bin/env bash
# The hand-out sheet of 12,000 cards as lintaro-cli --sheet makes it, in English on A4: with
# a QR code on each card, its time and bytes a card against the targets (0.25 ms and 2.5 KB),
# and the plain sheet against enscript plus ps2pdf of the same cards' text (enscript reads
# no UTF-8, hence English). The three commands run alternately, the order turned every
# round so that drift of the machine falls on all; prints the medians, the median of the
# plain sheet's ratios to its peer in the same round, and exits 1 if a target is missed.
# ROUNDS (default 11) and CARDS (default 12000) change the runs; under taskset (for example
# `taskset -c 0-3 bench/sheet_bench.sh`) everything runs on those cores alone. CI does not
# run it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install-missing.sh
# The script's own numbers with a decimal point, whatever the caller's locale.
export LC_ALL=C

ROUNDS=${ROUNDS:-11}
CARDS=${CARDS:-12000}
QR='https://example.org/?u={user}&p={password}'
TARGET_QR_MS=0.25
TARGET_QR_KB=2.5

# The peer (enscript, ghostscript's ps2pdf), the reader that takes the sheet's text for it
# (poppler-utils) and the processor times (time).
install_missing enscript ghostscript poppler-utils time
cmake --preset default >/dev/null
cmake --build --preset default --target lintaro-cli lintaro-sheet >/dev/null
cli=$PWD/build/default/cli/lintaro-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lintaro-sheet-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

for ((i = 1; i <= CARDS; i++)); do echo "user$i"; done >names.txt
# A seeded list, so that every run makes the very same cards.
sheet="env LC_ALL=en_US.UTF-8 LANGUAGE=en $cli --users names.txt --seed 7 -l 10 -o list.csv \
--paper a4 --sheet"
qr_cmd="$sheet qr.pdf --qr '$QR'"
plain_cmd="$sheet plain.pdf"
# The peer gets the cards' text as the plain sheet shows it, page headers included.
eval "$plain_cmd"
pdftotext -raw plain.pdf cards.txt
grep -q '^Name: user1$' cards.txt || { echo "sheet_bench.sh: the sheet is not in English" >&2; exit 1; }
peer_cmd="enscript --quiet --no-header --columns=2 --media=A4 --font=Courier10 --output=- \
cards.txt | ps2pdf -sPAPERSIZE=a4 - peer.pdf"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# NAME COMMAND: runs the command once and appends its wall time and its processor time
# (user and system, its children's included) in seconds to NAME.times.
timed() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o cpu.txt bash -c "$2" >/dev/null
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.6f %.2f\n", e - s, $1 + $2 }' cpu.txt >>"$1.times"
}

: >qr.times
: >plain.times
: >peer.times
# The first run of each fills the caches.
for name in qr plain peer; do cmd=${name}_cmd; bash -c "${!cmd}" >/dev/null; done
for ((round = 0; round < ROUNDS; round++)); do
  case $((round % 3)) in
    0) order=(qr plain peer) ;;
    1) order=(peer qr plain) ;;
    2) order=(plain peer qr) ;;
  esac
  for name in "${order[@]}"; do
    cmd=${name}_cmd
    timed "$name" "${!cmd}"
  done
done

wall() { cut -d' ' -f1 "$1.times" | median; }
cpu() { cut -d' ' -f2 "$1.times" | median; }
per_card_ms() { awk -v t="$1" -v n="$CARDS" 'BEGIN { printf "%.3f", t * 1000 / n }'; }
qr_ms=$(per_card_ms "$(wall qr)")
qr_cpu_ms=$(per_card_ms "$(cpu qr)")
qr_kb=$(awk -v b="$(stat -c %s qr.pdf)" -v n="$CARDS" 'BEGIN { printf "%.3f", b / n / 1000 }')
plain_ms=$(per_card_ms "$(wall plain)")
peer_ms=$(per_card_ms "$(wall peer)")
ratio=$(paste -d' ' <(cut -d' ' -f1 plain.times) <(cut -d' ' -f1 peer.times) |
  awk '{ print $1 / $2 }' | median)

check() { if awk "BEGIN { exit !($1) }"; then verdict=met; else verdict=MISSED failed=1; fi; }
failed=0
echo "Machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "$CARDS cards, $ROUNDS rounds, medians"
check "$qr_ms <= $TARGET_QR_MS"
echo "QR sheet:    $qr_ms ms a card (processor $qr_cpu_ms ms), target $TARGET_QR_MS: $verdict"
check "$qr_kb <= $TARGET_QR_KB"
echo "QR sheet:    $qr_kb KB a card ($(stat -c %s qr.pdf) bytes), target $TARGET_QR_KB: $verdict"
echo "plain sheet: $plain_ms ms a card ($(stat -c %s plain.pdf) bytes)"
echo "enscript | ps2pdf: $peer_ms ms a card ($(stat -c %s peer.pdf) bytes)"
check "$ratio <= 1"
echo "plain sheet / enscript | ps2pdf: $ratio (median of the rounds' ratios), target 1: $verdict"
exit "$failed"
