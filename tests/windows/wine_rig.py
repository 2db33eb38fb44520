"""What the Wine tests share on the Linux side: a throwaway Wine prefix,
board-sim (the Linux build) on loopback TCP and a pseudo-terminal, COM ports
mapped onto its pseudo-terminal, and Windows programs run under Wine.

Where Wine departs from Windows is listed in one place,
testing/wine_departures.h.

Every process started here is ended by its own PID, never by name."""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# Ending a child by its PID: the end-to-end tests' helper.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from processes import end_process  # noqa: E402

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def arguments(program_option):
    """The command line every Wine test takes: --wine, --board-sim and the
    Windows program under test after program_option ("--cli"), as .program.
    Ends the test as skipped when Wine or the host board-sim is missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", default="")
    parser.add_argument(program_option, required=True, dest="program")
    parser.add_argument("--board-sim", default="")
    args = parser.parse_args()
    skip_unless_ready(args.wine, args.board_sim)
    return args


def skip_unless_ready(wine, board_sim):
    """Ends the test as skipped without Wine, or when the windows build was
    configured without the host board-sim (scripts/test-windows passes it)."""
    if not wine:
        print("skipped: no Wine (install wine64; scripts/test-windows does)")
        sys.exit(SKIP)
    if not board_sim:
        print("skipped: no host board-sim; configure the windows build with "
              "-DKESTROVA_HOST_BOARD_SIM=<build>/bin/board-sim (scripts/test-windows does)")
        sys.exit(SKIP)
    if not os.access(board_sim, os.X_OK):
        print(f"skipped: the host board-sim {board_sim} is not there; build the default preset first")
        sys.exit(SKIP)


class Checks:
    """The named checks of one test, each printed as it is made; the test
    fails when any of them did (exit_status)."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, ok, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {what}{': ' + detail if detail and not ok else ''}", flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def exit_status(self):
        if self.failures:
            print("failed: " + "; ".join(self.failures))
            return 1
        return 0


class WinePrefix:
    """A new Wine prefix in a temporary directory, removed at the end; never
    ~/.wine. The first start of Wine in it (wineboot) takes 20-40 s."""

    def __init__(self, wine):
        self.wine = wine
        self.path = tempfile.mkdtemp(prefix="kestrova-wine-")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)  # console programs only: no window driver

    def __enter__(self):
        started = time.monotonic()
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        print(f"wine prefix {self.path} made in {time.monotonic() - started:.1f} s", flush=True)
        return self

    def __exit__(self, *exc):
        # The prefix's own wineserver (found by WINEPREFIX) goes once its last
        # program has; only one left hanging makes it end them, then the files go.
        server = wineserver_of(self.wine)
        try:
            subprocess.run([server, "-w"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            subprocess.run([server, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        shutil.rmtree(self.path, ignore_errors=True)

    def settle(self, timeout_s=120):
        """Waits until the prefix's wineserver has ended. Programs started
        before it ran without a display, and Wine's desktop process keeps the
        driver it began with: a window program started while that server
        still runs would draw nowhere."""
        subprocess.run([wineserver_of(self.wine), "-w"], env=self.env, timeout=timeout_s,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end_all(self, timeout_s=60):
        """Ends every program of this prefix (its own wineserver, found by
        WINEPREFIX), for one a test did not start itself: what "Start
        Kestrova" starts through Explorer."""
        subprocess.run([wineserver_of(self.wine), "-k"], env=self.env, timeout=timeout_s,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.settle(timeout_s)

    def map_com(self, com_name, device):
        """COM<n> of this prefix opens device (what Windows' \\\\.\\COM<n> is)."""
        link = os.path.join(self.path, "dosdevices", com_name.lower())
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(device, link)

    def run(self, program, args, timeout_s=60, **kwargs):
        """program under Wine, its output captured as text."""
        return subprocess.run([self.wine, program, *args], env=self.env, text=True,
                              capture_output=True, timeout=timeout_s, **kwargs)

    def start(self, program, args):
        """program under Wine with pipes on its standard streams."""
        return subprocess.Popen([self.wine, program, *args], env=self.env, text=True, bufsize=1,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def wineserver_of(wine):
    found = shutil.which("wineserver", path=os.path.dirname(os.path.realpath(wine)) + os.pathsep +
                         os.environ.get("PATH", ""))
    return found or "wineserver"


class BoardSim:
    """The Linux board-sim on an ephemeral loopback port and a pseudo-terminal,
    with commands typed on its standard input. A thread reads its output all
    along, so it never blocks on a full pipe."""

    def __init__(self, path, *args):
        self.proc = subprocess.Popen([path, "--port", "0", "--pty", *args], text=True, bufsize=1,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.port = None
        self.pty = None
        for line in self._lines_until(lambda l: l == "ready"):
            if line.startswith("listening "):
                self.port = int(line.rsplit(":", 1)[1])
            elif line.startswith("pty "):
                self.pty = line.split(" ", 1)[1]

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _lines_until(self, is_last, timeout_s=10.0):
        deadline = time.monotonic() + timeout_s
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError("board-sim did not answer in time") from None
            if line is None:
                raise RuntimeError("board-sim ended early")
            yield line
            if is_last(line):
                return

    def type(self, command):
        """A command on board-sim's standard input, waited for until it is taken."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        for line in self._lines_until(lambda l: " ok " in l or " error " in l):
            if " error " in line:
                raise RuntimeError(f"board-sim refused '{command}': {line}")

    def wait_line(self, match, timeout_s=10.0):
        """The next line for which match(line) holds; the lines before it are
        passed over. None when none comes in time."""
        try:
            for line in self._lines_until(match, timeout_s):
                if match(line):
                    return line
        except RuntimeError:
            return None
        return None

    def end(self):
        return end_process(self.proc)
