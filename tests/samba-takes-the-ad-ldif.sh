#!/bin/bash
# A Samba AD domain of the test's own, provisioned offline in a temporary folder, takes the
# ad-ldif list of 1,000 users through ldbmodify, with the domain's complexity check on: each
# user's stored NT hash is MD4 of the password that the list and the user's card give, and
# each must change it at the next sign-in.
# Usage: samba-takes-the-ad-ldif.sh LINTARO-CLI; exit 77 (skipped) without Samba's tools.
set -euo pipefail
cli=$1
for tool in samba-tool ldbadd ldbmodify ldbsearch openssl iconv pdftotext; do
  if ! command -v "$tool" >/dev/null; then
    echo "needs $tool (samba-common-bin, samba-ad-provision, samba-dsdb-modules, ldb-tools," \
      "openssl, poppler-utils)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
md4() { openssl dgst -md4 -provider legacy -provider default -binary | base64; }

samba-tool domain provision --targetdir="$work/dom" --realm=X.TEST --domain=X --server-role=dc \
  --dns-backend=NONE --adminpass='Adm1n-secret-pass' >"$work/provision.log" 2>&1 ||
  { cat "$work/provision.log"; exit 1; }
sam=(--configfile="$work/dom/etc/smb.conf" -H "$work/dom/private/sam.ldb")
base='CN=Users,DC=x,DC=test'

# The names of the list are the accounts' CNs: some that RFC 4514 escapes, with a plain
# sAMAccountName each, and a Cyrillic one; the rest as samba-tool --use-username-as-cn makes
# them. Each: the CN, the sAMAccountName, the CN as RFC 4514 escapes it.
cns=('lee, ann' 'a+b' '"Mac" O' 'Иван Петров' '#ops')
sams=(leeann aplusb mac ivan ops)
escaped=('lee\, ann' 'a\+b' '\"Mac\" O' 'Иван Петров' '\#ops')
for i in $(seq -w 1 995); do
  cns+=("user$i")
  sams+=("user$i")
  escaped+=("user$i")
done
[ "${#cns[@]}" -eq 1000 ]
printf '%s\n' "${cns[@]}" >"$work/names.txt"
for i in "${!cns[@]}"; do
  printf 'dn:: %s\nobjectClass: user\nsAMAccountName:: %s\n\n' \
    "$(printf 'CN=%s,%s' "${escaped[$i]}" "$base" | base64 -w0)" \
    "$(printf '%s' "${sams[$i]}" | base64 -w0)"
done >"$work/users.ldif"
ldbadd "${sam[@]}" "$work/users.ldif" >/dev/null

# The domain's own check is on: a plain password of 10 letters is refused.
printf 'dn: CN=user001,%s\nchangetype: modify\nreplace: unicodePwd\nunicodePwd:: %s\n-\n' \
  "$base" "$(printf '"tomaxelibo"' | iconv -f UTF-8 -t UTF-16LE | base64 -w0)" >"$work/weak.ldif"
if ldbmodify "${sam[@]}" "$work/weak.ldif" >/dev/null 2>&1; then
  echo "Samba took a password of lower-case letters only: its complexity check is off"
  exit 1
fi

# The cards in Russian, as a Russian locale asks; a build without the sheet program (no
# Qt) checks the list alone.
sheet=()
[ -x "$(dirname "$cli")/../libexec/lintaro/lintaro-sheet" ] && sheet=(--sheet "$work/cards.pdf")
LANG=ru_RU.UTF-8 LC_ALL= LANGUAGE= "$cli" --users "$work/names.txt" --format ad-ldif \
  --ldap-base "$base" --must-change -o "$work/list.ldif" "${sheet[@]}"
[ "$(stat -c %a "$work/list.ldif")" = 600 ]
ldbmodify "${sam[@]}" "$work/list.ldif" >"$work/modify.log" 2>&1 ||
  { cat "$work/modify.log"; echo "ldbmodify refused the list"; exit 1; }

# Each record's password, the NT hash and pwdLastSet the domain stores for it (read through
# its own modules), and the words of the cards, checked in one go: MD4 comes from openssl,
# once for all the passwords, each as UTF-16LE in a file of its own.
ldbsearch "${sam[@]}" --reveal -b "$base" '(objectClass=user)' sAMAccountName unicodePwd \
  pwdLastSet >"$work/stored.ldif"
if [ ${#sheet[@]} -gt 0 ]; then
  pdftotext -raw -enc UTF-8 "$work/cards.pdf" "$work/cards.txt"
fi
mkdir "$work/utf16"
status=0
python3 - "$work" "${sams[@]}" <<'CHECK' || status=1
import base64, os, re, subprocess, sys
work, sams = sys.argv[1], sys.argv[2:]
list_text = open(f"{work}/list.ldif", encoding="utf-8").read()
quoted = [base64.b64decode(v).decode("utf-16-le")
          for v in re.findall(r"^unicodePwd:: (\S+)$", list_text, re.M)]
assert len(quoted) == len(sams), f"{len(quoted)} passwords for {len(sams)} users"
assert all(q.startswith('"') and q.endswith('"') for q in quoted), "a password not in quotes"
passwords = [q[1:-1] for q in quoted]
files = []
for i, password in enumerate(passwords):
    files.append(f"{work}/utf16/{i}")
    open(files[-1], "wb").write(password.encode("utf-16-le"))
md4 = subprocess.run(["openssl", "dgst", "-md4", "-provider", "legacy", "-provider", "default",
                      "-r", *files], check=True, capture_output=True, text=True).stdout
expected = [base64.b64encode(bytes.fromhex(line.split()[0])).decode()
            for line in md4.splitlines()]
stored = {}
for record in open(f"{work}/stored.ldif", encoding="utf-8").read().split("\n\n"):
    fields = {}
    for line in record.splitlines():
        if m := re.match(r"^(\w+)(::?) (.*)$", line):
            name, kind, value = m.groups()
            fields[name] = base64.b64decode(value).decode() if kind == "::" and \
                name == "sAMAccountName" else value
    if "sAMAccountName" in fields:
        stored[fields["sAMAccountName"]] = fields
sheet = os.path.exists(f"{work}/cards.txt")
cards = set(open(f"{work}/cards.txt", encoding="utf-8").read().splitlines()) if sheet else set()
faults = 0
for sam, password, nt in zip(sams, passwords, expected):
    account = stored.get(sam, {})
    for fault in [account.get("unicodePwd") != nt and "the stored NT hash is not MD4 of the list's password",
                  account.get("pwdLastSet") != "0" and f"pwdLastSet is {account.get('pwdLastSet')}, not 0",
                  sheet and password not in cards and "no card shows the list's password"]:
        if fault:
            print(f"{sam}: {fault}")
            faults += 1
open(f"{work}/passwords.txt", "w", encoding="utf-8").write("\n".join(passwords) + "\n")
sys.exit(1 if faults else 0)
CHECK
mapfile -t passwords <"$work/passwords.txt"
# samba-tool's own reading of the escaped and Cyrillic accounts agrees.
for i in 0 1 2 3 4; do
  got=$(samba-tool user getpassword "${sams[$i]}" --attributes=unicodePwd \
    -s "$work/dom/etc/smb.conf" -H "$work/dom/private/sam.ldb" 2>/dev/null |
    sed -n 's/^unicodePwd:: //p')
  if [ "$got" != "$(printf '%s' "${passwords[$i]}" | iconv -t UTF-16LE | md4)" ]; then
    echo "${cns[$i]}: samba-tool user getpassword gives '$got'"
    status=1
  fi
done
[ ${#sheet[@]} -eq 0 ] ||
  [ "$(grep -cxF 'Смените этот пароль при первом входе' "$work/cards.txt")" -eq 1000 ] ||
  { echo "not every card asks for a change at the first sign-in"; status=1; }
exit "$status"
