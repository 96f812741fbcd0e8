#!/usr/bin/env bash
# Feeds command lines to the completion the way bash splits them and compares what it offers.
# Usage: test-bash-completion.sh COMPLETION-FILE LINTARO-CLI
set -uo pipefail
source "$(dirname "$0")/completion-test-lib.sh" || exit 1
start bash "$@"
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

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

complete_all() {
  local line
  for line in "${case_lines[@]}"; do offers "$line"; done
}

#      command line                       expected offers
expect 'lintaro-cli '                     "$all_options"
expect 'lintaro-cli -'                    "$all_options"
expect 'lintaro-cli --'                   "$long_options"
expect 'lintaro-cli --c'                  '--count'
expect 'lintaro-cli -n 5 --ent'           '--entropy'
expect 'lintaro-cli -o '                  'list.txt lock.txt logs'
expect 'lintaro-cli -o li'                'list.txt'
expect 'lintaro-cli --output lo'          'lock.txt logs'
expect 'lintaro-cli --output='            'list.txt lock.txt logs'
expect 'lintaro-cli --output=li'          'list.txt'
expect 'lintaro-cli --avoid-file li'      'list.txt'
expect 'lintaro-cli --avo'                '--avoid --avoid-file'
expect 'lintaro-cli --count '             ''
expect 'lintaro-cli --format '            'ad-ldif chpasswd csv htpasswd ldif'
expect 'lintaro-cli --hash '              'bcrypt sha512crypt yescrypt'
expect 'lintaro-cli --sheet '             'list.txt lock.txt logs'
expect 'lintaro-cli --paper '             'a4 letter'
expect 'lintaro-cli --policy '            'ad canvas entra google moodle nist'
expect 'lintaro-cli --fill '              'list.txt lock.txt logs'
expect 'lintaro-cli --ldap-rdn '          'cn uid'
expect 'lintaro-cli --paper=l'            'letter'
expect 'lintaro-cli --qr '                ''
expect 'lintaro-cli -n 5 -l '             ''
expect 'lintaro-cli --length=3'           ''
expect 'lintaro-cli --seed='              ''
expect 'lintaro-cli --version '           ''
expect 'lintaro-cli li'                   ''

finish
