#!/usr/bin/env bash
# Sets up, builds (dev preset) and runs the wizard on a fresh simulated host at build/demo-host.
# With a display the window just opens. Without one the wizard runs under Xvfb and is driven through
# a whole installation with a real pointer and keyboard (xdotool): a picture of each step goes to
# build/demo/, with a contact sheet of them all, and the logs and the installed files are printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

sandbox=build/dev/lindrel-sandbox
hosts=build
host=$hosts/demo-host
pictures=build/demo

# The road, inside Xvfb: each step by real input, then a picture of it.
road() {
  # shellcheck source=scripts/lib/drive.sh
  source scripts/lib/drive.sh
  trap stop EXIT
  start "$host" --shot-dir "$pictures/shots"

  shown checkBoxButton
  shot "$pictures/01-installation.png"
  click checkBoxButton
  shot "$pictures/02-terms-accepted.png"

  click termsOfServiceButton
  shown licenseTextView
  shot "$pictures/03-terms.png"
  local seen
  seen=$(reports checkBoxButton)
  click multipleActionsButton # Go Back
  shown checkBoxButton "$seen"

  # The picture while the package is held over the disk, before letting go.
  drag sourceIconView destinationView shot "$pictures/04-drag.png"
  shown installProgressIndicator
  sleep 1 # for the bar to move
  shot "$pictures/05-progress.png"

  shown installationResultLabel
  shot "$pictures/06-result.png"

  # The log window, from the menu: Installer Log, then Show Installer Log.
  click installerLogMenu
  click showLogMenuItem
  shown logTextView
  sleep 0.5 # for the text to fill in
  shot "$pictures/07-log-window.png"

  # Close on the result panel, beside the log window, ends the wizard.
  click closeButton
  finish
}

if [[ -n ${LINDREL_DEMO_IN_XVFB:-} ]]; then
  road
  exit
fi

bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev

rm -rf "$host"
"$sandbox" init "$host"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$sandbox" run "$host"
fi

echo "No display: driving the wizard through an installation under Xvfb."
# A short installation, so that the whole road takes a few seconds.
sed -i -E '/^[#;]? *installer-seconds *=/d' "$host/simulated-host.ini"
echo "installer-seconds = 2" >>"$host/simulated-host.ini"
install_log=$host/var/log/install.log
lines_before=$(wc -l <"$install_log")
rm -rf "$pictures"

status=0
LINDREL_DEMO_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$PWD/scripts/demo.sh" || status=$?
if ((status != 0)); then
  echo "demo: the road stopped (exit status $status); the application log:" >&2
  cat "$host/var/tmp/corvane/Lindrel_Installer.log" >&2 || true
  exit "$status"
fi
rmdir "$pictures/shots"
# Its warnings (no XDG_RUNTIME_DIR, say) only matter when it fails.
if ! sheet_errors=$("$sandbox" contact-sheet "$pictures/contact-sheet.png" "$pictures"/[0-9]*.png 2>&1 >/dev/null); then
  echo "$sheet_errors" >&2
  exit 1
fi

echo
echo "===== Application log ($host/var/tmp/corvane/Lindrel_Installer.log) ====="
cat "$host/var/tmp/corvane/Lindrel_Installer.log"

echo
echo "===== Installed files: the payload of Setup.pkg, now under the host ====="
payload=$host/Volumes/Lindrel/Setup.pkg/Contents/Payload
missing=0
while IFS= read -r file; do
  if [[ -e $host/$file || -L $host/$file ]]; then
    echo "$PWD/$host/$file"
  else
    echo "missing: $PWD/$host/$file"
    missing=1
  fi
done < <(cd "$payload" && find . ! -type d -printf '%P\n' | sort)

echo
echo "===== Lines the run added to $install_log ====="
tail -n +"$((lines_before + 1))" "$install_log"

echo
echo "===== Pictures of each step, and a contact sheet of them all, in $PWD/$pictures ====="
ls -1 "$pictures"
if ((missing)); then
  echo "demo: the payload was not installed in full" >&2
  exit 1
fi
