# Sourced by the benchmark scripts: medians, and two commands timed alternately.

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Times two commands alternately, one run each per round, the order swapped every
# round so that drift of the machine falls on both; leaves their wall times in a.times
# and b.times and their processor times (user and system) in a.cpu and b.cpu, in the
# current folder. With HYPERFINE_SHELL=none the commands run without a shell between.
alternate() {
  local a=$1 b=$2 rounds=$3 warm=$4 shell=()
  [ "${HYPERFINE_SHELL:-}" = none ] && shell=(-N)
  : >a.times
  : >b.times
  : >a.cpu
  : >b.cpu
  if ((warm)); then hyperfine "${shell[@]}" --style none --runs 1 "$a" "$b" >/dev/null; fi
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then
      hyperfine "${shell[@]}" --style none --runs 1 --export-csv round.csv -n a "$a" -n b "$b" >/dev/null
    else
      hyperfine "${shell[@]}" --style none --runs 1 --export-csv round.csv -n b "$b" -n a "$a" >/dev/null
    fi
    awk -F, 'NR > 1 { print $4 >> ($1 ".times"); print $5 + $6 >> ($1 ".cpu") }' round.csv
  done
}

# Sets verdict to met or MISSED by an awk condition, and failed=1 once one is missed.
check() { if awk "BEGIN { exit !($1) }"; then verdict=met; else verdict=MISSED failed=1; fi; }
