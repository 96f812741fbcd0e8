#!/usr/bin/env bash
# Takes the README's screenshots of the real windows under Xvfb with a small window
# manager, which draws the frames: docs/main-window.png, help-window.png, about-box.png
# in Russian, and the same with -en in English.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inside ]; then
  source tools/install-missing.sh
  install_missing xvfb xauth openbox xdotool x11-utils x11-xkb-utils imagemagick
  cmake --preset app >/dev/null
  cmake --build --preset app --target lintaro
  # From a server number of its own: another user's Xvfb on :99 may be reachable through
  # its abstract socket even where its lock file in /tmp is not seen.
  exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24 -dpi 96" \
    bash ${SCREENSHOTS_TRACE:+-x} "$0" --inside
fi

openbox &
wm=$!
# A window mapped before the window manager runs may never be framed or shown.
until xwininfo -root -tree | grep -q '"Openbox"'; do sleep 0.1; done
setxkbmap us
docs=$PWD/docs
program=$PWD/build/app/ui/lintaro
# The version in the title comes from the build.
main_title='^Lintaro v[0-9.]+$'
work=$(mktemp -d)
trap 'kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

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
  kill "$app"
  wait "$app" 2>/dev/null || true
}

shoot_all C.UTF-8 ru "" 'Помощь$' '^О программе $'
shoot_all en_US.UTF-8 en -en '^Lintaro Help$' '^About Lintaro$'
