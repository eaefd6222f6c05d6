#!/usr/bin/env bash
# Runs sample programs against the standalone test member on 127.0.0.1:5701: builds what they need in the test
# command's tree (build/default; configured here, without the tests, when it does not exist yet), starts the
# member, runs the samples in the order given and stops the member again.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/default"
jobs=$(nproc 2>/dev/null || echo 4)
. "$root/scripts/progress.sh"

usage() {
  cat <<'EOF'
usage: scripts/run-sample.sh [--quick] [--timeout SECONDS] <sample> [<sample>...]
       scripts/run-sample.sh --list | --pairs

Builds the samples named and the standalone test member in build/default, starts the member on 127.0.0.1:5701,
runs the samples against it in the order given, and stops the member.

The last sample named has the terminal (the command console reads it, or a script given on standard input).
Samples named before it run in the background, their lines marked with their name; each of them lets the next
one start once it has ended or, for a sample that waits for others, once it waits: the item and map listeners
and the topic subscriber once registered, the queue consumer once connected, the queue producer once it
produces. At the end the script waits for the background samples to end.

  --quick            the samples' own pauses last a hundred times shorter (the producer's second per number, the
                     consumer's five seconds, the listeners' waits)
  --timeout SECONDS  stop the samples still running after this long (default 900; 0: no limit)
  --list             the sample programs
  --pairs            the samples written to run together, as arguments for this script
EOF
}

samples() { find "$root/samples" -mindepth 2 -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | xargs -rn1 basename | sort; }

pairs() {
  cat <<'EOF'
list_writer_sample list_reader_sample            the reader prints what the writer appended to "list"
set_writer_sample set_reader_sample              the reader prints what the writer put into "set"
item_listener_sample collection_changer_sample   the listener counts the changer's 2 additions and 2 removals on "queue"
topic_subscriber_sample topic_publisher_sample topic_publisher_sample
                                                 the subscriber listens on "MyReliableTopic" twice, each time until a
                                                 message arrives; each publisher run publishes twice at once
queue_consumer_sample queue_producer_sample      the consumer takes the producer's numbers 1-99 from "queue" until
                                                 the end marker -1 (about 9 minutes; with --quick, seconds)
map_listener_sample command_console              the listener prints, for 20 s, the events of the map "map" that the
                                                 console's commands cause (type: ns map, then m.put 2 Rome)
EOF
}

# The line a sample prints once it waits for other programs; a sample without one is waited for until it ends.
ready_text() {
  case $1 in
    item_listener_sample) echo "Waiting for the listener events!" ;;
    map_listener_sample) echo "EntryListener registered" ;;
    topic_subscriber_sample) echo "Registered the listener with listener id:" ;;
    queue_consumer_sample) echo "LifecycleService::LifecycleEvent STARTED" ;;
    queue_producer_sample) echo "Producing: " ;;
  esac
}

quick=0
limit=900
names=()
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --list) samples; exit 0 ;;
    --pairs) pairs; exit 0 ;;
    --quick) quick=1 ;;
    --timeout)
      [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || { echo "--timeout needs a number of seconds" >&2; exit 2; }
      limit=$2; shift ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done
[ ${#names[@]} -gt 0 ] || { usage >&2; exit 2; }
for name in "${names[@]}"; do
  samples | grep -qx "$name" || { echo "no sample named '$name'; try --list" >&2; exit 2; }
done

# count_named <sample>: how often the call names it.
count_named() { local n=0 s; for s in "${names[@]}"; do [ "$s" = "$1" ] && n=$((n + 1)); done; echo $n; }
note() { echo "== note: $*"; }
# hint <partner> <times> <text...>: the note, unless the call names the partner at least that often.
hint() { local partner=$1 times=$2; shift 2; [ "$(count_named "$partner")" -ge "$times" ] || note "$@"; }
# Samples written to run beside others, run without them, say so before they start.
for name in $(printf '%s\n' "${names[@]}" | sort -u); do
  case $name in
    queue_consumer_sample)
      hint queue_producer_sample 1 "queue_consumer_sample takes numbers from \"queue\" until the end marker -1," \
        "which queue_producer_sample puts there; without it, it waits (Ctrl-C stops it). Together:" \
        "scripts/run-sample.sh queue_consumer_sample queue_producer_sample" ;;
    topic_subscriber_sample)
      hint topic_publisher_sample 2 "topic_subscriber_sample listens twice until a message is published after it" \
        "registered; without two runs of topic_publisher_sample after it, it waits (Ctrl-C stops it). Together:" \
        "scripts/run-sample.sh topic_subscriber_sample topic_publisher_sample topic_publisher_sample" ;;
    item_listener_sample)
      hint collection_changer_sample 1 "item_listener_sample counts the events of \"queue\" for 5 s; run it with" \
        "collection_changer_sample after it to see some." ;;
    map_listener_sample)
      hint command_console 1 "map_listener_sample prints the events of the map \"map\" for 20 s; run it with" \
        "command_console after it (ns map, then m.put 2 Rome) to see some." ;;
    list_reader_sample | set_reader_sample)
      kind=${name%_reader_sample}
      hint "${kind}_writer_sample" 1 "each call starts a new member, so $name finds \"$kind\" empty unless" \
        "${kind}_writer_sample (or ${kind}_sample) runs before it in the same call." ;;
  esac
done

# --- dependencies and build --------------------------------------------------------------------------
missing=()
[ -f /usr/include/boost/shared_ptr.hpp ] || missing+=(libboost-dev)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${missing[@]}" </dev/null >/tmp/korvane-apt.log 2>&1 \
      || { apt-get update -q </dev/null >>/tmp/korvane-apt.log 2>&1 \
           && apt-get install -y -q "${missing[@]}" </dev/null >>/tmp/korvane-apt.log 2>&1; } \
      || { echo "apt-get could not install: ${missing[*]} (see /tmp/korvane-apt.log)" >&2; exit 1; }
  else
    echo "missing Debian packages: ${missing[*]} (apt-get install ${missing[*]})" >&2; exit 1
  fi
fi

mkdir -p "$root/build"
configure=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  # The test command's settings, so that its later run reuses every object built here.
  configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_SAMPLES=ON)
  echo "== configuring $build (samples and test member; the test command adds the tests)"
elif ! grep -q '^KORVANE_BUILD_SAMPLES:BOOL=ON$' "$build/CMakeCache.txt"; then
  configure=(-DKORVANE_BUILD_SAMPLES=ON)
  echo "== configuring $build again, with the samples"
fi
if [ ${#configure[@]} -gt 0 ]; then
  t0=$SECONDS
  cmake -S "$root" -B "$build" "${configure[@]}" </dev/null >"$build.configure.log" 2>&1 \
    || { tail -n 30 "$build.configure.log"; echo "== configure FAILED (log: $build.configure.log)"; exit 1; }
  echo "   configured in $(korvane_duration $((SECONDS - t0)))"
fi
targets=(korvane_test_member_exe $(printf '%s\n' "${names[@]}" | sort -u))
[ $quick = 1 ] && targets+=(korvane_sample_shim)
echo "== building in $build: the test member, $(printf '%s\n' "${names[@]}" | sort -u | paste -sd' ')"
korvane_build samples "$build.samples.build.log" "$build" -j "$jobs" --target "${targets[@]}" || exit 1

# --- member and samples -------------------------------------------------------------------------------
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-run-sample.XXXXXX")
member_pid=""
pids=()
followers=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}" "${followers[@]}"; do wait "$pid" 2>/dev/null; done
  if [ -n "$member_pid" ]; then kill -TERM "$member_pid" 2>/dev/null; wait "$member_pid" 2>/dev/null; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

"$build/tests/member/korvane_test_member" --port 5701 >"$run_dir/member.log" 2>&1 </dev/null &
member_pid=$!
for _ in $(seq 1 300); do
  grep -q "ready on" "$run_dir/member.log" && break
  kill -0 "$member_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "ready on" "$run_dir/member.log"; then
  cat "$run_dir/member.log"
  echo "== the test member did not start on 127.0.0.1:5701 (is another member or scripts/run-sample.sh using it?)"
  exit 1
fi
echo "== $(head -n 1 "$run_dir/member.log")"

sample_env=()
if [ $quick = 1 ]; then
  sample_env=(env "LD_PRELOAD=$(find "$build/tests/samples" -maxdepth 1 -name 'libkorvane_sample_shim.so' | head -n 1)"
              KORVANE_SAMPLE_SLEEP_DIVISOR=100)
fi
deadline=$((SECONDS + limit))
# limit_prefix [--foreground]: sets `prefix` to what stops a command at the time limit (none without a limit).
limit_prefix() {
  prefix=()
  [ "$limit" = 0 ] || prefix=(timeout "$@" -k 5 "$((deadline > SECONDS ? deadline - SECONDS : 1))")
  prefix+=(${sample_env[@]+"${sample_env[@]}"})
}
running() { kill -0 "$1" 2>/dev/null; }
# ready_count <sample> <log>: how often the sample has said that it waits.
ready_count() {
  local text n=""
  text=$(ready_text "$1")
  [ -n "$text" ] && n=$(grep -cF -- "$text" "$2" 2>/dev/null)
  echo "${n:-0}"
}
# report <sample> <status>
report() {
  case $2 in
    0) ;;
    124) echo "== $1 stopped: still running after the time limit of $limit s (--timeout changes it)" ;;
    *) echo "== $1 ended with status $2" ;;
  esac
}

status=0
last=$((${#names[@]} - 1))
logs=()
seen=()   # the ready count of each background sample when the sample after it was started
for i in "${!names[@]}"; do
  name=${names[$i]}
  exe="$build/samples/$name/$name"
  # Each earlier sample still running must have ended or be waiting (again) since the last start.
  for j in $(seq 0 $((i - 1))); do
    [ -n "${pids[$j]:-}" ] || continue
    while running "${pids[$j]}"; do
      [ -n "$(ready_text "${names[$j]}")" ] && [ "$(ready_count "${names[$j]}" "${logs[$j]}")" -gt "${seen[$j]}" ] && break
      sleep 0.2
    done
  done
  for j in $(seq 0 $((i - 1))); do seen[$j]=$(ready_count "${names[$j]}" "${logs[$j]}"); done
  if [ "$i" -lt "$last" ]; then
    echo "== $name (in the background, its lines marked [$name])"
    logs[$i]="$run_dir/$i.log"
    : >"${logs[$i]}"
    limit_prefix
    ${prefix[@]+"${prefix[@]}"} "$exe" </dev/null >"${logs[$i]}" 2>&1 &
    pids[$i]=$!
    seen[$i]=0
    tail -n +1 -f --pid="${pids[$i]}" "${logs[$i]}" 2>/dev/null | sed -u "s/^/[$name] /" &
    followers+=($!)
  else
    echo "== $name"
    limit_prefix --foreground
    ${prefix[@]+"${prefix[@]}"} "$exe"
    rc=$?
    report "$name" $rc
    [ $status = 0 ] && status=$rc
  fi
done
for i in "${!pids[@]}"; do
  if running "${pids[$i]}"; then echo "== waiting for ${names[$i]} to end"; fi
  wait "${pids[$i]}"
  rc=$?
  report "${names[$i]}" $rc
  [ $status = 0 ] && status=$rc
done
pids=()
for pid in "${followers[@]}"; do wait "$pid" 2>/dev/null; done
followers=()
exit $status
