#!/usr/bin/env bash
# Feeds command lines to the completion the way bash splits them and compares what it offers.
# Usage: test-bash-completion.sh COMPLETION-FILE LINTARO-CLI
set -uo pipefail

completion=$(realpath "$1")
program=$(realpath "$2")
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch list.txt lock.txt
mkdir logs

# Prints what the completion offers for LINE (cursor at its end), sorted, on one line.
offers() {
  local line=$1 word
  local -a raw
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  read -ra raw <<<"$line"
  for word in "${raw[@]}"; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word=${word#*=}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
  done
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _lintaro_cli lintaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd ' '
}

# Every option that --help lists, so the completion cannot fall behind the program.
all_options=$("$program" --help | grep -E '^ +-' | cut -c1-22 | grep -oE -- '--?[a-z][a-z-]*' |
  LC_ALL=C sort | paste -sd ' ')
long_options=$(tr ' ' '\n' <<<"$all_options" | grep -- '^--' | paste -sd ' ')

failures=0
check() {
  local line=$1 expected=$2 actual
  actual=$(offers "$line")
  if [[ $actual != "$expected" ]]; then
    printf 'FAIL: %q\n  expected: %s\n  offered:  %s\n' "$line" "$expected" "$actual"
    failures=$((failures + 1))
  fi
}

[[ -n $all_options ]] || { echo "FAIL: no options found in --help"; exit 1; }

#     command line                        expected offers
check 'lintaro-cli '                      "$all_options"
check 'lintaro-cli -'                     "$all_options"
check 'lintaro-cli --'                    "$long_options"
check 'lintaro-cli --c'                   '--count'
check 'lintaro-cli -n 5 --ent'            '--entropy'
check 'lintaro-cli -o '                   'list.txt lock.txt logs'
check 'lintaro-cli -o li'                 'list.txt'
check 'lintaro-cli --output lo'           'lock.txt logs'
check 'lintaro-cli --output='             'list.txt lock.txt logs'
check 'lintaro-cli --output=li'           'list.txt'
check 'lintaro-cli --count '              ''
check 'lintaro-cli -n 5 -l '              ''
check 'lintaro-cli --length=3'            ''
check 'lintaro-cli --seed='               ''
check 'lintaro-cli --version '            ''
check 'lintaro-cli li'                    ''

((failures == 0)) || exit 1
echo "all completion cases pass"
