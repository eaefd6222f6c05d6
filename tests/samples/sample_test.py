#!/usr/bin/env python3
"""Smoke tests of the sample programs.

Each scenario starts its own standalone test member on an ephemeral port, runs one or more sample programs
against it and checks the programs' own output lines (the library's log lines are left out). The programs
keep their built-in address 127.0.0.1:5701: a preloaded shim turns their connects to that address into
connects to the scenario's member (and, where a scenario asks, makes the programs' own pauses shorter). Every
wait is bounded, and every process started here is stopped on every path (and killed with this driver if it
dies).

  sample_test.py --member EXE --shim SO --peer EXE --exe NAME=PATH... SCENARIO
"""

import argparse
import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time

READY = re.compile(r"ready on (\d+\.\d+\.\d+\.\d+):(\d+)")
# A library log line: optional time stamp, level, prefix, thread id.
LOG_LINE = re.compile(r"^(?:\w{3} \d{2}, \d{4} \d{2}:\d{2}:\d{2} [AP]M)? ?(?:FINEST|INFO|WARNING|SEVERE): .*?\[-?\d+\] ")
PROMPT = re.compile(r"korvane\[[^\]\n]*\] > ")
PR_SET_PDEATHSIG = 1


class Failure(Exception):
    pass


try:
    # Bound before any fork: the child only calls it.
    _PRCTL = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _PRCTL = None


def _die_with_parent():
    # Children must not outlive the driver, even when it is killed.
    if _PRCTL is not None:
        _PRCTL(PR_SET_PDEATHSIG, signal.SIGKILL)


def own_lines(text):
    """The program's own lines: prompts and library log records removed."""
    text = PROMPT.sub("", text)
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    result = []
    i = 0
    while i < len(lines):
        match = LOG_LINE.match(lines[i])
        if not match:
            result.append(lines[i])
            i += 1
            continue
        i += 1
        # A record without text on its own line is the member list block: "Members [n]  {" ... "}", "".
        if lines[i - 1][match.end():] == "" and i < len(lines) and lines[i].startswith("Members ["):
            while i < len(lines) and lines[i] != "}":
                i += 1
            i += 1
            if i < len(lines) and lines[i] == "":
                i += 1
    return result


class Process:
    """A child whose standard output (and error) is collected by a reader thread."""

    def __init__(self, name, argv, env=None, stdin_text=None):
        self.name = name
        self._text = ""
        self._errors = ""
        self._cond = threading.Condition()
        self.proc = subprocess.Popen(
            argv, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True,
            preexec_fn=_die_with_parent)
        self._readers = [threading.Thread(target=self._read, args=(self.proc.stdout, False), daemon=True),
                         threading.Thread(target=self._read, args=(self.proc.stderr, True), daemon=True)]
        for reader in self._readers:
            reader.start()
        if stdin_text is not None:
            try:
                self.proc.stdin.write(stdin_text.encode())
                self.proc.stdin.close()
            except BrokenPipeError:
                pass

    def _read(self, stream, is_error):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                break
            with self._cond:
                if is_error:
                    self._errors += chunk.decode(errors="replace")
                else:
                    self._text += chunk.decode(errors="replace")
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def text(self):
        with self._cond:
            return self._text

    def errors(self):
        with self._cond:
            return self._errors

    def lines(self):
        return own_lines(self.text())

    def wait_for(self, pattern, timeout, count=1):
        """Waits until `pattern` occurs `count` times in the program's own output."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                if len(regex.findall("\n".join(own_lines(self._text)))) >= count:
                    return
                if self.proc.poll() is not None and not any(r.is_alive() for r in self._readers):
                    raise Failure("%s ended (status %s) before printing %r\n%s" %
                                  (self.name, self.proc.returncode, pattern, self.report()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("%s did not print %r within %d s\n%s" % (self.name, pattern, timeout,
                                                                         self.report()))
                self._cond.wait(min(left, 0.2))

    def finish(self, timeout):
        """Waits for the end of the program; it must end with status 0."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s\n%s" % (self.name, timeout, self.report()))
        for reader in self._readers:
            reader.join(10)
        if self.proc.returncode != 0:
            raise Failure("%s ended with status %d\n%s" % (self.name, self.proc.returncode, self.report()))
        return self.lines()

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(10)

    def report(self):
        return "--- output of %s ---\n%s\n--- errors of %s ---\n%s" % (self.name, self.text(), self.name,
                                                                    self.errors())


class Context:
    def __init__(self, args):
        self.args = args
        self.exes = dict(item.split("=", 1) for item in args.exe)
        self.processes = []
        self.port = None

    def start_member(self):
        member = Process("korvane_test_member", [self.args.member, "--port", "0", "--idle-timeout", "90"])
        self.processes.append(member)
        member.wait_for(READY.pattern, 30)
        self.port = int(READY.search(member.text()).group(2))

    def sample_env(self, extra_env=None):
        env = dict(os.environ)
        env.update(extra_env or {})
        preload = env.get("LD_PRELOAD", "")
        env["LD_PRELOAD"] = self.args.shim + (":" + preload if preload else "")
        env["KORVANE_SAMPLE_MEMBER_PORT"] = str(self.port)
        # The shim comes before a sanitizer runtime in the preload list.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
        return env

    def start(self, program, stdin_text=None, extra_env=None):
        if program not in self.exes:
            raise Failure("no executable given for " + program)
        process = Process(program, [self.exes[program]], env=self.sample_env(extra_env), stdin_text=stdin_text)
        self.processes.append(process)
        return process

    def run(self, program, timeout=60, stdin_text=None, extra_env=None):
        """Runs a program to its end and returns its own lines."""
        return self.start(program, stdin_text, extra_env).finish(timeout)

    def peer(self, *arguments):
        process = Process("korvane_sample_peer", [self.args.peer, str(self.port)] + list(arguments))
        self.processes.append(process)
        process.finish(60)
        return process.lines()

    def stop_all(self):
        for process in reversed(self.processes):
            process.stop()


def expect(actual, expected, what):
    """`expected`: exact texts and compiled patterns, one per line; a pattern may span lines where it matches
    line ends itself (such as [^}]*)."""
    pattern = "\n".join(e.pattern if isinstance(e, re.Pattern) else re.escape(e) for e in expected)
    if re.fullmatch(pattern, "\n".join(actual)) is None:
        raise Failure("%s: unexpected lines\n--- expected ---\n%s\n--- actual ---\n%s" % (
            what, "\n".join(e.pattern if isinstance(e, re.Pattern) else e for e in expected), "\n".join(actual)))


def expect_same_set(actual, expected, what):
    if sorted(actual) != sorted(expected):
        raise Failure("%s: expected %s in any order, got %s" % (what, sorted(expected), actual))


def P(pattern):
    return re.compile(pattern)


# --- scenarios ----------------------------------------------------------------------------------------

def set_sample(ctx):
    for run in (1, 2):
        lines = ctx.run("set_sample")
        expect(lines[:2], ["Finished loading set", "There are 3 values in the set"], "set_sample run %d" % run)
        expect_same_set(lines[2:5], ["Value: Tokyo", "Value: Paris", "Value: New York"], "set_sample values")
        expect(lines[5:], ["Removed Tokyo from set", "Finished"], "set_sample run %d" % run)


def set_writer_and_reader(ctx):
    expect(ctx.run("set_reader_sample"), ["Reading finished!", "Finished"], "reader of an empty set")
    for _ in (1, 2):
        expect(ctx.run("set_writer_sample"), ["Putting finished!", "Finished"], "set_writer_sample")
    lines = ctx.run("set_reader_sample")
    expect_same_set(lines[:-2], ["Tokyo", "Paris", "London", "New York"], "set_reader_sample items")
    expect(lines[-2:], ["Reading finished!", "Finished"], "set_reader_sample")


LIST_SAMPLE_LINES = ["After clear operation, there are 0 values in the list", "Finished loading list",
                     "There are 3 values in the list", "Got sublist between indexes 0 and 2. Size is:2",
                     "Value: Tokyo", "Value: Paris", "Item at index 1 is Paris", "Value: Tokyo", "Value: Paris",
                     "Value: New York", "Finished"]


def list_sample(ctx):
    expect(ctx.run("list_sample"), ["There are 0 values initally in the list"] + LIST_SAMPLE_LINES, "first run")
    expect(ctx.run("list_sample"), ["There are 3 values initally in the list"] + LIST_SAMPLE_LINES, "second run")


def list_writer_and_reader(ctx):
    expect(ctx.run("list_reader_sample"), ["Reading finished!", "Finished"], "reader of an empty list")
    for _ in (1, 2):
        expect(ctx.run("list_writer_sample"), ["Putting finished!", "Finished"], "list_writer_sample")
    cities = ["Tokyo", "Paris", "London", "New York"]
    expect(ctx.run("list_reader_sample"), cities + cities + ["Reading finished!", "Finished"], "list_reader_sample")


def queue_sample(ctx):
    expect(ctx.run("queue_sample"),
           ["Finished loading queue", "There are 3 values in the queue", "Value: Tokyo", "Value: Paris",
            "Value: New York", "Head of the queue is Tokyo", "Take operation returned Tokyo", "Finished"],
           "first run")
    expect(ctx.run("queue_sample"),
           ["Finished loading queue", "There are 5 values in the queue", "Value: Paris", "Value: New York",
            "Value: Tokyo", "Value: Paris", "Value: New York", "Head of the queue is Paris",
            "Take operation returned Paris", "Finished"],
           "second run")


# The producer pauses a second after each of its 99 numbers, the consumer five after each item; the shim
# makes the pauses a hundred times shorter here.
QUICK_SLEEPS = {"KORVANE_SAMPLE_SLEEP_DIVISOR": "100"}


def queue_producer(ctx):
    lines = ctx.run("queue_producer_sample", extra_env=QUICK_SLEEPS)
    expect(lines, ["Producing: %d" % i for i in range(1, 100)] + ["Producer Finished!", "Finished"],
           "queue_producer_sample")
    expect(ctx.peer("queue-ints", "queue"), [str(i) for i in range(1, 100)] + ["-1"], "the queue afterwards")


def queue_consumer(ctx):
    ctx.peer("queue-offer", "queue", "7", "-1")
    expect(ctx.run("queue_consumer_sample", extra_env=QUICK_SLEEPS),
           ["Consumed: 7", "Consumed: -1", "Consumer Finished!", "Finished"], "queue_consumer_sample")
    # The marker went back: a second consumer stops at once.
    expect(ctx.run("queue_consumer_sample", extra_env=QUICK_SLEEPS),
           ["Consumed: -1", "Consumer Finished!", "Finished"], "second consumer")
    expect(ctx.peer("queue-ints", "queue"), ["-1"], "the queue afterwards")


def collection_changer(ctx):
    expect(ctx.run("collection_changer_sample"), ["Changer Finished!", "Finished"], "collection_changer_sample")
    expect(ctx.peer("queue-strings", "queue"), [], "the queue afterwards")


def item_listener(ctx):
    lines = ctx.run("item_listener_sample")
    expect(lines, [P(r"Registered the listener with registration id:\S+Waiting for the listener events!"),
                   "Received 0 items addition and 0 items removal events.",
                   P(r"Removed the item listener with registration id \S+"), "Finished"],
           "item_listener_sample alone")


def item_listener_with_changer(ctx):
    listener = ctx.start("item_listener_sample")
    listener.wait_for(r"Waiting for the listener events!", 30)
    expect(ctx.run("collection_changer_sample"), ["Changer Finished!", "Finished"], "collection_changer_sample")
    lines = listener.finish(60)
    expect(lines, [P(r"Registered the listener with registration id:(\S+)Waiting for the listener events!"),
                   "Item added:foo", "Item added:bar", "Item removed:foo", "Item removed:bar",
                   "Received 2 items addition and 2 items removal events.",
                   P(r"Removed the item listener with registration id \S+"), "Finished"],
           "item_listener_sample")
    registered = re.search(r"registration id:(\S+)Waiting", lines[0]).group(1)
    if lines[-2] != "Removed the item listener with registration id " + registered:
        raise Failure("removed another id than the registered one: " + lines[-2])


def map_listener(ctx):
    program = ctx.start("map_listener_sample")
    program.wait_for(r"EntryListener registered", 30)
    ctx.peer("map-put", "map", "2", "Rome")
    program.wait_for(r"\[entryUpdated\] ", 10)
    lines = program.finish(60)
    expect(lines[:3], ["Finished loading map", "There are 3 values in the map", "There are 3 entries in the map"],
           "map_listener_sample")
    index_lines = lines[3:6]
    expect(index_lines, [P(r"\(Key, Value\) for index %d is: \(.*\)" % i) for i in range(3)], "entry lines")
    expect_same_set([re.sub(r"index \d", "index i", l) for l in index_lines],
                    ["(Key, Value) for index i is: (1, Tokyo)", "(Key, Value) for index i is: (2, Paris)",
                     "(Key, Value) for index i is: (3, New York)"], "entries")
    expect(lines[6:], ["EntryListener registered", P(r"\[entryUpdated\] .*"), "Finished"], "events")
    event = lines[7]
    for part in (", value=Rome", ", oldValue=Paris"):
        if part not in event:
            raise Failure("the update event lacks %r: %s" % (part, event))


def multimap_sample(ctx):
    lines = ctx.run("multimap_sample")
    expect(lines[:3], ["Finished loading multimap", "There are 3 values in the multimap",
                       "There are 3 entries in the multimap"], "multimap_sample")
    expect_same_set([re.sub(r"index \d", "index i", l) for l in lines[3:6]],
                    ["(Key, Value) for index i is: (1, Tokyo)", "(Key, Value) for index i is: (2, Paris)",
                     "(Key, Value) for index i is: (3, New York)"], "entries")
    expect(lines[6:8], ["Put the second value for key '1' into the multimap",
                        "There are 2 values for key '1' in the multimap. These are:"], "multimap_sample")
    expect_same_set(lines[8:10], ["Tokyo", "Istanbul"], "values of key 1")
    expect(lines[10:], ["Finished"], "multimap_sample")
    # A second run reads what the member holds and does not fail on it.
    lines = ctx.run("multimap_sample")
    expect(lines[-1:], ["Finished"], "second run")


def topic_publisher(ctx):
    expect(ctx.run("topic_publisher_sample"), ["Finished"], "topic_publisher_sample")
    expect(ctx.peer("ringbuffer-size", "_kv_rb_MyReliableTopic"), ["2"], "messages in the topic's ringbuffer")


def topic_subscriber_with_publisher(ctx):
    subscriber = ctx.start("topic_subscriber_sample")
    for run in (1, 2):
        subscriber.wait_for(r"Registered the listener with listener id:", 30, count=run)
        expect(ctx.run("topic_publisher_sample"), ["Finished"], "topic_publisher_sample")
        subscriber.wait_for(r"Successfully removed the listener", 30, count=run)
    subscriber.finish(30)
    text = "\n".join(subscriber.lines())
    ids = re.findall(r"Registered the listener with listener id:(\S+)", text)
    received = re.findall(r"\[GenericListener::onMessage\] Received message: My first message for "
                          r"topic:MyReliableTopic(?:.*\n)*?.*?Successfully removed the listener (\S+) for topic "
                          r"MyReliableTopic", text)
    if len(ids) != 2 or received != ids:
        raise Failure("expected two registrations, each followed by its message and removal\n" + text)
    if not text.endswith("\nFinished") or "Failed to remove" in subscriber.errors():
        raise Failure("topic_subscriber_sample did not finish cleanly\n" + subscriber.report())


def ringbuffer_sample(ctx):
    expect(ctx.run("ringbuffer_sample"),
           [P(r"Capacity of the ringbuffer is:[1-9]\d*"), "Added the first item at sequence 0",
            "There are 2 items in the ring buffer ", "The item at read at sequence 0 is First Item", "Finished"],
           "ringbuffer_sample")


def txn_map_sample(ctx):
    for _ in (1, 2):
        expect(ctx.run("txn_map_sample"), ["Finished loading transactional map"], "txn_map_sample")
        expect(ctx.peer("map-entries", "txMap"), ["1=Tokyo", "2=Paris", "3=New York"], "txMap afterwards")


def txn_multimap_sample(ctx):
    expect(ctx.run("txn_multimap_sample"), ["Finished loading transactional multimap"], "txn_multimap_sample")
    expect(ctx.peer("multimap-entries", "txMultiMap"), ["1=Istanbul", "1=Tokyo", "2=Paris", "3=New York"],
           "txMultiMap afterwards")


def txn_queue_sample(ctx):
    expect(ctx.run("txn_queue_sample"), ["Finished loading transactional queue"], "txn_queue_sample")
    expect(ctx.peer("queue-strings", "txQueue"), ["Tokyo", "Istanbul", "Paris", "New York"], "txQueue afterwards")


def query_sample(ctx):
    lines = ctx.run("query_sample", timeout=90)
    peter = "Person{male=1, name='Peter', age=36}"
    expect(lines[:3], ["Get with name Peter", peter, "Get not with name Peter"], "query_sample")
    expect_same_set(lines[3:8], ["Person{male=1, name='Roze', age=50}", "Person{male=0, name='Marry', age=20}",
                                 "Person{male=1, name='Mike', age=35}", "Person{male=1, name='Rob', age=60}",
                                 "Person{male=0, name='Duvi', age=43}"], "persons not named Peter")
    expect(lines[8:], ["Find name Peter and age 36", peter, "Find name Peter and age 37", "Finished"],
           "query_sample")


from console_script import CONSOLE_INPUT, console_expected  # noqa: E402


def command_console(ctx):
    lines = ctx.run("command_console", stdin_text=CONSOLE_INPUT)
    expect(lines, console_expected(), "command_console")
    # An exhausted input ends the console like quit.
    expect(ctx.run("command_console", stdin_text="m.size\nns other\nm.size"),
           ["Size = 1", "_namespace: other", "Size = 0"], "console without quit")


SCENARIOS = {f.__name__: f for f in (
    set_sample, set_writer_and_reader, list_sample, list_writer_and_reader, queue_sample, queue_producer,
    queue_consumer, collection_changer, item_listener, item_listener_with_changer, map_listener,
    multimap_sample, topic_publisher, topic_subscriber_with_publisher, ringbuffer_sample, txn_map_sample,
    txn_multimap_sample, txn_queue_sample, query_sample, command_console)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--member", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--exe", action="append", default=[])
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()

    ctx = Context(args)

    def on_signal(number, _frame):
        raise Failure("stopped by signal %d" % number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    try:
        ctx.start_member()
        SCENARIOS[args.scenario](ctx)
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        ctx.stop_all()
    print("PASS: %s" % args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
