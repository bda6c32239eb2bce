#!/usr/bin/env bash
# Runs a game folder with the built program: links the program and its library into the folder
# (the folder of the program as started is the game folder), then starts it there.
#   bash tools/run-game.sh GAME_FOLDER [switches such as /DIB]
# A game folder holds Script.src and its tables, data/archive.dat, System.ini and the program's
# version file Ostrel.version. A game without a version file gets one of its own, named after its
# folder (company "Ostrel", product the folder's name), so that each game keeps its own title,
# save folder and one-instance lock.
# A folder the user cannot write to is run from a run folder of its own under
# ${XDG_CACHE_HOME:-~/.cache}/ostrel/run/ that links every entry of the game; that run folder is
# left without write permission, so the program keeps the game's saves in the documents folder
# (~/Documents/<company>/<product>/save), as for any game installed where it cannot write.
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
# RUN_GAME_BIN: another build's program folder (the tests of a sanitizer build).
bin=${RUN_GAME_BIN:-$root/build/bin}
[ -x "$bin/Ostrel" ] || bash "$root/tools/dev.sh" build

# The version file of a game that has none: named after its folder.
write_version() {  # write_version FILE
  local name
  name=$(basename "$game" | tr -d '\r\n')
  printf 'CompanyName=Ostrel\nProductName=%s\nOriginalFilename=Ostrel\nComments=\n' "$name" > "$1"
}

# The game's own version file, whatever the case of its name.
own_version=$(find "$game" -maxdepth 1 -iname Ostrel.version -print -quit 2>/dev/null || true)

# Writable as the program judges it: the user may write there, and the folder was not made
# read-only for everyone (the administrator passes the first test).
if [ -w "$game" ] && [ -n "$(find "$game" -maxdepth 0 -perm /222)" ]; then
  run=$game
  # Already there (the build's own folder, or linked before): keep it.
  [ "$run/Ostrel" -ef "$bin/Ostrel" ] || ln -sfn "$bin/Ostrel" "$run/Ostrel"
  [ "$run/dll" -ef "$bin/dll" ] || ln -sfn "$bin/dll" "$run/dll"
  [ -n "$own_version" ] || write_version "$run/Ostrel.version"
else
  cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}
  run="$cache/ostrel/run/$(basename "$game" | tr -c 'A-Za-z0-9._-' '_')-$(printf '%s' "$game" | sha1sum | cut -c1-12)"
  # Made afresh each time, so that it follows the game's entries.
  if [ -d "$run" ]; then chmod -R u+w "$run"; rm -rf "$run"; fi
  mkdir -p "$run"
  shopt -s nullglob dotglob
  for entry in "$game"/*; do
    ln -s "$entry" "$run/$(basename "$entry")"
  done
  shopt -u nullglob dotglob
  ln -sfn "$bin/Ostrel" "$run/Ostrel"
  ln -sfn "$bin/dll" "$run/dll"
  [ -n "$own_version" ] || write_version "$run/Ostrel.version"
  chmod a-w "$run"
fi
exec "$run/Ostrel" "$@"
