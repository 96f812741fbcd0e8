# Sourced by the bash, zsh and fish completion tests: what --help lists, a scratch folder to
# complete file names in, and a table of command lines with what each must offer. A test
# defines complete_all, which prints what the shell offers for each line of case_lines
# (one line each, sorted, as one_line makes it), and ends with finish.

# Prints each option spelling that PROGRAM's --help lists, "|", its value's name (COUNT,
# FILE) or nothing, "|" and the number of the help line, shared by a short and long form.
help_options() {
  "$1" --help | awk '
    # Only where options start, not a description going on with an example option.
    match($0, /^ +-/) && RLENGTH <= 9 {
      spec = $0
      sub(/^ +/, "", spec)
      sub(/  .*/, "", spec)
      value = ""
      if (match(spec, /[ =]\[?[A-Z][A-Z_]*\]?$/)) {
        value = substr(spec, RSTART + 1)
        spec = substr(spec, 1, RSTART - 1)
      }
      n = split(spec, names, /, */)
      for (i = 1; i <= n; i++) print names[i] "|" value "|" NR
    }'
}

# Sorted and on one line.
one_line() { LC_ALL=C sort -u | sed '/^$/d' | paste -sd ' '; }

# Every spelling --help lists (options: spelling, value, line), all of them and the long ones.
read_help_options() {
  options=$(help_options "$1") || exit 1
  [[ -n $options ]] || { echo "FAIL: no options found in --help"; exit 1; }
  all_options=$(cut -d'|' -f1 <<<"$options" | one_line)
  long_options=$(cut -d'|' -f1 <<<"$options" | grep -- '^--' | one_line)
}

# The long options but those of the help lines of OPTION...
long_options_but() {
  local lines
  lines=$(awk -F '|' -v o=" $* " 'index(o, " " $1 " ") { printf " %s ", $3 }' <<<"$options")
  awk -F '|' -v l="$lines" '!index(l, " " $3 " ") && $1 ~ /^--/ { print $1 }' <<<"$options" |
    one_line
}

# start SHELL COMPLETION-FILE LINTARO-CLI: the test's arguments as absolute paths (completion,
# program), the options --help lists, and a scratch folder with two files and a folder to
# complete names in, which becomes the current one.
start() {
  command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed"; exit 1; }
  completion=$(realpath "$2") && program=$(realpath "$3") || exit 1
  read_help_options "$program"
  scratch=$(mktemp -d) || exit 1
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/files" "$scratch/files/logs" && touch "$scratch/files/list.txt" \
    "$scratch/files/lock.txt" && cd "$scratch/files" || exit 1
}

case_lines=()
case_expected=()
expect() {
  case_lines+=("$1")
  case_expected+=("$2")
}

# After an option that takes a value, whatever the value may be, no option is offered.
no_options='(no option)'
expect_no_option() { expect "$1" "$no_options"; }

finish() {
  local -a offered
  local i failures=0
  mapfile -t offered < <(complete_all)
  for i in "${!case_lines[@]}"; do
    if [[ ${case_expected[i]} == "$no_options" && -v offered[i] &&
      " ${offered[i]}" != *" -"* ]]; then
      continue
    fi
    if [[ ${offered[i]-(nothing: the shell stopped)} != "${case_expected[i]}" ]]; then
      printf 'FAIL: %q\n  expected: %s\n  offered:  %s\n' "${case_lines[i]}" \
        "${case_expected[i]}" "${offered[i]-(nothing: the shell stopped)}"
      failures=$((failures + 1))
    fi
  done
  ((failures == 0)) || exit 1
  echo "all ${#case_lines[@]} completion cases pass"
}
