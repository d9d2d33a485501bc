# shellcheck shell=bash
# Drives the wizard with real input (xdotool) on the X server of $DISPLAY. Sourced by
# scripts/demo.sh and scripts/screenshots.sh, which set beforehand:
#   sandbox  the lindrel-sandbox executable
#   hosts    the folder that newhost lays hosts out in
# One wizard at a time: `start` sets $wizard (its process id) and $wizard_out (its standard output,
# where it reports its controls' geometry and its shots).

# Every xdotool call has a time limit: `mousemove --sync` waits forever for a move that the server
# never makes.
xdo() {
  timeout 20 xdotool "$@"
}

# newhost NAME [KEY=VALUE...]: a fresh host $hosts/NAME with these ini keys set (or added).
newhost() {
  local host=${hosts:?}/$1
  shift
  "${sandbox:?}" init "$host" >/dev/null
  local setting key
  for setting in "$@"; do
    key=${setting%%=*}
    sed -i -E "/^[#;]? *$key *=/d" "$host/simulated-host.ini"
    echo "$key = ${setting#*=}" >>"$host/simulated-host.ini"
  done
  echo "$host"
}

# start HOST [RUN OPTION...]: the wizard on HOST in the background, on the xcb platform, with its
# controls' geometry reported.
start() {
  local host=$1
  shift
  wizard_out=$(mktemp)
  wizard_err=$(mktemp)
  QT_QPA_PLATFORM=xcb LINDREL_SANDBOX_REPORT_GEOMETRY=1 \
    "${sandbox:?}" run "$host" "$@" >"$wizard_out" 2>"$wizard_err" &
  wizard=$!
}

# complain MESSAGE: says what went wrong, with what the wizard printed.
complain() {
  echo "$1" >&2
  if [[ -n ${wizard_err:-} ]]; then
    echo "--- the wizard's errors:" >&2
    cat "$wizard_err" >&2
  fi
}

# reports NAME: how many times the wizard has reported where the control NAME lies.
reports() {
  grep -c "^geometry $1 " "$wizard_out" || true
}

# shown NAME [SEEN]: waits until the wizard has reported NAME more than SEEN times (default 0),
# which it does each time the control is shown or moves.
shown() {
  local deadline=$((SECONDS + 30))
  while (($(reports "$1") <= ${2:-0})); do
    if ((SECONDS >= deadline)) || ! kill -0 "$wizard" 2>/dev/null; then
      complain "drive: $1 never appeared"
      return 1
    fi
    sleep 0.05
  done
}

# center NAME: the middle of the control NAME on the screen, once it has been shown.
center() {
  local x y w h
  shown "$1" || return 1
  read -r _ _ x y w h < <(grep "^geometry $1 " "$wizard_out" | tail -n 1)
  echo "$((x + w / 2)) $((y + h / 2))"
}

click() {
  local point
  point=$(center "$1") || return 1
  # shellcheck disable=SC2086
  xdo mousemove --sync $point click 1
}

# drag FROM TO [COMMAND...]: drags the control FROM onto TO in small steps, as a hand would; runs
# COMMAND while the button is still held over TO.
drag() {
  local from to x y step
  from=$(center "$1") || return 1
  to=$(center "$2") || return 1
  read -r -a from <<<"$from"
  read -r -a to <<<"$to"
  xdo mousemove --sync "${from[0]}" "${from[1]}" mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    x=$((from[0] + (to[0] - from[0]) * step / 8))
    y=$((from[1] + (to[1] - from[1]) * step / 8 + step % 2))
    xdo mousemove --sync "$x" "$y"
    sleep 0.04
  done
  if (($# > 2)); then
    "${@:3}"
  fi
  xdo mouseup 1
}

# focus TITLE: gives the keyboard to the wizard's window of that title.
focus() {
  local window
  window=$(xdo search --sync --all --onlyvisible --pid "$wizard" --name "$1" | tail -n 1)
  xdo windowfocus --sync "$window"
}

# install: ticks the box and drags the package onto the disk.
install() {
  click checkBoxButton
  drag sourceIconView destinationView
}

# shot FILE: asks the wizard (started with --shot-dir) for a picture of its window in front, waits
# until it is saved and moves it to FILE.
shot() {
  local before saved deadline=$((SECONDS + 30))
  before=$(grep -c '^shot' "$wizard_out" || true)
  kill -USR1 "$wizard"
  while (($(grep -c '^shot' "$wizard_out" || true) <= before)); do
    if ((SECONDS >= deadline)); then
      complain "drive: no shot came for $1"
      return 1
    fi
    sleep 0.05
  done
  saved=$(grep '^shot' "$wizard_out" | tail -n 1)
  if [[ $saved != "shot "* ]]; then
    complain "drive: the wizard could not save the picture for $1"
    return 1
  fi
  mkdir -p "$(dirname "$1")"
  mv "${saved#shot }" "$1"
}

# finish: waits (at most 60 s) until the wizard ends; returns its exit status.
finish() {
  local deadline=$((SECONDS + 60)) status=0
  while kill -0 "$wizard" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      complain "drive: the wizard did not end"
      stop
      return 1
    fi
    sleep 0.1
  done
  wait "$wizard" || status=$?
  rm -f "$wizard_out" "$wizard_err"
  wizard_out='' wizard_err=''
  return "$status"
}

# quit: Quit from the keyboard in the main window, then waits until the wizard has ended with 0.
quit() {
  focus "Installer$"
  xdo key ctrl+q
  finish
}

# stop: ends the wizard if it still runs (for an EXIT trap after a failed step).
stop() {
  if [[ -n ${wizard:-} ]] && kill -0 "$wizard" 2>/dev/null; then
    kill "$wizard" 2>/dev/null || true
    wait "$wizard" 2>/dev/null || true
  fi
}
