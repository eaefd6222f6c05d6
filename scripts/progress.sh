# Progress reporting shared by the scripts (sourced, not run): builds and test runs keep their full output in a
# log file and print on the terminal what they are doing, how far they are and how long it took.

# "1 min 05 s" or "42 s" for a number of seconds.
korvane_duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# korvane_build <name> <log> <cmake --build arguments...>
# Builds with the full output in <log>; prints a line at every tenth of the way with the time so far and the
# target being built. The status is cmake's.
korvane_build() {
  local name=$1 log=$2
  shift 2
  local start=$SECONDS mark=10 last=0 line pct target
  echo "   [$name] building (full output: $log)"
  cmake --build "$@" </dev/null 2>&1 | tee "$log" | while IFS= read -r line; do
    pct=""
    if [[ $line =~ ^\[\ *([0-9]+)%\]\ (Building|Linking) ]]; then
      pct=${BASH_REMATCH[1]}                              # make: [ 45%] Building CXX object ...
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (Building|Linking) ]]; then
      pct=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))   # ninja: [123/456] Building CXX object ...
    fi
    [ -n "$pct" ] || continue
    # make counts each target named on the command line from 0 again (and parallel jobs report a little out of
    # order).
    if [ $((pct + 30)) -lt "$last" ]; then mark=0; last=$pct; elif [ "$pct" -gt "$last" ]; then last=$pct; fi
    if [ "$pct" -ge "$mark" ]; then
      # The target: the object's CMakeFiles/<target>.dir, or what is linked.
      if [[ $line =~ CMakeFiles/([^/]+)\.dir/ ]]; then target=${BASH_REMATCH[1]}; else target=${line##* }; fi
      printf '   [%s] build %3d%%  %-9s %s\n' "$name" "$pct" "$(korvane_duration $((SECONDS - start)))" "$target"
      mark=$(( (pct / 10 + 1) * 10 ))
    fi
  done
  local rc=${PIPESTATUS[0]}
  if [ "$rc" = 0 ]; then
    echo "   [$name] build done in $(korvane_duration $((SECONDS - start)))"
  else
    echo "   [$name] build FAILED after $(korvane_duration $((SECONDS - start))); the first errors:"
    grep -E "error|Error" "$log" | head -n 40
    tail -n 20 "$log"
  fi
  return "$rc"
}

# korvane_ctest <name> <log> <ctest arguments...>
# Runs ctest with the full output in <log> (and a JUnit report beside it); prints how far it is at every tenth,
# each failure as it happens, the counts and the time, and why the tests that skip themselves were skipped.
# The status is ctest's.
korvane_ctest() {
  local name=$1 log=$2
  shift 2
  local junit="${log%.log}.junit.xml" total start=$SECONDS
  total=$(ctest "$@" -N </dev/null 2>/dev/null | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
  echo "   [$name] running ${total:-0} tests (full output: $log)"
  rm -f "$junit"
  ctest "$@" --output-junit "$junit" </dev/null 2>&1 | tee "$log" | {
    local line mark=10 done=0 failed=0 pct
    while IFS= read -r line; do
      [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +#[0-9]+:\ (.+)\ \.+\ *(\*\*\*)?(.*[^ ])\ +[0-9.]+\ sec$ ]] || continue
      done=$((done + 1))
      case ${BASH_REMATCH[5]} in
        Passed | Skipped) ;;
        *) failed=$((failed + 1)); echo "   [$name] FAILED: ${BASH_REMATCH[3]} (${BASH_REMATCH[4]}${BASH_REMATCH[5]})" ;;
      esac
      pct=$((done * 100 / BASH_REMATCH[2]))
      if [ "$pct" -ge "$mark" ]; then
        printf '   [%s] test %3d%%  %11s  %-9s %d failed\n' "$name" "$pct" "$done/${BASH_REMATCH[2]}" \
          "$(korvane_duration $((SECONDS - start)))" "$failed"
        mark=$(( (pct / 10 + 1) * 10 ))
      fi
    done
  }
  local rc=${PIPESTATUS[0]}
  echo "   [$name] tests done in $(korvane_duration $((SECONDS - start))): $(grep -E "tests passed, [0-9]+ tests? failed" "$log" | tail -n 1)"
  [ -f "$junit" ] && python3 "$(dirname "${BASH_SOURCE[0]}")/skip_reasons.py" "$name" "$junit"
  return "$rc"
}
