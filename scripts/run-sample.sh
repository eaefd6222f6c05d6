#!/usr/bin/env bash
# Builds the project, starts the standalone test member on 127.0.0.1:5701, runs one sample program against
# it, and stops the member again.
#   scripts/run-sample.sh <sample>      e.g. scripts/run-sample.sh set_sample
#   scripts/run-sample.sh --list        the sample programs that exist
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/samples"
jobs=$(nproc 2>/dev/null || echo 4)

samples() { find "$root/samples" -mindepth 2 -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | xargs -rn1 basename | sort; }

if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: scripts/run-sample.sh <sample> | --list" >&2; exit 2
fi
if [ "$1" = "--list" ]; then samples; exit 0; fi
sample=$1
samples | grep -qx "$sample" || { echo "no sample named '$sample'; try --list" >&2; exit 2; }

# The same dependency check and installation as the test command.
if [ ! -f /usr/include/boost/shared_ptr.hpp ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q libboost-dev >/tmp/korvane-apt.log 2>&1 \
      || { apt-get update -q >>/tmp/korvane-apt.log 2>&1 && apt-get install -y -q libboost-dev >>/tmp/korvane-apt.log 2>&1; } \
      || { echo "apt-get could not install libboost-dev" >&2; exit 1; }
  else
    echo "missing Debian package: libboost-dev (apt-get install libboost-dev)" >&2; exit 1
  fi
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
  || { tail -n 30 "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target korvane_test_member_exe "$sample" >"$build.build.log" 2>&1 \
  || { grep -E "error" "$build.build.log" | head -n 30; exit 1; }

member_log=$(mktemp)
"$build/tests/member/korvane_test_member" --port 5701 --idle-timeout 120 >"$member_log" 2>&1 &
member=$!
trap 'kill -TERM $member 2>/dev/null; wait $member 2>/dev/null; rm -f "$member_log"' EXIT
for _ in $(seq 1 100); do
  grep -q "ready on" "$member_log" && break
  kill -0 $member 2>/dev/null || { cat "$member_log"; exit 1; }
  sleep 0.1
done
grep -q "ready on" "$member_log" || { echo "the test member did not start"; cat "$member_log"; exit 1; }

sample_exe=$(find "$build/samples/$sample" -maxdepth 1 -type f -perm -u+x -name "$sample" | head -n 1)
[ -n "$sample_exe" ] || { echo "sample binary not found"; exit 1; }
timeout 300 "$sample_exe" </dev/null
