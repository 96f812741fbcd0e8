#!/usr/bin/env bash
# Fails unless the catalogue has a finished translation, in no Cyrillic letter, for every
# text the sources show. Usage: check-catalogue.sh LUPDATE LRELEASE CATALOGUE SOURCE...
set -uo pipefail
lupdate=$1 lrelease=$2 catalogue=$3
shift 3

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# A copy brought up to date with the sources: a text new to them comes in unfinished, one
# they no longer have is marked vanished.
cp "$catalogue" "$work/check.ts" || exit 1
"$lupdate" -silent -locations none "$@" -ts "$work/check.ts" || exit 1

# Each message's source line, then its translation line, as lupdate writes them.
problems=$(LC_ALL=C awk '
  /<source>/ { source = $0; sub(/^ *<source>/, "", source); sub(/<\/source>.*/, "", source) }
  /<translation/ {
    if ($0 ~ /type="(unfinished|vanished|obsolete)"/ || $0 ~ /<translation *\/>|<translation><\/translation>/)
      print "not translated: " source
    else if ($0 ~ /[\320-\323][\200-\277]/)
      print "Cyrillic in the translation: " source
  }' "$work/check.ts")
if [[ -n $problems ]]; then
  printf '%s\n' "$problems"
  echo "FAIL: $(basename "$catalogue") lacks these translations (the update_translations" \
    "target brings new texts in unfinished and marks those the sources lost as vanished)"
  exit 1
fi

# lrelease's own count, in case a translation spans lines.
summary=$("$lrelease" "$work/check.ts" -qm "$work/check.qm" 2>&1) || { echo "$summary"; exit 1; }
if [[ $summary != *" 0 unfinished)"* || $summary == *Ignored* ]]; then
  echo "$summary"
  echo "FAIL: lrelease finds unfinished or untranslated texts"
  exit 1
fi
echo "every text is translated: $summary"
