#!/usr/bin/python3
"""Reads a running program's accessibility tree over AT-SPI, as a screen reader does.

Usage: accessibility_tree.py PID SECONDS

Waits up to SECONDS for the application with process id PID to be on the accessibility registry,
then prints one JSON object per line for each object below it, depth first:
  {"role": "push button", "name": "Receive", "description": "", "showing": true,
   "window": "Trivane Desktop"}
"window" is the name of the top-level window the object is in. Exit status 0 when the
application was read, 2 when it did not appear in time. A tree read while the program changes
it may come out partly; the caller reads again until it holds what it waits for.
"""
import json
import sys
import time

import pyatspi


def application(pid, seconds):
    deadline = time.monotonic() + seconds
    while True:
        try:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == pid:
                    return app
        except Exception:  # the registry is still starting, or an application just left
            pass
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def walk(node, window, depth=0):
    if node is None or depth > 80:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        description = node.description or ""
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        count = node.childCount
    except Exception:  # gone while being read
        return
    if depth == 1:
        window = name
    if depth > 0:
        yield {"role": role, "name": name, "description": description, "showing": showing, "window": window}
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, window, depth + 1)


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    app = application(pid, seconds)
    if app is None:
        print("the application %d did not appear on the accessibility registry" % pid, file=sys.stderr)
        return 2
    for node in walk(app, ""):
        print(json.dumps(node))
    return 0


if __name__ == "__main__":
    sys.exit(main())
