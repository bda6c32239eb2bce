#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and runs the demo game or the tests.
#   tools/dev.sh demo    build and run the demo game (demo --auto: it plays itself headless)
#   tools/dev.sh test    build and run every test
#   tools/dev.sh asan    the tests again, built with AddressSanitizer + UBSan
#   tools/dev.sh tsan    the tests again, built with ThreadSanitizer
#   tools/dev.sh build   build only
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmd=${1:-}
shift || true
jobs=$(nproc 2>/dev/null || echo 4)

packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libgl-dev libegl-dev libgles-dev
  libpng-dev libjpeg-dev zlib1g-dev libvorbis-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libkissfft-dev
  xvfb xauth libegl-mesa0 libgl1-mesa-dri
  sway
)

ensure_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {  # build DIR [cmake options...]; BUILD_TARGETS: only these targets
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # A compiler warning stops the build of our own code (KIV_WERROR=OFF: warnings stay warnings,
  # for a compiler newer than the one CI uses).
  local werror=${KIV_WERROR:-ON}
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_WERROR="$werror" \
    "${launcher[@]}" "$@" >/dev/null
  local targets=()
  [ -n "${BUILD_TARGETS:-}" ] && targets=(--target $BUILD_TARGETS)
  if ! cmake --build "$dir" -j "$jobs" "${targets[@]}"; then
    if [ "$werror" = ON ]; then
      echo "the build failed; warnings are errors here: KIV_WERROR=OFF bash tools/dev.sh $cmd builds with warnings as warnings" >&2
    fi
    exit 1
  fi
}

# Tests that need a real X11 window find it in KIV_TEST_DISPLAY; start one Xvfb for the run.
# -noreset: the server otherwise resets when its last client leaves, and a
# test connecting in that moment is refused.
xvfb_pid=""
start_xvfb() {
  [ -n "${KIV_TEST_DISPLAY:-}" ] && return 0
  command -v Xvfb >/dev/null || return 0
  local n
  for n in 97 98 99 100 101; do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then export KIV_TEST_DISPLAY=":$n"; return 0; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  done
}
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }

# Tests that need a real Wayland window find the compositor's socket in
# KIV_TEST_WAYLAND; start a headless sway for the run. The compositor does not
# run as root: as root it runs as "nobody" (root still reaches its socket).
wl_pid="" wl_dir=""
start_wayland() {
  [ -n "${KIV_TEST_WAYLAND:-}" ] && return 0
  if ! command -v sway >/dev/null; then echo "no Wayland compositor (sway): the Wayland window tests are skipped"; return 0; fi
  local as=()
  wl_dir=$(mktemp -d /tmp/kiv-wayland.XXXXXX)
  : > "$wl_dir/config"
  chmod 755 "$wl_dir"; chmod 644 "$wl_dir/config"
  mkdir -m 700 "$wl_dir/run"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$wl_dir/run"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  "${as[@]}" env -i PATH="$PATH" HOME="$wl_dir/run" XDG_RUNTIME_DIR="$wl_dir/run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$wl_dir/config" >"$wl_dir/sway.log" 2>&1 &
  wl_pid=$!
  local s
  for _ in $(seq 50); do
    s=$(ls "$wl_dir/run" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -1 || true)
    [ -n "$s" ] && { export KIV_TEST_WAYLAND="$wl_dir/run/$s"; return 0; }
    sleep 0.1
  done
  echo "the headless sway did not start (see $wl_dir/sway.log): the Wayland window tests are skipped"
  kill "$wl_pid" 2>/dev/null || true; wl_pid=""
}
stop_wayland() {
  [ -n "$wl_pid" ] && kill "$wl_pid" 2>/dev/null || true
  [ -n "$wl_dir" ] && rm -rf "$wl_dir" 2>/dev/null || true
}

run_tests() {  # run_tests DIR [COMMAND PREFIX...]
  local dir=$1; shift
  start_xvfb
  start_wayland
  trap 'stop_xvfb; stop_wayland' EXIT
  # The tests run headless unless they ask for the X server themselves.
  (unset DISPLAY WAYLAND_DISPLAY; export SDL_NO_SIGNAL_HANDLERS=1
   "$@" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600)
}

case "$cmd" in
  demo)
    ensure_packages
    # Only what the demo needs: the program, the library, the movie decoder and the game's files.
    BUILD_TARGETS="Ostrel Kiv KivMovie demogame" build "$root/build"
    auto=0
    [ "${1:-}" = "--auto" ] && auto=1
    if [ $auto -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${KIV_HOST:-}" != headless ]; then
      echo "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the demo plays itself headless (--auto)" >&2
      auto=1
    fi
    if [ $auto -eq 1 ]; then
      # The demo plays itself headless with its scripted input; a few frames are written.
      out="$root/build/demo-frames"
      mkdir -p "$out"
      # No sound card is needed for it (KIV_AUDIO=sdl plays along where one is).
      KIV_HOST=headless KIV_CLOCK=manual KIV_ANSWERS=no KIV_MAX_FRAMES=1400 KIV_AUDIO="${KIV_AUDIO:-null}" \
        KIV_INPUT="$root/tools/demogame/autoplay.txt" KIV_DUMP="$out" KIV_DUMP_FRAMES=60,200,260,470,840,1020 \
        "$root/build/bin/Ostrel"
      echo "frames of the demo: $out"
      exit 0
    fi
    exec "$root/build/bin/Ostrel" "$@"
    ;;
  test)
    ensure_packages
    build "$root/build"
    run_tests "$root/build"
    ;;
  asan)
    ensure_packages
    build "$root/build-asan" -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build-asan"
    ;;
  tsan)
    ensure_packages
    build "$root/build-tsan" -DKIV_TSAN=ON -DKIV_BUILD_BENCH=OFF
    # setarch -R: the sanitizer's memory layout needs the address space unrandomised.
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" \
      run_tests "$root/build-tsan" setarch "$(uname -m)" -R
    ;;
  build)
    ensure_packages
    build "$root/build"
    ;;
  *)
    echo "usage: tools/dev.sh demo|test|asan|tsan|build" >&2
    exit 2
    ;;
esac
