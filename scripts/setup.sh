#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the tests, the demo and the simulated host
# need. Does nothing when they are all there already; otherwise needs root or sudo.
set -euo pipefail

packages=(
  # Build
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev # the fuzz preset: clang with libFuzzer and its sanitizers
  clang-format
  # Qt 6 with its tools (moc, uic, lrelease) and what its CMake files look for
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-svg-dev libgl-dev
  # Qt's platform interface, through which a test switches accessibility on to hear its events
  qt6-base-private-dev
  # The offscreen (tests) and xcb (demo) platform plugins: Debian ships both in libqt6gui6
  libqt6gui6
  # The .icns pictures of the bundle
  qt6-image-formats-plugins
  # The font configuration, read ahead at start-up
  libfontconfig-dev
  # Property lists
  libplist-dev libplist++-dev
  # Google Benchmark for bench/, and GoogleTest
  libbenchmark-dev libgtest-dev
  # A display for the demo on a machine without one, and a font to draw text with
  xvfb xauth fonts-dejavu-core
  # The real pointer and keyboard of the gui tests, and the clipboard they read shown text from
  xdotool xclip
  # The polkit test: a system bus and polkitd of its own, pkexec (setuid root) and xhost to let
  # another user reach the test's X server
  dbus-daemon dbus-bin polkitd pkexec x11-xserver-utils
  # The window-manager gui road: a real window manager, its close request, and reading the
  # window's properties and structure events (xprop, xev, xwininfo)
  openbox wmctrl x11-utils
  # The Wayland road: a headless compositor, Qt's wayland platform plugin, the accessibility bus
  # and the AT-SPI client through which its driver names and presses the controls
  weston qt6-wayland at-spi2-core python3-pyatspi
  # The notice at the end of a run, tested on session buses of the tests' own (dbus-daemon and
  # dbus-run-session, above) against a real notification daemon: dunst, and dunstctl, which talks
  # to it through dbus-send and busctl (systemd); busctl also watches a test's bus
  dunst systemd
  # The screen-reader road: the real screen reader (Orca) and its speech server with a synthesizer,
  # heard on the accessibility bus (at-spi2-core, python3-pyatspi) under openbox, driven by xdotool
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
)

missing=()
for package in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true) != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: all ${#packages[@]} Debian packages are installed."
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo > /dev/null; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
