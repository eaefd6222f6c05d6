#!/usr/bin/env bash
# Builds the project and runs its tests.
#   scripts/test.sh          normal build, all tests
#   scripts/test.sh --full   also: AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer
#                            (threading tests), the library with its unit tests for i386 (-m32), applications
#                            outside the tree (scripts/check-consumers.sh) and bounded fuzz runs
# Installs the Debian packages it needs with apt-get when it runs as root; otherwise it names them.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
full=0
for arg in "$@"; do
  case "$arg" in
    --full) full=1 ;;
    *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 4)

# --- dependencies -----------------------------------------------------------------------------------
missing=()
[ -f /usr/include/boost/shared_ptr.hpp ] || missing+=(libboost-dev)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
[ -d /usr/src/googletest ] || missing+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ $full = 1 ]; then
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  [ -d /usr/lib/gcc/x86_64-linux-gnu/$(gcc -dumpversion)/32 ] || missing+=(g++-multilib)
  [ -f /usr/include/i386-linux-gnu/sys/cdefs.h ] || [ -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ] \
    || missing+=(libc6-dev-i386)
  # The public headers are also compiled against libc++ (a syntax check), where clang is at hand.
  if command -v clang++-14 >/dev/null; then
    [ -f /usr/lib/llvm-14/include/c++/v1/string ] || missing+=(libc++-dev libc++abi-dev)
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${missing[@]}" >/tmp/korvane-apt.log 2>&1 \
      || { apt-get update -q >>/tmp/korvane-apt.log 2>&1 && apt-get install -y -q "${missing[@]}" >>/tmp/korvane-apt.log 2>&1; } \
      || { echo "apt-get could not install: ${missing[*]} (see /tmp/korvane-apt.log)" >&2; exit 1; }
  else
    echo "missing Debian packages: ${missing[*]}; install them (apt-get install ${missing[*]}) and run again" >&2
    exit 1
  fi
fi

# --- builds -----------------------------------------------------------------------------------------
. "$root/scripts/progress.sh"
passed=0
failed=0
status=0
summary=()

# run_build <name> <ctest label regex or ""> <cmake args...>
run_build() {
  local name=$1 labels=$2
  shift 2
  local dir="$root/build/$name" begin=$SECONDS t0 configure_time build_time test_time
  echo "== [$name] configure ($dir)"
  t0=$SECONDS
  if ! cmake -S "$root" -B "$dir" -DKORVANE_WERROR=ON "$@" </dev/null >"$dir.configure.log" 2>&1; then
    tail -n 40 "$dir.configure.log"; echo "== [$name] configure FAILED"; status=1; summary+=("$name: configure failed"); return
  fi
  configure_time=$((SECONDS - t0))
  echo "== [$name] build"
  t0=$SECONDS
  if ! korvane_build "$name" "$dir.build.log" "$dir" -j "$jobs"; then
    echo "== [$name] build FAILED"; status=1; summary+=("$name: build failed"); return
  fi
  build_time=$((SECONDS - t0))
  echo "== [$name] test"
  t0=$SECONDS
  local args=(--test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300)
  [ -n "$labels" ] && args+=(-L "$labels")
  korvane_ctest "$name" "$dir.test.log" "${args[@]}"
  local rc=$?
  test_time=$((SECONDS - t0))
  local line total nfail nskip times
  nskip=$(grep -c -- "\*\*\*Skipped" "$dir.test.log")
  times="configure $(korvane_duration $configure_time), build $(korvane_duration $build_time), test $(korvane_duration $test_time)"
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$dir.test.log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.*tests passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - nfail - nskip)); failed=$((failed + nfail))
    summary+=("$name: $((total - nfail - nskip)) passed, $nfail failed, $nskip skipped ($times)")
  else
    summary+=("$name: no test summary ($times)")
    [ $rc = 0 ] || failed=$((failed + 1))
  fi
  if [ $rc != 0 ]; then
    status=1
    echo "== [$name] the failed tests' output is in $dir.test.log; its end:"
    sed -n '/The following tests FAILED/,$p' "$dir.test.log" | head -n 40
  fi
  echo "== [$name] done in $(korvane_duration $((SECONDS - begin)))"
}

mkdir -p "$root/build"
run_start=$SECONDS
# Tests and samples are named: scripts/run-sample.sh may have configured this tree without them.
run_build default "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_TESTS=ON -DKORVANE_BUILD_SAMPLES=ON
if [ $full = 1 ]; then
  run_build asan-ubsan "" -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=address,undefined -DKORVANE_BUILD_SAMPLES=OFF
  run_build tsan "threading" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=thread -DKORVANE_BUILD_SAMPLES=OFF
  run_build i386 "unit" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
    -DKORVANE_GTEST_SOURCE_DIR=/usr/src/googletest -DKORVANE_BUILD_SAMPLES=OFF
  # Applications outside the tree: install, find_package, add_subdirectory, pkg-config.
  echo "== [consumers] the installed library and add_subdirectory, used by applications outside the tree"
  consumers_start=$SECONDS
  if bash "$root/scripts/check-consumers.sh" "$root/build/default"; then
    summary+=("consumers: passed ($(korvane_duration $((SECONDS - consumers_start))))")
  else
    status=1; failed=$((failed + 1)); summary+=("consumers: FAILED")
  fi
  # Bounded libFuzzer runs over the readers of untrusted bytes (clang only).
  if command -v clang++-14 >/dev/null; then
    CC=clang-14 CXX=clang++-14 run_build fuzz "fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_FUZZ=ON \
      -DKORVANE_SANITIZE=address,undefined -DKORVANE_BUILD_SAMPLES=OFF -DKORVANE_FUZZ_SECONDS=30
  else
    summary+=("fuzz: skipped (clang++-14 not found)")
  fi
fi

echo
for line in "${summary[@]}"; do echo "  $line"; done
echo "tests: $passed passed, $failed failed, in $(korvane_duration $((SECONDS - run_start)))"
exit $status
