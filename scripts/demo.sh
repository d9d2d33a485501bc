#!/usr/bin/env bash
# Sets up, builds (dev preset) and runs the wizard on a fresh simulated host at build/demo-host.
# With a display the window just opens. Without one the wizard runs under Xvfb: a screenshot goes
# to build/demo-screenshot.png, the application log is printed, and the wizard quits.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev

sandbox=build/dev/lindrel-sandbox
host=build/demo-host
rm -rf "$host"
"$sandbox" init "$host"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$sandbox" run "$host"
fi

screenshot=build/demo-screenshot.png
rm -f "$screenshot"
echo "No display: running the wizard under Xvfb."
# The time limit only guards against a wizard that waits for a click nobody can give.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  timeout --kill-after=10 300 "$sandbox" run "$host" --screenshot "$screenshot" || status=$?
if ((status != 0)); then
  if ((status == 124)); then
    echo "demo: the wizard did not finish within 300 s; its log: $host/var/tmp/corvane/Lindrel_Installer.log" >&2
  fi
  echo "demo: the wizard failed (exit status $status)" >&2
  exit "$status"
fi
echo
echo "Screenshot of the wizard: $PWD/$screenshot"
