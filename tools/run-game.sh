#!/usr/bin/env bash
# Runs a game folder with the built program: links the program and its library into the folder
# (the folder of the program as started is the game folder), then starts it there.
#   bash tools/run-game.sh GAME_FOLDER [switches such as /DIB]
# A game folder holds Script.src and its tables, data/archive.dat, System.ini and the program's
# version file Ostrel.version (the built default is copied in when the folder has none).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: bash tools/run-game.sh GAME_FOLDER [switches]" >&2
  exit 2
fi
if [ ! -d "$1" ]; then
  echo "run-game.sh: $1: no such folder" >&2
  exit 1
fi
game=$(cd "$1" && pwd)
shift
bin="$root/build/bin"
[ -x "$bin/Ostrel" ] || bash "$root/tools/dev.sh" build
# Already there (the build's own folder, or linked before): keep it.
[ "$game/Ostrel" -ef "$bin/Ostrel" ] || ln -sfn "$bin/Ostrel" "$game/Ostrel"
[ "$game/dll" -ef "$bin/dll" ] || ln -sfn "$bin/dll" "$game/dll"
[ -e "$game/Ostrel.version" ] || cp "$bin/Ostrel.version" "$game/Ostrel.version"
exec "$game/Ostrel" "$@"
