#!/usr/bin/python3
"""Runs a command with an AT-SPI client listening as a screen reader does:
Qt's bridge sends events only for those someone listens to, and a screen
reader listens to focus, selection, state and children changes and reads the
object each event comes from. Without such a client, accessibility is on but
little of it runs.

    screen_reader_stand_in.py -- COMMAND [ARGS...]

Run inside a session bus (dbus-run-session). Exits with the command's status;
the command's output passes through. Needs Debian's python3-pyatspi."""

import subprocess
import sys

import pyatspi
from gi.repository import GLib

EVENTS = ("focus:", "object:state-changed", "object:selection-changed", "object:children-changed",
          "object:active-descendant-changed", "object:property-change:accessible-name")


def read_source(event):
    # What a screen reader does first with any event: ask what it is about.
    try:
        source = event.source
        if source is not None:
            source.name, source.getRole()
    except Exception:  # the object may be gone by the time it is asked
        pass


def main():
    if sys.argv[1:2] != ["--"] or len(sys.argv) < 3:
        sys.exit(__doc__)
    pyatspi.Registry.registerEventListener(read_source, *EVENTS)
    command = subprocess.Popen(sys.argv[2:])

    def ended():
        if command.poll() is None:
            return True
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(200, ended)
    pyatspi.Registry.start()
    return command.wait()


if __name__ == "__main__":
    sys.exit(main())
