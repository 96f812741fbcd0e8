#!/bin/sh
# chpasswd takes the list made from a names file as a spreadsheet saves it, in a throwaway root.
# Usage: chpasswd-takes-the-list.sh LINTARO-CLI; exit 77 (skipped) unless root with chpasswd.
set -eu
cli=$1
if [ "$(id -u)" -ne 0 ] || ! command -v chpasswd >/dev/null; then
  echo "needs root and chpasswd"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/etc"
printf 'root:x:0:0::/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n' \
  >"$root/etc/passwd"
printf 'root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\nbob:*:19000:0:99999:7:::\n' \
  >"$root/etc/shadow"
printf 'root:x:0:\n' >"$root/etc/group"
chmod 600 "$root/etc/shadow"
# A byte-order mark, CRLF, and a no-break space after a name.
printf '\357\273\277alice\r\nbob\302\240\r\n' >"$root/names.txt"
"$cli" --users "$root/names.txt" --format chpasswd --require upper,digit >"$root/list"
[ "$(wc -l <"$root/list")" -eq 2 ]
# -c: chpasswd hashes the passwords itself, as the root holds no PAM set-up.
chpasswd -R "$root" -c SHA512 <"$root/list"
# Each user has the password the list gave, checked with crypt(3) through perl.
while IFS=: read -r user password; do
  hash=$(grep "^$user:" "$root/etc/shadow" | cut -d: -f2)
  perl -e 'exit(crypt($ARGV[0], $ARGV[1]) eq $ARGV[1] ? 0 : 1)' "$password" "$hash" ||
    { echo "$user has not the password of the list"; exit 1; }
done <"$root/list"
