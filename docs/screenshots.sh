#!/usr/bin/env bash
# Takes the screenshots of README.md and docs/ of the real windows under Xvfb with a small window
# manager, which draws the frames: docs/main-window.png, help-window.png, about-box.png
# in Russian, and the same with -en in English; in Russian it then prints a list to a PDF
# from the window, as a person does, and pictures its first page: docs/sheet-page.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  source tools/install-missing.sh
  install_missing xvfb xauth openbox xdotool x11-xkb-utils imagemagick poppler-utils
  cmake --preset app >/dev/null
  cmake --build --preset app --target lintaro
  # From a server number of its own: another user's Xvfb on :99 may be reachable through
  # its abstract socket even where its lock file in /tmp is not seen.
  exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24 -dpi 96" \
    bash ${SCREENSHOTS_TRACE:+-x} "$0" --inside
fi

setxkbmap us
docs=$PWD/docs
program=$PWD/build/app/ui/lintaro
# The version in the title comes from the build.
main_title='^Lintaro v[0-9.]+$'
work=$(mktemp -d)
cd "$work"
# A window that asks to be shown before the window manager has taken over the screen
# can stay hidden, so the program starts once openbox says it is up.
openbox --startup "touch $work/wm-ready" &
wm=$!
trap 'kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT

# Waits up to ten seconds for a file to appear (the program puts its files in place whole).
await_file() {
  for ((i = 0; i < 100; ++i)); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "screenshots.sh: no $1" >&2
  return 1
}

await_file wm-ready

# The window, frame included, once the window manager has framed and placed it.
shoot() {
  local id
  id=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
  sleep 1
  import -frame -window "$id" "$docs/$2"
}

# Opens the Help menu and picks its ITEM-th entry: in Russian with the mouse and the arrow
# keys, in English by the menus' access keys (KEY).
help_menu() {
  local main
  main=$(xdotool search --sync --onlyvisible --name "$main_title" | head -n 1)
  if [ "$language" = en ]; then
    xdotool windowactivate --sync "$main" key alt+h
    sleep 0.5
    xdotool key "$2"
    return
  fi
  xdotool mousemove --window "$main" 90 10 click 1
  sleep 0.5
  for ((i = 0; i < $1; ++i)); do xdotool key Down; done
  xdotool key Return
}

# Makes 12 passwords of 10 letters with the fields and Generate, then Ctrl+P, Ctrl+S
# in the preview, a name typed into the file dialog and Enter; the PDF must hold
# every password of the list.
print_sheet() {
  local main
  main=$(xdotool search --sync --onlyvisible --name "$main_title" | head -n 1)
  xdotool windowactivate --sync "$main"
  xdotool key ctrl+a
  xdotool type 12
  xdotool key Tab
  xdotool type 10
  xdotool key Tab space
  await_file password.txt
  xdotool key ctrl+p
  xdotool search --sync --onlyvisible --name '^Печать паролей$' >/dev/null
  sleep 1
  xdotool key ctrl+s
  xdotool search --sync --onlyvisible --name '^Сохранить в PDF$' >/dev/null
  sleep 1
  xdotool key ctrl+a
  xdotool type sheet
  xdotool key Return
  await_file sheet.pdf
  pdftotext -raw sheet.pdf text.txt
  local password
  while read -r password; do
    grep -qx "$password" text.txt || { echo "screenshots.sh: $password not in the PDF" >&2; exit 1; }
  done < <(tr -d '\r' < password.txt)
  pdftoppm -png -singlefile -scale-to 760 sheet.pdf page
  convert page.png -bordercolor '#b0b0b0' -border 1 "$docs/sheet-page.png"
}

# LOCALE LANGUAGE SUFFIX HELP-TITLE ABOUT-TITLE: the three windows as that locale shows them.
shoot_all() {
  local app
  language=$2
  LANG=$1 LC_ALL=$1 LANGUAGE= "$program" &
  app=$!
  shoot "$main_title" "main-window$3.png"
  help_menu 1 h
  shoot "$4" "help-window$3.png"
  xdotool key Return
  help_menu 2 a
  shoot "$5" "about-box$3.png"
  xdotool key Return
  sleep 0.5
  if [ "$language" = ru ]; then print_sheet; fi
  kill "$app"
  wait "$app" 2>/dev/null || true
}

shoot_all C.UTF-8 ru "" 'Помощь$' '^О программе $'
shoot_all en_US.UTF-8 en -en '^Lintaro Help$' '^About Lintaro$'
