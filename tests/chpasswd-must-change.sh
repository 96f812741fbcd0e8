#!/bin/sh
# The step that a --must-change run of a chpasswd list gives on standard error, run with
# chage -R on a throwaway root after chpasswd took the list, leaves each user's last change
# at 0 (a new password at the next sign-in), names that a shell would read as code among
# them; and htpasswd, which keeps no such mark, is refused.
# Usage: chpasswd-must-change.sh LINTARO-CLI; exit 77 (skipped) unless root with chpasswd.
set -eu
cli=$1
if [ "$(id -u)" -ne 0 ] || ! command -v chpasswd >/dev/null || ! command -v chage >/dev/null; then
  echo "needs root, chpasswd and chage"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/etc"
# A quote, a space and a comma, a command substitution and a variable.
printf '%s\n' alice "o'neil" 'lee, ann' 'x$(touch pwned)' '$HOME' >"$root/names.txt"
printf 'root:x:0:0::/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
uid=1000
while IFS= read -r name; do
  uid=$((uid + 1))
  printf '%s:x:%s:%s::/home/u%s:/bin/sh\n' "$name" "$uid" "$uid" "$uid" >>"$root/etc/passwd"
  printf '%s:*:19000:0:99999:7:::\n' "$name" >>"$root/etc/shadow"
done <"$root/names.txt"
printf 'root:x:0:\n' >"$root/etc/group"
chmod 600 "$root/etc/shadow"

"$cli" --users "$root/names.txt" --format chpasswd --must-change >"$root/list" 2>"$root/err"
chpasswd -R "$root" -c SHA512 <"$root/list"
[ "$(sed -n 1p "$root/err")" = "note: chpasswd keeps no mark for a password to be changed; once it has taken the list, this command (as root) makes each of its users change theirs at the next sign-in:" ]
[ "$(wc -l <"$root/err")" -eq 2 ]
# The step as given, for the throwaway root; run in another folder, where a name's
# command would leave its file.
step=$(sed -n 2p "$root/err")
mkdir "$root/run"
(cd "$root/run" && eval "$(printf '%s' "$step" | sed 's/chage -d 0 /chage -R "$root" -d 0 /')")
[ -z "$(ls "$root/run")" ] || { echo "a name ran as a command"; exit 1; }
while IFS= read -r name; do
  last=$(grep -F "$name:" "$root/etc/shadow" | cut -d: -f3)
  [ "$last" = 0 ] || { echo "$name: last change '$last', not 0"; exit 1; }
done <"$root/names.txt"
[ "$(grep -c ':19000:' "$root/etc/shadow")" -eq 1 ]  # root's own, untouched

status=0
"$cli" --users "$root/names.txt" --hash bcrypt --format htpasswd --plain "$root/plain.csv" \
  --must-change -o "$root/htpasswd" 2>"$root/err" || status=$?
expected="lintaro-cli: option '--must-change' cannot be used with '--format htpasswd': Apache and nginx keep no mark for a password to be changed
Try 'lintaro-cli --help' for more information."
if [ "$status" -ne 2 ] || [ "$(cat "$root/err")" != "$expected" ] || [ -e "$root/htpasswd" ] ||
  [ -e "$root/plain.csv" ]; then
  echo "--must-change for htpasswd: status $status, $(cat "$root/err")"
  exit 1
fi
