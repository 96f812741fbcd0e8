#!/bin/bash
# A real slapd of the test's own, on 127.0.0.1, takes the hashed LDIF list of each method
# through ldapmodify, then binds every user with the password of the plain list.
# Usage: slapd-takes-the-ldif.sh LINTARO-CLI; exit 77 (skipped) without slapd and its clients.
set -euo pipefail
cli=$1
source "$(dirname "$0")/slapd-lib.sh"
need_slapd

base='ou=people,dc=example,dc=org'
# Each name with its uid as RFC 4514 escapes it: a comma, a leading '#', a letter beyond ASCII;
# and one with a space, whose twins come last.
names=(alice 'lee, ann' '#ops' 'zoë' 'carl jr')
escaped=(alice 'lee\, ann' '\#ops' 'zoë' 'carl jr')
printf '%s\n' "${names[@]}" >"$work/names.txt"

start_slapd

{
  printf 'dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n'
  people_entries
} >"$work/entries.ldif"
ldapadd "${admin[@]}" -f "$work/entries.ldif" >/dev/null

status=0
for method in yescrypt sha512crypt bcrypt; do
  "$cli" --users "$work/names.txt" --hash "$method" --format ldif --ldap-base "$base" \
    --plain "$work/plain.csv" -o "$work/hashes.ldif"
  ldapmodify "${admin[@]}" -f "$work/hashes.ldif" >/dev/null
  # The plain list's records in the names' order, each password after its last comma.
  mapfile -t records < <(tail -n +2 "$work/plain.csv" | tr -d '\r')
  for i in "${!names[@]}"; do
    password=${records[$i]##*,}
    if ! ldapwhoami -x -H "$url" -D "uid=${escaped[$i]},$base" -w "$password" >/dev/null; then
      echo "$method: slapd refused the password of ${names[$i]}"
      status=1
    fi
  done
done

# LDAP matches a uid ignoring case and insignificant spaces (RFC 4518): each of these binds
# as the one entry 'carl jr', which a list with two of them would give two passwords. So
# lintaro-cli refuses the second of each pair, with both lines, and writes nothing.
password=${records[4]##*,}
nbsp=$(printf '\302\240')
ideographic=$(printf '\343\200\200')
for twin in 'carl  jr' "carl${nbsp}jr" "carl${ideographic}jr" "carl ${ideographic} jr" 'Carl JR'; do
  who=$(ldapwhoami -x -H "$url" -D "uid=$twin,$base" -w "$password" 2>&1) || true
  if [ "$who" != "dn:uid=carl jr,$base" ]; then
    echo "slapd did not take '$twin' for 'carl jr': $who"
    status=1
  fi
  printf 'carl jr\nbob\n%s\n' "$twin" >"$work/twins.txt"
  rm -f "$work/twins.ldif" "$work/twins.csv"
  refused=0
  err=$("$cli" --users "$work/twins.txt" --hash yescrypt --format ldif --ldap-base "$base" \
    --plain "$work/twins.csv" -o "$work/twins.ldif" 2>&1) || refused=$?
  if [ "$refused" -ne 2 ] || [ -e "$work/twins.ldif" ] || [ -e "$work/twins.csv" ] ||
    [ "$err" != "lintaro-cli: line 3: the user name '$twin' is given twice (first on line 1)" ]; then
    echo "'carl jr' and '$twin': status $refused, $err"
    status=1
  fi
done
exit "$status"
