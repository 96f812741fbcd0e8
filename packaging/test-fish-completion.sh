#!/usr/bin/env bash
# Asks fish for the completions of command lines with the completion loaded and compares
# what it offers. Usage: test-fish-completion.sh COMPLETION-FILE LINTARO-CLI
set -uo pipefail
source "$(dirname "$0")/completion-test-lib.sh" || exit 1
start fish "$@"

# One fish for every line: the candidates without their descriptions, one line per case.
complete_all() {
  fish --no-config -c 'source $argv[1]
    for line in $argv[2..-1]
      set -l offered (complete -C $line | string replace -r "\t.*" "")
      echo (string join " " -- $offered)
    end' "$completion" "${case_lines[@]}" | while IFS= read -r offered; do
    tr ' ' '\n' <<<"$offered" | one_line
  done
}

#      command line                        expected offers
expect 'lintaro-cli -'                     "$all_options"
expect 'lintaro-cli --'                    "$long_options"
expect 'lintaro-cli --c'                   '--count'
expect 'lintaro-cli -n 5 --ent'            '--entropy'
expect 'lintaro-cli -o '                   'list.txt lock.txt logs/'
expect 'lintaro-cli -o li'                 'list.txt'
expect 'lintaro-cli --output lo'           'lock.txt logs/'
expect 'lintaro-cli --output=li'           '--output=list.txt'
expect 'lintaro-cli --count '              ''
expect 'lintaro-cli --format '             'ad-ldif chpasswd csv htpasswd ldif'
expect 'lintaro-cli --hash '               'bcrypt sha512crypt yescrypt'
expect 'lintaro-cli --sheet '              'list.txt lock.txt logs/'
expect 'lintaro-cli --paper '              'a4 letter'
expect 'lintaro-cli --policy '             'ad canvas entra google moodle nist'
expect 'lintaro-cli --fill '               'list.txt lock.txt logs/'
expect 'lintaro-cli --ldap-rdn '           'cn uid'
expect 'lintaro-cli --qr '                 ''
expect 'lintaro-cli --require '            'digit symbol upper'
expect 'lintaro-cli --require upper,'      'upper,digit upper,symbol upper,upper'
expect 'lintaro-cli --users '              'list.txt lock.txt logs/'
expect 'lintaro-cli --avoid-file '         'list.txt lock.txt logs/'
expect 'lintaro-cli -n 5 -l '              ''
expect 'lintaro-cli --seed='               ''
# No operands, so nothing but options, and those only after a dash.
expect 'lintaro-cli '                      ''
expect 'lintaro-cli li'                    ''

# Every option --help lists: a value after one that takes it (a file name for FILE), the
# options again after one that takes none.
while IFS='|' read -r option value _; do
  case $value in
    FILE) expect "lintaro-cli $option " 'list.txt lock.txt logs/' ;;
    ?*) expect_no_option "lintaro-cli $option " ;;
    *) expect "lintaro-cli $option --" "$long_options" ;;
  esac
done <<<"$options"

finish
