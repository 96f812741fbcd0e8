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

# Apache reads a line that starts with '#' as a comment: htpasswd finds no '#admin' in a
# list that holds its line (a chpasswd list carries the name), so lintaro-cli refuses the
# name for an htpasswd list, with its line, and writes nothing.
printf 'alice\n#admin\n' >"$work/hash-names.txt"
"$cli" --users "$work/hash-names.txt" --hash bcrypt --format chpasswd --plain "$work/plain.csv" \
  -o "$work/as-chpasswd"
password=$(tail -n 1 "$work/plain.csv" | tr -d '\r' | cut -d, -f2)
if htpasswd -vb "$work/as-chpasswd" '#admin' "$password" 2>/dev/null; then
  echo "htpasswd found a user whose line starts with '#'"
  exit 1
fi
rm -f "$work/htpasswd" "$work/plain.csv"
status=0
"$cli" --users "$work/hash-names.txt" --hash bcrypt --format htpasswd --plain "$work/plain.csv" \
  -o "$work/htpasswd" 2>"$work/err" || status=$?
expected="lintaro-cli: line 2: the user name '#admin' begins with '#', which makes a comment of its line in an htpasswd list"
if [ "$status" -ne 2 ] || [ "$(cat "$work/err")" != "$expected" ] ||
  [ -e "$work/htpasswd" ] || [ -e "$work/plain.csv" ]; then
  echo "'#admin' in an htpasswd list: status $status, $(cat "$work/err")"
  exit 1
fi
