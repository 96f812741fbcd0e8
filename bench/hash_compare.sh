#!/usr/bin/env bash
# yescrypt hashes of a list of users, whole process: lintaro-cli --hash against a Python
# multiprocessing pool of crypt calls of the same size, and against the limit (one hash
# alone, in a process of its own on an idle core, times the users, over the cores), on 2
# cores, 4 cores and all of them. Runs alternate, their order swapped every round; prints
# the ratios of the medians and exits 1 if a target is missed. Minutes long, so neither
# ctest nor CI runs it. CLI=PATH times another build of lintaro-cli instead of this one.
set -euo pipefail
cd "$(dirname "$0")/.."

USERS=${USERS:-1000}
ROUNDS=${ROUNDS:-7}   # each command once per round
ALONE=${ALONE:-100}   # hashes of the lone process that gives one hash's time

python3 -W ignore -c 'import crypt' || { echo "needs Python 3 with its crypt module" >&2; exit 1; }
cli=${CLI:-}
if [ -z "$cli" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target lintaro-cli >/dev/null
  cli=$PWD/build/default/cli/lintaro-cli
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lintaro-hash-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for ((i = 1; i <= USERS; i++)); do echo "user$i"; done >names.txt

cat >pool.py <<'EOF'
import crypt, multiprocessing, os, sys

B64 = './0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'

def setting():
    # 64 bytes from the kernel in yescrypt's encoding, 86 characters: lintaro-cli's salt.
    v = int.from_bytes(os.urandom(64), 'little')
    return '$y$j9T$' + ''.join(B64[(v >> (6 * i)) & 63] for i in range(86))

def hash_one(password):
    return crypt.crypt(password, setting())

if __name__ == '__main__':
    passwords = ['vekabodunuzo%d' % i for i in range(int(sys.argv[1]))]
    with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
        hashes = pool.map(hash_one, passwords, chunksize=1)
    assert all(h.startswith('$y$j9T$') for h in hashes)
EOF
cat >alone.py <<'EOF'
import sys, time
from pool import hash_one
count = int(sys.argv[1])
start = time.perf_counter()
for i in range(count):
    assert hash_one('vekabodunuzo%d' % i).startswith('$y$j9T$')
print((time.perf_counter() - start) / count)
EOF
cat >verify.py <<'EOF'
import crypt, csv, sys
plain = dict(list(csv.reader(open(sys.argv[1], newline='')))[1:])
lines = open(sys.argv[2]).read().splitlines()
assert len(lines) == len(plain), (len(lines), len(plain))
for line in lines:
    name, hashed = line.split(':', 1)
    assert hashed.startswith('$y$j9T$') and crypt.crypt(plain[name], hashed) == hashed, line
EOF

lintaro="$cli --users names.txt --hash yescrypt --format chpasswd --plain plain.csv -o hashes.txt"
pool="python3 -W ignore pool.py $USERS"
# What is timed is what is checked: every hash verifies against its password.
$lintaro
python3 -W ignore verify.py plain.csv hashes.txt

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds of one run of the command on the cores `$cores`.
seconds() {
  local start=$EPOCHREALTIME
  taskset -c "$cores" "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}
check() { if awk "BEGIN { exit !($1) }"; then verdict=met; else verdict=MISSED failed=1; fi; }
row() { printf '  %-10s %-10s %-10s %-10s %-16s %s\n' "$@"; }
failed=0

echo "Machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
# Other work on the machine shares the pinned cores: its load is part of the figures.
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$USERS users, medians of $ROUNDS alternating rounds; one hash alone from $ALONE in a row"
row cores lintaro pool limit "lintaro/pool" "lintaro/limit"
all=$(($(nproc) - 1))
for cores in 0,1 0-3 "0-$all"; do
  count=$(taskset -c "$cores" nproc)
  : >lintaro.times
  : >pool.times
  : >alone.times
  for ((round = 0; round < ROUNDS; round++)); do
    if ((round % 2 == 0)); then
      seconds $lintaro >>lintaro.times
      seconds $pool >>pool.times
    else
      seconds $pool >>pool.times
      seconds $lintaro >>lintaro.times
    fi
    taskset -c "${cores%%[,-]*}" python3 -W ignore alone.py "$ALONE" >>alone.times
  done
  l=$(median <lintaro.times)
  p=$(median <pool.times)
  limit=$(awk -v a="$(median <alone.times)" "BEGIN { print a * $USERS / $count }")
  to_pool=$(awk "BEGIN { printf \"%.3f\", $l / $p }")
  to_limit=$(awk "BEGIN { printf \"%.3f\", $l / $limit }")
  check "$to_pool <= 1.05"
  pool_verdict="$to_pool $verdict"
  # On many cores the hashes share the memory's bandwidth: the limit is a target on 2 and 4.
  if ((count <= 4)); then
    check "$to_limit <= 1.08"
    limit_verdict="$to_limit $verdict"
  else
    limit_verdict="$to_limit"
  fi
  row "$count" "$(printf '%.2f s' "$l")" "$(printf '%.2f s' "$p")" "$(printf '%.2f s' "$limit")" \
    "$pool_verdict" "$limit_verdict"
done
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Targets: lintaro/pool <= 1.05 on every row, lintaro/limit <= 1.08 on 2 and 4 cores"
exit "$failed"
