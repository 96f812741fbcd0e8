#!/usr/bin/env bash
# Types command lines into an interactive zsh that has the completion and compares what it
# offers. Usage: test-zsh-completion.sh COMPLETION-FILE LINTARO-CLI
set -uo pipefail
source "$(dirname "$0")/completion-test-lib.sh" || exit 1
start zsh "$@"
mkdir "$scratch/functions" && cp "$completion" "$scratch/functions/_lintaro-cli" || exit 1

# An interactive zsh on a terminal of its own, whose compadd also writes each match it adds
# to the current case's file; Ctrl-X, typed after Tab, marks the case done.
cat >"$scratch/capture.zsh" <<'ZSH'
zmodload zsh/zpty || exit 1
folder=$1 out=$2
shift 2
zpty z zsh -f -i
zpty -w z "PS1= RPROMPT=; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "zstyle ':completion:*' menu no; unsetopt automenu menucomplete"
# Ctrl-X is a prefix key, so zle would wait out the key time-out after each case's one.
zpty -w z "KEYTIMEOUT=1"
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -O hits "$@"
  (( $#hits )) && print -rl -- $hits >>$case_out
  builtin compadd "$@"
}'
zpty -w z 'done_() { : >$case_out.done; zle send-break }; zle -N done_; bindkey "^X" done_'
integer n=0
for line; do
  (( ++n ))
  : >$out.$n
  zpty -w z "case_out=$out.$n"
  zpty -w -n z "$line"$'\t\x18'
  # What it shows is read and dropped, so that a full terminal never stops it.
  for i in {1..1000}; do
    while zpty -r -t z shown; do :; done
    [[ -e $out.$n.done ]] && break
    sleep 0.01
  done
  [[ -e $out.$n.done ]] || { print -u2 "zsh did not finish completing: $line"; break; }
done
zpty -d z
ZSH

complete_all() {
  local n
  zsh -f "$scratch/capture.zsh" "$scratch/functions" "$scratch/case" "${case_lines[@]}"
  for n in $(seq "${#case_lines[@]}"); do
    [[ -e $scratch/case.$n.done ]] || break
    one_line <"$scratch/case.$n"
  done
}

#      command line                        expected offers
expect 'lintaro-cli '                      "$all_options"
expect 'lintaro-cli -'                     "$all_options"
expect 'lintaro-cli --'                    "$long_options"
expect 'lintaro-cli --c'                   '--count'
expect 'lintaro-cli -n 5 --ent'            '--entropy'
expect 'lintaro-cli -n 5 --'               "$(long_options_but --count --users)"
expect 'lintaro-cli --bits 64 --'          "$(long_options_but --bits --length)"
expect 'lintaro-cli --format '             'ad-ldif chpasswd csv htpasswd ldif'
expect 'lintaro-cli --hash '               'bcrypt sha512crypt yescrypt'
expect 'lintaro-cli --format=c'            'chpasswd csv'
expect 'lintaro-cli --require '            'digit symbol upper'
expect 'lintaro-cli --require upper,'      'digit symbol'
# Repeated --require lists add up, so the option stays on offer.
expect 'lintaro-cli --require upper --req' '--require'
expect 'lintaro-cli --users '              'list.txt lock.txt logs'
expect 'lintaro-cli --avoid-file '         'list.txt lock.txt logs'
expect 'lintaro-cli -o '                   'list.txt lock.txt logs'
expect 'lintaro-cli -o li'                 'list.txt'
expect 'lintaro-cli --output lo'           'lock.txt logs'
expect 'lintaro-cli --output=li'           'list.txt'
expect 'lintaro-cli --count '              ''
expect 'lintaro-cli --sheet '              'list.txt lock.txt logs'
expect 'lintaro-cli --paper '              'a4 letter'
expect 'lintaro-cli --policy '             'ad canvas entra google moodle nist'
expect 'lintaro-cli --fill '               'list.txt lock.txt logs'
expect 'lintaro-cli --ldap-rdn '           'cn uid'
expect 'lintaro-cli --qr '                 ''
expect 'lintaro-cli -n 5 -l '              ''
expect 'lintaro-cli --seed='               ''
expect 'lintaro-cli --version '            ''
expect 'lintaro-cli -h '                   ''
expect 'lintaro-cli li'                    ''

# Every option --help lists: a value after one that takes it (a file name for FILE), the
# other options after one that takes none. Help and version end the line.
while IFS='|' read -r option value _; do
  case $option:$value in
    -h:* | --help:* | --version:*) ;;
    *:FILE) expect "lintaro-cli $option " 'list.txt lock.txt logs' ;;
    *:?*) expect_no_option "lintaro-cli $option " ;;
    *) expect "lintaro-cli $option --" "$(long_options_but "$option")" ;;
  esac
done <<<"$options"

finish
