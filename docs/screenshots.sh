#!/usr/bin/env bash
# Takes the README's screenshots of the real windows under Xvfb with a small window
# manager, which draws the frames: docs/main-window.png, help-window.png, about-box.png.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  source tools/install-missing.sh
  install_missing xvfb xauth openbox xdotool x11-xkb-utils imagemagick
  cmake --preset app >/dev/null
  cmake --build --preset app --target lintaro
  exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash ${SCREENSHOTS_TRACE:+-x} "$0" --inside
fi

openbox &
wm=$!
setxkbmap us
docs=$PWD/docs
program=$PWD/build/app/ui/lintaro
# The version in the title comes from the build.
main_title='^Lintaro v[0-9.]+$'
work=$(mktemp -d)
trap 'kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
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

shoot "$main_title" main-window.png
help_menu 1
shoot 'Помощь$' help-window.png
xdotool key Return
help_menu 2
shoot '^О программе $' about-box.png
xdotool key Return
sleep 0.5
kill "$app"
