# Sourced by the project's scripts: install_missing PACKAGE... installs, with apt-get,
# those of the Debian packages that are not installed yet (through sudo unless root).

install_missing() {
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  # The tests start slapd on a configuration of their own: the package gets none, asks
  # nothing, and the system's own server is never started by the install.
  local policy=/usr/sbin/policy-rc.d own_policy=
  if [[ " ${missing[*]} " == *" slapd "* ]]; then
    echo 'slapd slapd/no_configuration boolean true' | "${sudo[@]}" debconf-set-selections
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
      "${sudo[@]}" chmod 755 "$policy"
      own_policy=1
    fi
  fi
  # Through env: sudo drops the caller's environment.
  local status=0
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" || status=$?
  [ -z "$own_policy" ] || "${sudo[@]}" rm -f "$policy"
  if [ -x /etc/init.d/slapd ] && "${sudo[@]}" /etc/init.d/slapd status >/dev/null 2>&1; then
    "${sudo[@]}" /etc/init.d/slapd stop >/dev/null
  fi
  return "$status"
}
