#!/bin/sh
# Samba AD's own complexity check takes every password of --fill --policy ad: a domain
# provisioned offline in a temporary folder, 1,000 users added to its directory, and each
# user's password set through ldbmodify, which refuses one the domain's policy does not take.
# Usage: samba-takes-the-ad-passwords.sh LINTARO-CLI; exit 77 (skipped) without Samba's tools.
set -eu
cli=$1
for tool in samba-tool ldbadd ldbmodify python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "needs $tool (samba-common-bin, samba-ad-provision, samba-dsdb-modules, ldb-tools)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samba-tool domain provision --targetdir="$work/domain" --realm=X.TEST --domain=X \
  --server-role=dc --dns-backend=NONE --adminpass='Lintaro-Admin-2' >"$work/provision.log" 2>&1 ||
  { tail -n 5 "$work/provision.log"; exit 1; }
sam=$work/domain/private/sam.ldb

# People whose names are made of syllables Lintaro draws, so that the name rule is at work.
python3 - "$work/users.csv" <<'EOF'
import sys
first = ["Ana", "Eva", "Ida", "Ole", "Uma", "Ari", "Eli", "Obi"]
last = ["Kato", "Sato", "Lima", "Mori", "Nodo", "Ek", "Ruiz"]
with open(sys.argv[1], "w", newline="") as out:
    out.write("username,password,firstname,lastname\r\n")
    for i in range(1000):
        a, b = first[i % len(first)], last[i // len(first) % len(last)]
        out.write(f"{(a[:2] + b).lower()}{i},,{a},{b}\r\n")
EOF
# The shortest length the policy allows: the hardest for the complexity check.
"$cli" --fill "$work/users.csv" --policy ad -l 7 -o "$work/filled.csv" 2>"$work/err"
[ "$(cat "$work/err")" = "filled 1000 rows (0 kept their passwords); policy: ad" ] ||
  { cat "$work/err"; exit 1; }

# The accounts, then one change of unicodePwd (the password quoted, UTF-16LE) for each.
python3 - "$work/filled.csv" "$work/add.ldif" "$work/passwords.ldif" <<'EOF'
import base64, csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
assert len(rows) == 1000, len(rows)
with open(sys.argv[2], "w") as add, open(sys.argv[3], "w") as change:
    for row in rows:
        dn = f"CN={row['username']},CN=Users,DC=x,DC=test"
        add.write(f"dn: {dn}\nobjectClass: user\nsAMAccountName: {row['username']}\n\n")
        value = base64.b64encode(f'"{row["password"]}"'.encode("utf-16-le")).decode()
        change.write(f"dn: {dn}\nchangetype: modify\nreplace: unicodePwd\nunicodePwd:: {value}\n\n")
EOF
ldbadd -H "$sam" "$work/add.ldif" >"$work/add.log" 2>&1 || { tail -n 3 "$work/add.log"; exit 1; }
if ! ldbmodify -H "$sam" "$work/passwords.ldif" >"$work/modify.log" 2>&1; then
  echo "Samba AD refused a password:"
  tail -n 3 "$work/modify.log"
  exit 1
fi
grep -q "Modified 1000 records successfully" "$work/modify.log" || { cat "$work/modify.log"; exit 1; }

# The check is at work: Lintaro's default password of letters alone is refused.
weak=$("$cli" -l 16)
user=$(sed -n 2p "$work/users.csv" | cut -d, -f1)
value=$(printf '"%s"' "$weak" | python3 -c \
  'import base64, sys; print(base64.b64encode(sys.stdin.read().encode("utf-16-le")).decode())')
printf 'dn: CN=%s,CN=Users,DC=x,DC=test\nchangetype: modify\nreplace: unicodePwd\nunicodePwd:: %s\n' \
  "$user" "$value" >"$work/weak.ldif"
if ldbmodify -H "$sam" "$work/weak.ldif" >/dev/null 2>&1; then
  echo "Samba AD took '$weak', so its complexity check is not at work"
  exit 1
fi
