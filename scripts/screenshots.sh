#!/usr/bin/env bash
# Saves a PNG of every panel of the wizard into docs/screenshots/, each taken from the wizard
# running on a simulated host of its own under build/screenshots-hosts. States that need input
# (the red mark, the terms panel, ...) are reached with xdotool, all under one Xvfb server.
# Needs the dev build (cmake --build --preset dev).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ -z ${LINDREL_SCREENSHOTS_IN_XVFB:-} ]]; then
  LINDREL_SCREENSHOTS_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

sandbox=build/dev/lindrel-sandbox
hosts=build/screenshots-hosts
out=docs/screenshots
[[ -x $sandbox ]] || { echo "screenshots: $sandbox is missing; build the dev preset first" >&2; exit 1; }
rm -rf "$hosts"
mkdir -p "$hosts" "$out"
export QT_QPA_PLATFORM=xcb

# newhost NAME [KEY=VALUE...]: a fresh host with these ini keys set (or added).
newhost() {
  local host=$hosts/$1
  shift
  "$sandbox" init "$host" >/dev/null
  local setting key
  for setting in "$@"; do
    key=${setting%%=*}
    sed -i -E "/^#? *$key *=/d" "$host/simulated-host.ini"
    echo "$key = ${setting#*=}" >>"$host/simulated-host.ini"
  done
  echo "$host"
}

# shoot NAME HOST [DELAY_MS]: a screenshot of the wizard left alone.
shoot() {
  timeout --kill-after=10 120 "$sandbox" run "$2" --screenshot "$out/$1.png" --delay "${3:-1500}" \
    >"$2.out" 2>&1 || { cat "$2.out" >&2; return 1; }
  echo "saved $out/$1.png"
}

# The wizard of a screenshot that input leads to: started in the background with its controls'
# geometry reported to $geometry; `center NAME` gives a control's middle.
start() {
  geometry=$(mktemp)
  LINDREL_SANDBOX_REPORT_GEOMETRY=1 timeout --kill-after=10 120 \
    "$sandbox" run "$2" --screenshot "$out/$1.png" --delay "$3" >"$geometry" 2>"$2.err" &
  wizard=$!
  wizard_host=$2
}
center() {
  local deadline=$((SECONDS + 30)) line
  while ((SECONDS < deadline)); do
    line=$(grep "^geometry $1 " "$geometry" | tail -n 1 || true)
    if [[ -n $line ]]; then
      read -r _ _ x y w h <<<"$line"
      echo "$((x + w / 2)) $((y + h / 2))"
      return
    fi
    sleep 0.1
  done
  echo "screenshots: $1 never appeared" >&2
  return 1
}
click() {
  local point
  point=$(center "$1")
  # shellcheck disable=SC2086
  xdotool mousemove --sync $point click 1
}
drag() {
  local from to x y step
  from=($(center "$1"))
  to=($(center "$2"))
  xdotool mousemove --sync "${from[0]}" "${from[1]}" mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    x=$((from[0] + (to[0] - from[0]) * step / 8))
    y=$((from[1] + (to[1] - from[1]) * step / 8 + step % 2))
    xdotool mousemove --sync "$x" "$y"
    sleep 0.04
  done
  xdotool mouseup 1
}
# focus TITLE: gives the keyboard to the wizard's window of that title.
focus() {
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
  xdotool windowfocus --sync "$window"
}
# install: ticks the box and drags the package onto the disk.
install() {
  click checkBoxButton
  drag sourceIconView destinationView
}
finish() {
  # A wizard shot during the run ends with it, as a quit then does; the picture is what counts.
  wait "$wizard" || true
  [[ -s $out/$1.png ]] || { cat "$geometry" "$wizard_host.err" >&2; return 1; }
  rm -f "$geometry"
  echo "saved $out/$1.png"
}

shoot hardware-alert "$(newhost alert cpu-type=16777228)" 500

host=$(newhost validation)
rm -r "$host/Applications/Ostrel/Tessarin 5/Tessarin.app"
shoot validation-warning "$host"

shoot installation "$(newhost installation)"

start installation-red-mark "$(newhost red-mark)" 3000
click sourceIconView
finish installation-red-mark

start terms "$(newhost terms)" 3000
click termsOfServiceButton
finish terms

start progress "$(newhost progress installer-seconds=6)" 4000
install
finish progress

# Once the bar has moved far enough for long enough, the time remaining shows.
start progress-time-remaining "$(newhost time-remaining installer-seconds=60)" 31000
install
finish progress-time-remaining

# A tool that says nothing for a while: the panel says it is still at work.
host=$(newhost still-working installer-seconds=60 installer-transcript=quiet.txt)
printf '%s\n' 'installer:PHASE:Preparing for installation…' 'installer:%20' \
  'installer:PHASE:Running package scripts…' 'installer: The install was successful.' >"$host/quiet.txt"
start progress-still-working "$host" 28500
install
finish progress-still-working

start result-success "$(newhost success installer-seconds=0.5)" 4500
install
finish result-success

start result-failure "$(newhost failure installer-seconds=0.5 installer-outcome=failure)" 4500
install
finish result-failure

start log-window "$(newhost log installer-seconds=0.5)" 8000
install
center installationResultLabel >/dev/null
focus "Installer$"
xdotool key ctrl+l
click logSearchField
xdotool type --delay 20 "Install"
finish log-window

start quit-sheet "$(newhost quit installer-seconds=6)" 4500
install
center installProgressIndicator >/dev/null
focus "Installer$"
xdotool key ctrl+q
finish quit-sheet

if command -v pngquant >/dev/null; then
  pngquant --force --skip-if-larger --ext .png "$out"/*.png || true
fi
ls -l "$out"
