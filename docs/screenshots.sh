#!/usr/bin/env bash
# Takes the README's screenshots of the real windows under Xvfb with a small window
# manager, which draws the frames: docs/main-window.png, help-window.png, about-box.png;
# then prints a list to a PDF from the window, as a person does, and pictures its
# first page: docs/sheet-page.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  source tools/install-missing.sh
  install_missing xvfb xauth openbox xdotool x11-xkb-utils imagemagick poppler-utils
  cmake --preset app >/dev/null
  cmake --build --preset app --target lintaro
  exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash ${SCREENSHOTS_TRACE:+-x} "$0" --inside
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
"$program" &
app=$!

# The window, frame included, once the window manager has framed and placed it.
shoot() {
  local id
  id=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
  sleep 1
  import -frame -window "$id" "$docs/$2"
}

# Opens the Help menu with the mouse and picks its item with the arrow keys.
help_menu() {
  local main
  main=$(xdotool search --sync --onlyvisible --name "$main_title" | head -n 1)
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

shoot "$main_title" main-window.png
help_menu 1
shoot 'Помощь$' help-window.png
xdotool key Return
help_menu 2
shoot '^О программе $' about-box.png
xdotool key Return
sleep 0.5
print_sheet
kill "$app"
