#!/usr/bin/env bash
# Standalone member: prints its ready line, accepts a connection, stops on SIGTERM, and ends by itself after
# its idle time-out. Uses ephemeral ports; every wait is bounded.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() {
  echo "FAIL: $*"
  cat "$dir"/*.log 2>/dev/null
  [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}

wait_for_line() {  # file, text
  for _ in $(seq 1 100); do
    grep -q "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

wait_for_exit() {  # pid
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

"$exe" --port 0 --members 2 --idle-timeout 60 >"$dir/signal.log" 2>&1 &
pid=$!
wait_for_line "$dir/signal.log" "ready on 127.0.0.1:" || fail "no ready line"
port=$(sed -n 's/.*ready on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$dir/signal.log")
[ -n "$port" ] || fail "no port in the ready line"
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to port $port"
exec 3>&-
kill -TERM "$pid"
wait_for_exit "$pid" || fail "did not stop on SIGTERM"
wait "$pid" || fail "non-zero exit after SIGTERM"
grep -q "stopped (SIGTERM)" "$dir/signal.log" || fail "no stop line"

"$exe" --port 0 --idle-timeout 1 >"$dir/idle.log" 2>&1 &
pid=$!
wait_for_line "$dir/idle.log" "ready on" || fail "no ready line (idle run)"
wait_for_exit "$pid" || fail "did not stop after its idle time-out"
wait "$pid" || fail "non-zero exit after the idle time-out"
grep -q "stopped (idle time-out)" "$dir/idle.log" || fail "no idle stop line"

# A refused value is named with its flag and the range allowed.
usage_case() {  # expected text, arguments...
  local expected=$1
  shift
  "$exe" "$@" >"$dir/usage.log" 2>&1 && fail "accepted $*"
  grep -qF -- "$expected" "$dir/usage.log" || fail "for '$*' expected: $expected"
}
usage_case "--members '0': must be a whole number from 1 to 64" --members 0
usage_case "--members '65': must be a whole number from 1 to 64" --members 65
usage_case "--port '65536': must be a whole number from 0 to 65535" --port 65536
usage_case "--port '-1': must be a whole number from 0 to 65535" --port -1
usage_case "--journal 'x': must be a whole number from 1 to 1000000" --journal x
usage_case "--port needs a value" --port
usage_case "unknown argument '--nope'" --nope
echo "standalone member: 10 passed, 0 failed"
