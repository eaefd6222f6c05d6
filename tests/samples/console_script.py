"""The command_console smoke test: an input script and the console's own output lines for it, in order.

The script runs against a fresh member, so every object starts empty. Entries are (input line, expected
lines); an expected line is an exact text or a compiled pattern.
"""

import re

P = re.compile

GENERAL_HELP = [
    "-- General commands",
    "echo true|false                      //turns on/off echo of commands (default false)",
    "silent true|false                    //turns on/off silent of command output (default false)",
    "who                                  //displays info about the cluster",
    "ns <string>                          //switch the namespace for using the distributed queue/map/set/list "
    "<string> (defaults to \"default\"",
]
QUEUE_HELP = [
    "-- Queue commands",
    "q.offer <string>                     //adds a string object to the queue",
    "q.poll                               //takes an object from the queue",
    "q.offermany <number> [<size>]        //adds indicated number of string objects to the queue ('obj<i>' or "
    "byte[<size>]) ",
    "q.pollmany <number>                  //takes indicated number of objects from the queue",
    "q.iterator [remove]                  //iterates the queue, remove if specified",
    "q.size                               //size of the queue",
    "q.clear                              //clears the queue",
]
MAP_HELP = [
    "-- Map commands",
    "m.put <key> <value>                  //puts an entry to the map",
    "m.remove <key>                       //removes the entry of given key from the map",
    "m.get <key>                          //returns the value of given key from the map",
    "m.putmany <number> [<size>] [<index>]//puts indicated number of entries to the map ('key<i>':byte[<size>], "
    "<index>+(0..<number>)",
    "m.removemany <number> [<index>]      //removes indicated number of entries from the map ('key<i>', "
    "<index>+(0..<number>)",
    "     When using &x with m.putmany and m.removemany, each thread will get a different share of keys unless a "
    "start key <index> is specified",
    "m.keys                               //iterates the keys of the map",
    "m.values                             //iterates the values of the map",
    "m.entries                            //iterates the entries of the map",
    "m.iterator [remove]                  //iterates the keys of the map, remove if specified",
    "m.size                               //size of the map",
    "m.clear                              //clears the map",
    "m.destroy                            //destroys the map",
    "m.lock <key>                         //locks the key",
    "m.tryLock <key>                      //tries to lock the key and returns immediately",
    "m.tryLock <key> <time>               //tries to lock the key within given seconds",
    "m.unlock <key>                       //unlocks the key",
]
HELP = ["Commands:"] + GENERAL_HELP + [""] + QUEUE_HELP + [""] + MAP_HELP + [""]

WHO = ["Members [1]  {", P(r"\tMember\[Address\[127\.0\.0\.1:\d+\]\]"), "}"]
# The text of a library exception; a member's message may run over several lines.
LIBRARY_ERROR = P(r"ExceptionMessage \{[^}]*\} at .*")
BULK_VALUE = "1" * 100

STEPS = [
    ("help", HELP),
    ("Help", ["type 'help' for help"]),
    ("// a comment, whatever follows", []),
    (" // a blank first: not a comment", ["type 'help' for help"]),
    ("", []),
    ("echo 1", ["echo: 1"]),
    ("echo 0", ["echo 0", "echo: 0"]),
    ("ns", []),
    ("ns  x", ["_namespace: "]),
    ("ns default", ["_namespace: default"]),
    ("m.size", ["Size = 0"]),
    ("s.size", ["Size = 0"]),
    ("x.size", ["Size = 0"]),
    ("m.put k1 v1", ["NULL"]),
    ("m.put k1 v2", ["v1"]),
    ("m.get k1", ["v2"]),
    ("m.get nokey", ["NULL"]),
    ("m.putIfAbsent k1 v3", ["v2"]),
    ("m.replace k1 v4", ["v2"]),
    ("m.replace nokey v", ["NULL"]),
    ("m.getMapEntry k1", ["k1 : v4"]),
    ("m.containskey k1", ["Contains : 1"]),
    ("m.containsKey k1", ["Contains : 0"]),
    ("m.contains v4", ["Contains : 1"]),
    ("m.keys", ["k1", "Total 1"]),
    ("m.values", ["v4", "Total 1"]),
    ("m.entries", ["k1 : v4", "Total 1"]),
    ("m.lock k1", ["true"]),
    ("m.tryLock k1", ["1"]),
    ("m.unlock k1", ["true"]),
    ("m.unlock k1", ["true"]),
    ("m.unlock k1", [LIBRARY_ERROR]),
    ("m.remove k1", ["v4"]),
    ("m.putmany 10", []),
    ("m.size", ["Size = 10"]),
    ("m.getmany 3", [BULK_VALUE] * 3),
    ("m.putmany 2 5", []),
    # More than 64 MiB in all is refused before anything is built or sent.
    ("m.putmany 1000 100000", [P(r"usage: m\.putmany <number> \[<size>\] \[<index>\].*64 MiB.*")]),
    ("m.get key11", ["11111"]),
    ("m.removemany 12", [P(r"size = 0, \S+ evt/s")]),
    ("m.iterator", [""]),
    ("q.offer a", ["1"]),
    ("q.offer b 10", ["1"]),
    ("q.peek", ["a"]),
    ("q.size", ["Size = 2"]),
    ("q.contains b", ["Contains : 1"]),
    ("q.iterator", ["1 a", "2 b", ""]),
    ("q.poll", ["a"]),
    ("q.take", ["b"]),
    ("q.poll 0", ["NULL"]),
    ("q.peek", ["NULL"]),
    ("q.offermany 3", [P(r"size = 3, \S+ evt/s")]),
    ("q.pollmany 5", ["1 obj", "2 obj", "3 obj"]),
    ("q.capacity", [P(r"-?\d+")]),
    ("q.offer c", ["1"]),
    ("q.iterator remove", ["1 c", ""]),
    ("q.size", ["Size = 0"]),
    ("m.put a b", ["NULL"]),
    ("m.iterator removeall", ["1 a", ""]),
    ("m.size", ["Size = 1"]),
    ("m.iterator remove", ["1 a", ""]),
    ("m.size", ["Size = 0"]),
    ("mm.clear", ["Cleared all."]),
    ("l.clear", ["Cleared all."]),
    ("mm.size", ["Size = 0"]),
    ("l.contains x", ["Contains : 0"]),
    ("m.destroy", ["Destroyed!"]),
    ("s.destroy", ["Destroyed!"]),
    ("q.destroy", ["Destroyed!"]),
    ("who", WHO),
    ("m.put", [P(r"usage: m\.put .*")]),
    ("q.offer", [P(r"usage: q\.offer .*")]),
    ("bogus", ["type 'help' for help"]),
    # Silent: only who and help print.
    ("silent 1", []),
    ("m.put s1 s2", []),
    ("echo 1", []),
    ("echo 0", []),
    ("who", WHO),
    ("help", HELP),
    ("m.get s1", []),
    ("silent 0", []),
    ("m.get s1", ["s2"]),
    ("shutdown", []),
    ("m.size", [LIBRARY_ERROR]),
    ("q.offer x", [LIBRARY_ERROR]),
    ("quit", []),
    ("m.size", []),
]

CONSOLE_INPUT = "".join(line + "\n" for line, _ in STEPS)


def console_expected():
    return [line for _, expected in STEPS for line in expected]
