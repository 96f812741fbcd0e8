#!/bin/sh
# htpasswd -vb (Apache's own check) verifies every password of the plain list against the
# htpasswd list of each method.
# Usage: htpasswd-verifies-the-hashes.sh LINTARO-CLI; exit 77 (skipped) without htpasswd.
set -eu
cli=$1
if ! command -v htpasswd >/dev/null; then
  echo "needs htpasswd (apache2-utils)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'alice\nbob smith\nzoë\n' >"$work/names.txt"
for i in $(seq 1 3); do printf 'web%s\n' "$i" >>"$work/names.txt"; done
for method in yescrypt sha512crypt bcrypt; do
  "$cli" --users "$work/names.txt" --hash "$method" --format htpasswd --plain "$work/plain.csv" \
    -o "$work/htpasswd"
  [ "$(wc -l <"$work/htpasswd")" -eq 6 ]
  tail -n +2 "$work/plain.csv" | tr -d '\r' | while IFS=, read -r user password; do
    htpasswd -vb "$work/htpasswd" "$user" "$password" 2>/dev/null ||
      { echo "$method: htpasswd refused the password of $user"; exit 1; }
  done
done
