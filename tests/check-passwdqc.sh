#!/usr/bin/env bash
# Grouped passwords of several seeded lists through passwdqc, which takes them as
# passphrases. Usage: check-passwdqc.sh LINTARO-CLI PWQCHECK
set -uo pipefail
cli=$1 pwqcheck=$2
# Exit status 77 tells CTest that the check was skipped.
[[ -x $pwqcheck ]] || { echo "skipped: pwqcheck (passwdqc) is not installed"; exit 77; }

# About 1 in 1,000 repeats its letters too much for passwdqc (217 of 200,000 over the
# seeds 1 to 100, up to 7 of one seed's 2,000), so 3 in 1,000 are allowed: a change
# that makes such passwords common, or that loses the groups, fails.
seeds=(1 2 3 4 5)
per_seed=1000
expected=$((${#seeds[@]} * per_seed))
allowed=$((expected * 3 / 1000))

mapfile -t results < <(for seed in "${seeds[@]}"; do
                         "$cli" --seed "$seed" -n "$per_seed" -l 15 --group 5 || exit 1
                       done | "$pwqcheck" -1 --multi)
refused=()
for line in "${results[@]}"; do [[ $line == "OK: "* ]] || refused+=("$line"); done
echo "${#refused[@]} of ${#results[@]} refused, $allowed allowed"
((${#refused[@]} == 0)) || printf '%s\n' "${refused[@]}"
((${#results[@]} == expected)) || { echo "expected $expected passwords checked"; exit 1; }
((${#refused[@]} <= allowed))
