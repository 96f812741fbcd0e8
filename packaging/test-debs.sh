#!/usr/bin/env bash
# Checks the Debian packages that CPack made.
#   test-debs.sh contents DEBS STAGE  what each package holds and needs
#   test-debs.sh upgrade DEBS         dpkg upgrades from the single package of 1.0 (as root)
set -euo pipefail
mode=$1 debs=$2
cli=$(ls "$debs"/lintaro-cli_*.deb)
window=$(ls "$debs"/lintaro_*.deb 2>/dev/null || true)

files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub("^[.]/", "", $6); print $6 }' | sort; }
fail() { echo "$*"; exit 1; }

case $mode in
  contents)
    stage=$3
    # A server installs the companion alone: nothing of the desktop may come with it.
    depends=$(dpkg-deb -f "$cli" Pre-Depends Depends Recommends)
    if grep -Ei 'qt|x11|xcb|xkb|wayland|libgl[1x]|libegl|fontconfig|freetype' <<<"$depends"; then
      fail "lintaro-cli needs the desktop"
    fi
    expected="usr/bin/lintaro-cli
usr/share/bash-completion/completions/lintaro-cli
usr/share/doc/lintaro-cli/changelog.Debian.gz
usr/share/doc/lintaro-cli/copyright
usr/share/fish/vendor_completions.d/lintaro-cli.fish
usr/share/lintaro/avoid-words.txt
usr/share/man/man1/lintaro-cli.1.gz
usr/share/zsh/vendor-completions/_lintaro-cli"
    [ "$(files "$cli")" = "$expected" ] ||
      fail "lintaro-cli holds: $(files "$cli")"
    for field in Replaces Breaks; do
      [ "$(dpkg-deb -f "$cli" $field)" = "lintaro (<< 1.0-2)" ] ||
        fail "lintaro-cli $field: $(dpkg-deb -f "$cli" $field)"
    done
    if [ -n "$window" ]; then
      [ "$(dpkg-deb -f "$window" Version)" = "$(dpkg-deb -f "$cli" Version)" ] ||
        fail "the packages' versions differ"
      for file in usr/share/doc/lintaro/copyright usr/share/doc/lintaro/changelog.Debian.gz; do
        files "$window" | grep -qxF "$file" || fail "lintaro lacks $file"
      done
      shared=$(comm -12 <(files "$cli") <(files "$window"))
      [ -z "$shared" ] || fail "in both packages: $shared"
    fi
    # Everything installed is in a package: an install() without its component is lost.
    packed=$({ files "$cli"; [ -z "$window" ] || files "$window"; } | sed 's|^usr/||' | sort)
    staged=$(cd "$stage" && find . ! -type d | sed 's|^[.]/||' | sort)
    lost=$(comm -23 <(echo "$staged") <(echo "$packed"))
    [ -z "$lost" ] || fail "in no package: $lost"
    ;;
  upgrade)
    if [ "$(id -u)" -ne 0 ]; then
      echo "dpkg needs root to install into a folder"
      exit 77
    fi
    [ -n "$window" ] || { echo "no package lintaro to upgrade"; exit 77; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The single package of 1.0 held every file that both packages hold now.
    old=$work/old
    mkdir -p "$old/DEBIAN"
    { files "$cli"; files "$window"; } | grep -v '^usr/share/doc/lintaro-cli/' |
      while read -r file; do
        mkdir -p "$old/$(dirname "$file")"
        echo 1.0 >"$old/$file"
      done
    chmod 755 "$old/usr/bin/"*
    printf '%s\n' 'Package: lintaro' 'Version: 1.0' \
      "Architecture: $(dpkg --print-architecture)" 'Maintainer: Lintaro <lintaro@example.org>' \
      'Description: make lists of readable passwords' >"$old/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$old" "$work/lintaro_1.0.deb" >/dev/null

    # A root of its own for each case; the libraries the packages need are not in it.
    root=
    fresh() {
      root=$work/root$1
      mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
      touch "$root/var/lib/dpkg/status"
      run -i "$work/lintaro_1.0.deb"
    }
    run() {
      dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless --force-depends \
        "$@" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
    }
    state() { dpkg-query --root="$root" -W -f='${Version} ${db:Status-Abbrev}' "$1" 2>/dev/null; }
    companion_is_new() {
      [ "$(dpkg-query --root="$root" -S /usr/bin/lintaro-cli)" = "lintaro-cli: /usr/bin/lintaro-cli" ] &&
        [ "$("$root/usr/bin/lintaro-cli" --version)" = "lintaro-cli 1.0" ] &&
        [ -z "$(dpkg --root="$root" --verify lintaro-cli)" ]
    }

    # A desktop upgrades both packages at once, as apt does.
    fresh 1
    run --auto-deconfigure -i "$cli" "$window"
    [ "$(state lintaro)" = "1.0-2 ii " ] || fail "lintaro after the upgrade: $(state lintaro)"
    [ "$(state lintaro-cli)" = "1.0-2 ii " ] || fail "lintaro-cli after the upgrade"
    companion_is_new || fail "the companion is not the new one"
    [ -z "$(dpkg --root="$root" --verify lintaro)" ] || fail "lintaro's files are not the new ones"

    # A server keeps the companion alone and removes the window.
    fresh 2
    if run -i "$cli" >/dev/null; then
      fail "lintaro-cli installed beside the lintaro that held it"
    fi
    run --auto-deconfigure -i "$cli" >/dev/null || true  # the old lintaro stays unconfigured
    [ "$(state lintaro)" != "1.0 ii " ] || fail "the old lintaro stayed configured"
    run --purge lintaro
    [ "$(state lintaro)" = " un " ] || fail "lintaro still there: $(state lintaro)"
    [ "$(state lintaro-cli)" = "1.0-2 ii " ] || fail "lintaro-cli after removing lintaro"
    companion_is_new || fail "removing lintaro took the companion"
    [ ! -e "$root/usr/bin/lintaro" ] || fail "the window stayed"
    ;;
  *)
    echo "usage: $0 contents DEBS STAGE | upgrade DEBS" >&2
    exit 2
    ;;
esac
