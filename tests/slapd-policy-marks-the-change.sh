#!/bin/bash
# A slapd of the test's own with the password policy overlay (pwdMustChange: TRUE) takes the
# ldif list of a --must-change run through an administrator's ldapmodify, as lintaro-cli's
# note says: each user then binds with the password of the plain list and is told that it
# must be changed.
# Usage: slapd-policy-marks-the-change.sh LINTARO-CLI; exit 77 (skipped) without slapd.
set -euo pipefail
cli=$1
source "$(dirname "$0")/slapd-lib.sh"
need_slapd
[ -e /usr/lib/ldap/ppolicy.la ] || { echo "needs slapd's ppolicy overlay"; exit 77; }

base='ou=people,dc=example,dc=org'
names=(alice 'lee, ann' 'zoë')
escaped=(alice 'lee\, ann' 'zoë')
printf '%s\n' "${names[@]}" >"$work/names.txt"
start_slapd 'moduleload ppolicy' 'overlay ppolicy' \
  'ppolicy_default "cn=default,ou=policies,dc=example,dc=org"'

{
  printf 'dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n'
  printf 'dn: ou=policies,dc=example,dc=org\nobjectClass: organizationalUnit\nou: policies\n\n'
  printf 'dn: cn=default,ou=policies,dc=example,dc=org\nobjectClass: organizationalRole\n'
  printf 'objectClass: pwdPolicy\ncn: default\npwdAttribute: userPassword\npwdMustChange: TRUE\n\n'
  people_entries
} >"$work/entries.ldif"
ldapadd "${admin[@]}" -f "$work/entries.ldif" >/dev/null

"$cli" --users "$work/names.txt" --hash yescrypt --format ldif --ldap-base "$base" \
  --must-change --plain "$work/plain.csv" -o "$work/hashes.ldif" 2>"$work/err"
expected="note: '--format ldif' writes no mark for a password to be changed: OpenLDAP marks each password that an administrator sets where the server's password policy (the ppolicy overlay) has 'pwdMustChange: TRUE'"
[ "$(cat "$work/err")" = "$expected" ] || { echo "standard error: $(cat "$work/err")"; exit 1; }
# Nothing in the records marks the change: the policy does.
! grep -qi 'pwdReset' "$work/hashes.ldif"
ldapmodify "${admin[@]}" -f "$work/hashes.ldif" >/dev/null

status=0
mapfile -t records < <(tail -n +2 "$work/plain.csv" | tr -d '\r')
for i in "${!names[@]}"; do
  password=${records[$i]##*,}
  dn="uid=${escaped[$i]},$base"
  if ! who=$(ldapwhoami -x -H "$url" -D "$dn" -w "$password" -e ppolicy 2>&1); then
    echo "slapd refused the password of ${names[$i]}: $who"
    status=1
  elif [[ $who != *"Password must be changed"* ]]; then
    echo "${names[$i]} was not told to change the password: $who"
    status=1
  fi
done
exit "$status"
