#!/usr/bin/python3
"""Reads the running program's accessibility tree over AT-SPI, as a screen reader does, and checks
that every shown button and tab has a name and the icon-only ones carry theirs.
Usage: accessibility_tree.py PROGRAM_NAME"""
import sys
import time

import pyatspi

REQUIRED = {
    (pyatspi.ROLE_PUSH_BUTTON, "Receive"),
    (pyatspi.ROLE_PUSH_BUTTON, "Settings"),
    (pyatspi.ROLE_PUSH_BUTTON, "Send"),
    (pyatspi.ROLE_PUSH_BUTTON, "Add files"),
    (pyatspi.ROLE_PAGE_TAB, "Send/Receive"),
    (pyatspi.ROLE_PAGE_TAB, "History"),
}
NAMED_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_CHECK_BOX}


def find_application(name, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and name.lower() in (app.name or "").lower():
                return app
        time.sleep(0.5)
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def main():
    app = find_application(sys.argv[1], 60)
    if app is None:
        print("FAIL: the program did not appear on the accessibility bus")
        return 1
    deadline = time.time() + 30
    while True:
        shown, unnamed = set(), []
        for node in walk(app):
            try:
                role = node.getRole()
                showing = node.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:
                continue
            if role in NAMED_ROLES and showing:
                shown.add((role, node.name))
                if not node.name:
                    unnamed.append(node.getRoleName())
        missing = REQUIRED - shown
        if not missing or time.time() > deadline:
            break
        time.sleep(1)
    for role, name in sorted(shown, key=lambda x: (str(x[0]), x[1])):
        print("shown:", role, repr(name))
    if missing:
        print("FAIL: not found:", sorted((str(r), n) for r, n in missing))
    if unnamed:
        print("FAIL: shown without a name:", unnamed)
    return 1 if missing or unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
