#!/usr/bin/python3
"""Runs the console against the simulated board on one link, as separate
programs on a virtual display, driven through the accessibility bus.

    run_e2e.py tcp|serial --console PATH --board-sim PATH

Outside: a private X display (Xvfb) and a private session bus
(dbus-run-session) around this same script, which then runs inside with
--inside. Exit status 0 passed, 1 failed, 77 skipped (the serial link when its
device path is taken or /dev cannot be written)."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading

# The serial link: the console maps "COM14" to /dev/ttyACM4, where board-sim
# links its pseudo-terminal. A port name that USB adapters rarely take, so a
# real device or someone trying the simulator on COM5 is not disturbed.
SERIAL_PORT_NAME = "COM14"
SERIAL_DEVICE = "/dev/ttyACM4"

SKIPPED = 77
RUN_LIMIT_S = 150  # inside the test's own limit, so this script still cleans up


def parse(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("link", choices=("tcp", "serial"))
    parser.add_argument("--console", required=True)
    parser.add_argument("--board-sim", required=True)
    parser.add_argument("--inside", action="store_true")
    return parser.parse_args(argv)


def why_skip(link):
    if link != "serial":
        return None
    if os.path.lexists(SERIAL_DEVICE):
        return f"{SERIAL_DEVICE} exists already"
    if not os.access(os.path.dirname(SERIAL_DEVICE), os.W_OK):
        return f"no right to make {SERIAL_DEVICE}"
    return None


def pass_on(stream, to):
    for line in stream:
        # The bus and its accessibility registry chat about themselves.
        if not line.startswith(("dbus-daemon[", "SpiRegistry daemon is running")):
            to.write(line)
            to.flush()


def outside(args):
    reason = why_skip(args.link)
    if reason:
        print(f"skipped: {reason}")
        return SKIPPED

    from processes import VirtualDisplay

    display = VirtualDisplay()
    bus = None
    with tempfile.TemporaryDirectory(prefix="kestrova-e2e-run-") as runtime_dir:
        os.chmod(runtime_dir, 0o700)
        try:
            env = dict(os.environ, DISPLAY=display.start(), XDG_RUNTIME_DIR=runtime_dir,
                       PYTHONUNBUFFERED="1")
            # Its own process group: should the run hang, the bus, the helpers it
            # started and this script's children end with it.
            bus = subprocess.Popen(
                ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inside"]
                + sys.argv[1:], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                start_new_session=True)
            relays = [threading.Thread(target=pass_on, args=pipe, daemon=True)
                      for pipe in ((bus.stdout, sys.stdout), (bus.stderr, sys.stderr))]
            for relay in relays:
                relay.start()
            status = bus.wait(RUN_LIMIT_S)
            for relay in relays:
                relay.join(5.0)
            return status
        except subprocess.TimeoutExpired:
            print(f"the run took longer than {RUN_LIMIT_S} s")
            return 1
        finally:
            if bus is not None and bus.poll() is None:
                os.killpg(bus.pid, signal.SIGTERM)
                bus.wait()
            display.stop()


def inside(args):
    import unittest

    import link_scenarios

    settings = link_scenarios.Settings
    settings.console = os.path.abspath(args.console)
    settings.board_sim = os.path.abspath(args.board_sim)
    settings.serial_device = SERIAL_DEVICE
    settings.serial_port_name = SERIAL_PORT_NAME
    case = {"tcp": link_scenarios.TcpLinkTest, "serial": link_scenarios.SerialLinkTest}[args.link]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


def main():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    args = parse(sys.argv[1:])
    return inside(args) if args.inside else outside(args)


if __name__ == "__main__":
    sys.exit(main())
