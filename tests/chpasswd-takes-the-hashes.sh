#!/bin/sh
# chpasswd -e takes the hashed list of each method in a throwaway root, and each shadow
# entry verifies against the plain list with crypt(3).
# Usage: chpasswd-takes-the-hashes.sh LINTARO-CLI; exit 77 (skipped) unless root with chpasswd.
set -eu
cli=$1
if [ "$(id -u)" -ne 0 ] || ! command -v chpasswd >/dev/null || ! command -v perl >/dev/null; then
  echo "needs root, chpasswd and perl"
  exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/etc"
: >"$root/names.txt"
printf 'root:x:0:0::/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
for i in $(seq 1 6); do
  printf 'user%s:x:%s:%s::/home/user%s:/bin/sh\n' "$i" $((1000 + i)) $((1000 + i)) "$i" \
    >>"$root/etc/passwd"
  printf 'user%s:*:19000:0:99999:7:::\n' "$i" >>"$root/etc/shadow"
  printf 'user%s\n' "$i" >>"$root/names.txt"
done
printf 'root:x:0:\n' >"$root/etc/group"
chmod 600 "$root/etc/shadow"
# chpasswd -e takes the hashes of NAMES made by METHOD, and each user has the plain list's.
takes() {
  "$cli" --users "$1" --hash "$2" --format chpasswd --plain "$root/plain.csv" >"$root/hashes"
  chpasswd -e -R "$root" <"$root/hashes"
  tail -n +2 "$root/plain.csv" | tr -d '\r' | while IFS=, read -r user password; do
    hash=$(grep "^$user:" "$root/etc/shadow" | cut -d: -f2)
    perl -e 'exit(crypt($ARGV[0], $ARGV[1]) eq $ARGV[1] ? 0 : 1)' "$password" "$hash" ||
      { echo "$2: $user has not the password of the plain list"; exit 1; }
  done
}
for method in yescrypt sha512crypt bcrypt; do
  takes "$root/names.txt" "$method"
done
# Files joined with cat keep each one's byte-order mark at the start of a line, and
# chpasswd -e refuses the whole list for one name that starts with it.
printf '\357\273\277user1\nuser2\n' >"$root/a.txt"
printf '\357\273\277user3\r\nuser4\n\357\273\277\n' >"$root/b.txt"
cat "$root/a.txt" "$root/b.txt" >"$root/joined.txt"
takes "$root/joined.txt" yescrypt
[ "$(cut -d: -f1 "$root/hashes" | tr '\n' ' ')" = "user1 user2 user3 user4 " ]
