#!/usr/bin/env bash
# Checks that applications outside this tree build against the library and work. Installs the build tree into
# a temporary prefix; builds tests/consumers/find_package against it, tests/consumers/add_subdirectory with the
# source tree inside its own build, and the same program with pkg-config; runs each against the standalone test
# member on an ephemeral port (a map put and get). Also configures the library, the samples and the standalone
# member with GoogleTest out of reach. Part of scripts/test.sh --full.
#   scripts/check-consumers.sh [<build dir>]     default build/default (configured by the test command)
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build/default}
jobs=$(nproc 2>/dev/null || echo 4)
. "$root/scripts/progress.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-consumers.XXXXXX")
member_pid=""
cleanup() {
  if [ -n "$member_pid" ]; then kill -TERM "$member_pid" 2>/dev/null; wait "$member_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "   [consumers] $*"; }
fail() { echo "   [consumers] FAILED: $*"; exit 1; }
# run_logged <what> <log> <command...>: the command's output goes to the log, shown when it fails.
run_logged() {
  local what=$1 log=$2
  shift 2
  "$@" </dev/null >"$log" 2>&1 || { tail -n 40 "$log"; fail "$what (log: $log)"; }
}

[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build tree"
step "building the library and the standalone test member in $build"
korvane_build consumers "$work/build.log" "$build" -j "$jobs" --target korvane_client korvane_test_member_exe \
  || fail "the build of $build"

prefix="$work/prefix"
step "installing into a temporary prefix ($prefix)"
run_logged "cmake --install" "$work/install.log" cmake --install "$build" --prefix "$prefix"
pc=$(find "$prefix" -name korvane_client.pc | head -n 1)
for f in "$prefix/include/korvane/client/KorvaneClient.h" "$prefix/include/korvane/client/protocol/codec/MapPutCodec.h" \
         "$(find "$prefix" -name korvane_clientConfig.cmake | head -n 1)" \
         "$(find "$prefix" -name korvane_clientConfigVersion.cmake | head -n 1)" \
         "$(find "$prefix" -name libkorvane_client.a | head -n 1)" "$pc"; do
  [ -n "$f" ] && [ -f "$f" ] || fail "the installed tree lacks a file (see $work/install.log)"
done
# Every header an installed header includes is installed as well.
missing=$(cd "$prefix/include" && grep -rhoE '#include "korvane/[^"]+"' . | sed -E 's/#include "(.*)"/\1/' | sort -u |
          while read -r h; do [ -f "$h" ] || echo "$h"; done)
[ -z "$missing" ] || fail "installed headers include headers that are not installed: $missing"
step "installed $(find "$prefix/include" -name '*.h' | wc -l) headers, the library, the CMake package and $(basename "$pc")"

"$build/tests/member/korvane_test_member" --port 0 --idle-timeout 300 >"$work/member.log" 2>&1 &
member_pid=$!
port=""
for _ in $(seq 1 300); do
  port=$(sed -nE 's/.*ready on 127\.0\.0\.1:([0-9]+).*/\1/p' "$work/member.log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$member_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/member.log"; fail "the standalone test member did not start"; }
step "the standalone test member listens on 127.0.0.1:$port"

# run_consumer <name> <program>: a map put and get against the member.
run_consumer() {
  local out
  out=$(timeout 120 "$2" "$port" </dev/null 2>&1) || { echo "$out" | tail -n 20; fail "$1: the consumer failed"; }
  grep -q "^consumer: put and got 1 -> Paris$" <<<"$out" || { echo "$out" | tail -n 20; fail "$1: unexpected output"; }
  step "$1: the consumer put and got a map entry"
}

step "find_package: configuring and building tests/consumers/find_package against the prefix"
run_logged "find_package consumer: configure" "$work/fp.configure.log" \
  cmake -S "$root/tests/consumers/find_package" -B "$work/fp" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_logged "find_package consumer: build" "$work/fp.build.log" cmake --build "$work/fp" -j "$jobs"
run_consumer find_package "$work/fp/consumer"

if command -v pkg-config >/dev/null; then
  step "pkg-config: compiling tests/consumers/consumer.cpp with the flags of $(basename "$pc")"
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs korvane_client) || fail "pkg-config korvane_client"
  # shellcheck disable=SC2086  # the flags are words
  run_logged "pkg-config consumer: build" "$work/pc.build.log" \
    "${CXX:-c++}" -std=c++17 -o "$work/pc-consumer" "$root/tests/consumers/consumer.cpp" $flags
  run_consumer pkg-config "$work/pc-consumer"
else
  step "pkg-config: skipped (pkg-config is not installed)"
fi

# GoogleTest out of reach: the library and what runs the samples must not need it.
step "add_subdirectory: configuring tests/consumers/add_subdirectory with the source tree, GoogleTest out of reach"
run_logged "add_subdirectory consumer: configure" "$work/as.configure.log" \
  cmake -S "$root/tests/consumers/add_subdirectory" -B "$work/as" -DKORVANE_CLIENT_SOURCE_DIR="$root" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
for option in KORVANE_BUILD_TESTS KORVANE_BUILD_SAMPLES KORVANE_BUILD_BENCH KORVANE_INSTALL; do
  grep -q "^$option:BOOL=OFF$" "$work/as/CMakeCache.txt" || fail "add_subdirectory: $option is not OFF by default"
done
korvane_build consumers "$work/as.build.log" "$work/as" -j "$jobs" || fail "add_subdirectory consumer: build"
run_consumer add_subdirectory "$work/as/consumer"

step "configuring the library, the samples and the standalone test member with GoogleTest out of reach"
run_logged "configure without GoogleTest" "$work/nogtest.configure.log" \
  cmake -S "$root" -B "$work/nogtest" -DKORVANE_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
targets=$(cmake --build "$work/nogtest" --target help 2>/dev/null)
for target in korvane_client korvane_test_member_exe set_sample command_console; do
  grep -qw "$target" <<<"$targets" || fail "the build without GoogleTest has no target $target"
done
step "passed"
