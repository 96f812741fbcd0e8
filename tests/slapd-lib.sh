# Sourced by the slapd tests: a slapd of the test's own in a temporary folder, on 127.0.0.1
# and a free port, stopped and removed when the test ends. Sets work, url and admin (the
# options of a bind as cn=admin,dc=example,dc=org).

# Skips the test (77) without slapd, its clients and the schema.
need_slapd() {
  slapd=$(command -v slapd || echo /usr/sbin/slapd)
  if [ ! -x "$slapd" ] || ! command -v ldapmodify ldapadd ldapwhoami >/dev/null ||
    [ ! -f /etc/ldap/schema/inetorgperson.schema ]; then
    echo "needs slapd and ldap-utils"
    exit 77
  fi
  work=$(mktemp -d)
  trap stop_slapd EXIT
}

stop_slapd() {
  if [ -s "$work/slapd.pid" ]; then
    kill "$(cat "$work/slapd.pid")" 2>/dev/null || true
    for _ in $(seq 100); do [ -e "$work/slapd.pid" ] || break; sleep 0.05; done
  fi
  rm -rf "$work"
}

# start_slapd [LINE...]: the server of dc=example,dc=org, the LINEs of slapd.conf after its
# database's (an overlay, say) included.
start_slapd() {
  mkdir "$work/db"
  {
    cat <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $work/slapd.pid
database mdb
maxsize 16777216
suffix "dc=example,dc=org"
rootdn "cn=admin,dc=example,dc=org"
rootpw admin-secret
directory $work/db
access to attrs=userPassword by anonymous auth by * none
access to * by * read
CONF
    printf '%s\n' "$@"
  } >"$work/slapd.conf"
  # A free port: slapd ends at once where its port is taken.
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    url="ldap://127.0.0.1:$port/"
    "$slapd" -f "$work/slapd.conf" -h "$url" 2>"$work/slapd.log" || continue
    for _ in $(seq 100); do
      ldapwhoami -x -H "$url" >/dev/null 2>&1 && break 2
      sleep 0.05
    done
  done
  ldapwhoami -x -H "$url" >/dev/null || { cat "$work/slapd.log"; echo "slapd did not start"; exit 1; }
  admin=(-x -H "$url" -D "cn=admin,dc=example,dc=org" -w admin-secret)
}

# The LDIF of the people's folder under $base and an entry for each of $names, its uid
# as $escaped writes it (RFC 4514) and no password yet.
people_entries() {
  printf 'dn: %s\nobjectClass: organizationalUnit\nou: people\n' "$base"
  for i in "${!names[@]}"; do
    printf '\ndn:: %s\nobjectClass: inetOrgPerson\ncn:: %s\nsn: user\nuserPassword: {CRYPT}*\n' \
      "$(printf 'uid=%s,%s' "${escaped[$i]}" "$base" | base64 -w0)" \
      "$(printf '%s' "${names[$i]}" | base64 -w0)"
  done
}
