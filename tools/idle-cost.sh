#!/usr/bin/env bash
# What a game at rest costs: starts the demo game (or GAME_DIR's game) in a real
# window on a private Xvfb, leaves it on its title for a while, and prints the
# processor time it took (percent of one core) and its memory (resident, then
# the peak) over the measured seconds.
#   tools/idle-cost.sh [--renderer soft|gl] [--settle S] [--seconds N] [GAME_DIR]
# Needs Xvfb; the build in build/ (bash tools/dev.sh build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
renderer="" settle=5 seconds=20 game=""
while [ $# -gt 0 ]; do
  case "$1" in
    --renderer) renderer=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) game=$1; shift ;;
  esac
done
command -v Xvfb >/dev/null || { echo "idle-cost: Xvfb is not installed" >&2; exit 1; }
prog="$root/build/bin/Ostrel"
[ -x "$prog" ] || { echo "idle-cost: $prog is not built (bash tools/dev.sh build)" >&2; exit 1; }
# A copy of the game folder, so that its saves and settings start afresh and stay out of the build.
work=$(mktemp -d /tmp/kiv-idle.XXXXXX)
xvfb_pid="" game_pid=""
cleanup() {
  # The game ends as on a close (SIGTERM) while its display is still there.
  if [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null; then
    for _ in $(seq 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -n "$game" ]; then
  cp -r "$game/." "$work/"
  ln -sf "$prog" "$work/Ostrel"; ln -sfn "$root/build/bin/dll" "$work/dll"
  [ -e "$work/Ostrel.version" ] || cp "$root/build/bin/Ostrel.version" "$work/" 2>/dev/null || true
else
  cp -r "$root/build/bin/." "$work/"
  rm -rf "$work/save"
fi
# A product name of its own: the one-instance lock does not meet a game already running.
if [ -f "$work/Ostrel.version" ]; then
  sed -i "s/^ProductName=\(.*\)/ProductName=\1 (idle-cost $$)/" "$work/Ostrel.version"
fi
display=""
for n in $(seq 150 170); do
  [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
done
[ -n "$display" ] || { echo "idle-cost: no Xvfb display could be started" >&2; exit 1; }
(cd "$work" && unset WAYLAND_DISPLAY && export DISPLAY=$display SDL_VIDEODRIVER=x11 KIV_HOST=sdl KIV_AUDIO=null \
  KIV_ANSWERS=no && { [ -z "$renderer" ] || export KIV_RENDERER=$renderer; } && exec "$work/Ostrel") >"$work/out.txt" 2>&1 &
game_pid=$!
sleep "$settle"
kill -0 "$game_pid" 2>/dev/null || { echo "idle-cost: the game ended early:" >&2; cat "$work/out.txt" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$game_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks); s1=$(date +%s.%N)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$game_pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$game_pid/status")
threads=$(awk '/^Threads/ {print $2}' "/proc/$game_pid/status")
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" -v rss="$rss" -v hwm="$hwm" -v th="$threads" \
  -v r="${renderer:-default}" 'BEGIN {
  printf "renderer %s: %.1f %% of one core over %.1f s; memory %.1f MB (peak %.1f MB); %d threads\n",
         r, 100 * t / hz / (b - a), b - a, rss / 1024, hwm / 1024, th }'
