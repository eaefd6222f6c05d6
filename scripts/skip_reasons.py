#!/usr/bin/env python3
"""Prints why the tests of a ctest JUnit report that skipped themselves were skipped (GTEST_SKIP's message),
one line per reason with the number of tests and their names.

  skip_reasons.py <stage name> <junit.xml>
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    # GoogleTest prints "<file>:<line>: Skipped" and the message on the next line; log lines of the test's
    # tear-down may follow before its "[  SKIPPED ]" line.
    match = re.search(r": Skipped\n([^\n]*)", output or "")
    text = match.group(1).strip() if match else ""
    return text or "no reason given"


def main():
    stage, path = sys.argv[1], sys.argv[2]
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print("   [%s] no test report to read skip reasons from: %s" % (stage, error))
        return 0
    reasons = {}
    for case in root.iter("testcase"):
        if case.find("skipped") is None:
            continue
        name = case.get("name", "?").split("  # ")[0]
        reasons.setdefault(reason(case.findtext("system-out")), []).append(name)
    for text, names in sorted(reasons.items()):
        shown = ", ".join(names[:3]) + (", ..." if len(names) > 3 else "")
        print("   [%s] skipped by design (%d): %s  [%s]" % (stage, len(names), text, shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
