# Shared by scripts/run, scripts/test and scripts/bench. Sourced, not run.
set -euo pipefail
GD_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GD_BUILD="${GD_BUILD_DIR:-$GD_ROOT/build}"

GD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  qcoro-qt6-dev librabbitmq-dev libzxing-dev libboost-dev libbenchmark-dev libssl-dev
  rabbitmq-server xvfb xauth fonts-paratype ccache lld
  # test_staff_pairing_outside: staff's keys and clicks on the program's X
  # display, and pictures of it to find the buttons in.
  xdotool x11-apps
)
# The fuzz build of scripts/test (the sanitizer builds use gcc's own runtimes).
GD_SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev)

# The tests whose code runs on more than one thread: the logger, the broker
# client and its worker, image decoding on the thread pool, the crash
# reporter and its signal handler's outbox, the UI loop's watchdog, the store
# putting each generation on the disk.
# scripts/test runs them under ThreadSanitizer.
GD_TSAN_TESTS=(test_logger test_amqp_service test_service_rabbit test_service_rabbit_messages
  test_service_images test_crash_reporter test_error_hooks test_watchdog test_tools_storage)

# The cross-build of scripts/windows and the windows stage of scripts/test.
GD_WINDOWS_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache dpkg-dev libboost-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 wixl msitools xvfb xauth libxml2-utils
)
GD_WIN_BUILD="${GD_WIN_BUILD_DIR:-$GD_ROOT/build-windows}"

# Where the Windows SDK of this tree's recipe is (or is to be) built: named
# after a hash of the files that decide what goes into it.
gd_win_sdk_dir() {
  local hash
  hash="$(cat "$GD_ROOT/scripts/windows-sdk" "$GD_ROOT/cmake/mingw-w64-x86_64.cmake" | sha256sum | cut -c1-16)"
  echo "${GD_WIN_SDK_CACHE:-$HOME/.cache/guest-display/win-sdk}/$hash"
}

gd_install_deps() {
  local missing=()
  for p in "${GD_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # rabbitmq-server's post-install tries to start a system node; that node is
  # not used (the scripts start private ones), so keep it from starting.
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod +x /usr/sbin/policy-rc.d
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  $sudo rm -f /usr/sbin/policy-rc.d
}

gd_build() {
  local werror="${GD_WERROR:-OFF}"
  if [ ! -f "$GD_BUILD/build.ninja" ]; then
    cmake -S "$GD_ROOT" -B "$GD_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGD_WERROR="$werror" \
      -DGD_SHARED_LIBS=ON
  fi
  cmake --build "$GD_BUILD" -j "${GD_JOBS:-$(nproc)}"
}

# gd_build_sanitized DIR SANITIZERS [TARGET...]: an optimised build with line
# tables only (fast to build and to run) instrumented with SANITIZERS; the
# guest-display executable is always built, since tests run it.
gd_build_sanitized() {
  local dir="$1" sanitizers="$2"; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$GD_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DGD_SANITIZE="$sanitizers" -DGD_BUILD_BENCH=OFF
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "${GD_JOBS:-$(nproc)}" --target guest-display pos-platform-sim "$@"
  else
    cmake --build "$dir" -j "${GD_JOBS:-$(nproc)}"
  fi
}

# A private RabbitMQ node under a temp dir: own name, ports and data.
# Sets GD_AMQP_PORT and GD_RABBIT_NODE; gd_stop_rabbit stops it.
gd_start_rabbit() {
  local base="${1:-$(mktemp -d /tmp/gd-rabbit.XXXXXX)}"
  GD_RABBIT_BASE="$base"
  GD_AMQP_PORT="${GD_AMQP_PORT:-$(gd_free_port)}"
  local dist_port; dist_port="$(gd_free_port)"
  GD_RABBIT_NODE="gd$$-$RANDOM@localhost"
  mkdir -p "$base/mnesia" "$base/log"
  echo '[].' > "$base/enabled_plugins"
  if id rabbitmq >/dev/null 2>&1; then chown -R rabbitmq:rabbitmq "$base"; chmod 755 "$base"; fi
  export RABBITMQ_NODENAME="$GD_RABBIT_NODE" RABBITMQ_NODE_PORT="$GD_AMQP_PORT" \
    RABBITMQ_DIST_PORT="$dist_port" RABBITMQ_MNESIA_BASE="$base/mnesia" RABBITMQ_LOG_BASE="$base/log" \
    RABBITMQ_PID_FILE="$base/pid" RABBITMQ_ENABLED_PLUGINS_FILE="$base/enabled_plugins" \
    RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
  echo "== starting private RabbitMQ node $GD_RABBIT_NODE on port $GD_AMQP_PORT"
  # The Debian wrapper runs the node as the rabbitmq user, with the same
  # Erlang cookie that rabbitmqctl uses.
  rabbitmq-server > "$base/server.out" 2>&1 &
  # await_startup fails at once while the node is not reachable yet: retry.
  local up=0
  for _ in $(seq 1 60); do
    if timeout 30 rabbitmqctl -n "$GD_RABBIT_NODE" await_startup >/dev/null 2>&1; then up=1; break; fi
    sleep 1
  done
  if [ "$up" -ne 1 ]; then
    echo "RabbitMQ did not start; its output:"; tail -20 "$base/server.out"; return 1
  fi
  export GD_AMQP_PORT GD_RABBIT_NODE GD_RABBIT_BASE
}

# Stops the node and removes its folder. Safe to call more than once, from an
# EXIT trap, and after the node died by itself.
gd_stop_rabbit() {
  if [ -n "${GD_RABBIT_NODE:-}" ]; then
    # With the pid file, stop returns once the node's process has ended, so
    # nothing writes into the folder while it is removed.
    if [ -n "${GD_RABBIT_BASE:-}" ] && [ -f "$GD_RABBIT_BASE/pid" ]; then
      rabbitmqctl -n "$GD_RABBIT_NODE" stop "$GD_RABBIT_BASE/pid" >/dev/null 2>&1 || true
    else
      rabbitmqctl -n "$GD_RABBIT_NODE" stop >/dev/null 2>&1 || true
    fi
    GD_RABBIT_NODE=""
  fi
  if [ -n "${GD_RABBIT_BASE:-}" ]; then
    rm -rf "$GD_RABBIT_BASE" || true
    GD_RABBIT_BASE=""
  fi
  return 0
}

gd_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
