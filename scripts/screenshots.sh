#!/usr/bin/env bash
# Saves a PNG of every panel of the wizard into docs/screenshots/, each taken from the wizard
# running on a simulated host of its own under build/screenshots-hosts. States that need input
# (the red mark, the terms panel, ...) are reached with xdotool, all under one Xvfb server, and
# pictured on request once reached; states that take time are pictured after a delay.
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

# shellcheck source=scripts/lib/drive.sh
source scripts/lib/drive.sh
trap stop EXIT

# shoot NAME HOST [DELAY_MS]: a screenshot of the wizard left alone.
shoot() {
  timeout --kill-after=10 120 "$sandbox" run "$2" --screenshot "$out/$1.png" --delay "${3:-1500}" \
    >"$2.out" 2>&1 || { cat "$2.out" >&2; return 1; }
  echo "saved $out/$1.png"
}

# timed NAME: the picture that a wizard started with --screenshot took by itself.
timed() {
  # A wizard shot during the run ends with it, as a quit then does; the picture is what counts.
  finish || true
  [[ -s $out/$1.png ]] || { complain "screenshots: no picture $out/$1.png"; return 1; }
  echo "saved $out/$1.png"
}

# picture NAME: a picture of the window in front, asked for now.
picture() {
  shot "$out/$1.png"
  echo "saved $out/$1.png"
}

shoot hardware-alert "$(newhost alert cpu-type=16777228)" 500

host=$(newhost validation)
rm -r "$host/Applications/Ostrel/Tessarin 5/Tessarin.app"
shoot validation-warning "$host"

shoot installation "$(newhost installation)"

start "$(newhost red-mark)" --shot-dir "$hosts/shots"
click sourceIconView
picture installation-red-mark
quit

start "$(newhost terms)" --shot-dir "$hosts/shots"
click termsOfServiceButton
shown licenseTextView
picture terms
quit

start "$(newhost progress installer-seconds=6)" --screenshot "$out/progress.png" --delay 4000
install
timed progress

# Once the bar has risen evenly for long enough, the time remaining shows: a tool that moves it by
# one point every 1.8 s.
host=$(newhost time-remaining installer-seconds=180 installer-transcript=even.txt)
{
  echo 'installer:PHASE:Writing files…'
  for percent in $(seq 1 100); do echo "installer:%$percent"; done
  echo 'installer: The install was successful.'
} >"$host/even.txt"
start "$host" --screenshot "$out/progress-time-remaining.png" --delay 70000
install
timed progress-time-remaining

# A tool that says nothing for a while: the panel says it is still at work.
host=$(newhost still-working installer-seconds=60 installer-transcript=quiet.txt)
printf '%s\n' 'installer:PHASE:Preparing for installation…' 'installer:%20' \
  'installer:PHASE:Running package scripts…' 'installer: The install was successful.' >"$host/quiet.txt"
start "$host" --screenshot "$out/progress-still-working.png" --delay 28500
install
timed progress-still-working

start "$(newhost success installer-seconds=0.5)" --shot-dir "$hosts/shots"
install
shown installationResultLabel
picture result-success
quit

start "$(newhost failure installer-seconds=0.5 installer-outcome=failure)" --shot-dir "$hosts/shots"
install
shown installationResultLabel
picture result-failure
quit

start "$(newhost log installer-seconds=0.5)" --shot-dir "$hosts/shots"
install
shown installationResultLabel
focus "Installer$"
xdo key ctrl+l
click logSearchField
xdo type --delay 20 "Install"
sleep 0.5 # for the filtered text to fill in
picture log-window
quit

# The sheet stays while the run goes on; once it is dismissed the run ends as usual.
start "$(newhost quit installer-seconds=6)" --shot-dir "$hosts/shots"
install
shown installProgressIndicator
focus "Installer$"
xdo key ctrl+q
shown sheetOKButton
picture quit-sheet
click sheetOKButton
shown installationResultLabel
quit

if command -v pngquant >/dev/null; then
  pngquant --force --skip-if-larger --ext .png "$out"/*.png || true
fi
ls -l "$out"
