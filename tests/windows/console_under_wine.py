"""The shipped kestrova.exe under Wine, driven from outside as an operator
would: on Xvfb with Wine's X11 driver (the windows platform plugin), xdotool
clicking the controls at their places in the window's definition and typing
into its boxes, against the Linux board-sim:
  - loopback TCP: "Connect TCP", "Read State" (the inputs board-sim was given
    show ticked), a relay switched on from the "Operation Relay" page;
  - a COM port mapped onto board-sim's pseudo-terminal: "Open com",
    "Read State".
board-sim's own log tells what reached the board; the window's pictures tell
what the console made of the replies. With --screenshot, a picture of the
window after the TCP Read State is saved there (docs/windows-read-state.png).

The whole test runs in a network namespace of its own with only a loopback
interface (unshare -n, as root), so whatever the window's address box holds,
nothing leaves the machine. Without root it is skipped.

Usage: console_under_wine.py --wine WINE --console KESTROVA.EXE --board-sim BOARD-SIM
                             [--screenshot FILE.png]
       (without --wine: a Linux build of the console, to compare)"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import wine_rig
from processes import VirtualDisplay, end_process

TITLE = "KESTROVA V2.21"
COM_INDEX = 5            # COM5: the sixth entry of the "COM" list (COM1 first)

# Where the operator clicks, in window coordinates: each control's rectangle
# in the window's definition (ui/window_definition.cpp, ui/window_pages.cpp),
# its middle; page contents lie at the page control's client origin.
PAGE_ORIGIN = (233, 36)  # PageControl1 at (232, 8), its frame and tab row


def page(x, y):
    return PAGE_ORIGIN[0] + x, PAGE_ORIGIN[1] + y


AT = {
    "Connect TCP": (8 + 4 + 50, 8 + 24 + 12),         # GroupBox4 (8, 8), BitBtn3 (4, 24, 101, 25)
    "Target Port": (16 + 40, 96 + 14),                # Edit1 (16, 96, 81, 28)
    "Target IP": (10 + 48, 152 + 12),                 # Edit2 (10, 152, 97, 24)
    "Open com": (136 + 40, 32 + 12),                  # BitBtn2 (136, 32, 81, 25)
    "COM list": (136 + 36, 67 + 10),                  # ComboBox2 (136, 67, 73, 21)
    "tab Operation Relay": (350, 23),
    "tab State": (456, 23),
    "Start": page(48 + 72 + 44, 16 + 112 + 16),       # GroupBox3 (48, 16), Button5 (72, 112, 89, 33)
    "Read State": page(48 + 52, 40 + 12),             # Button7 (48, 40, 105, 25)
}
# The check boxes of "INPUT STATE", their tick squares: CheckBox1..4 at
# (8, 24), (80, 24), (144, 24), (208, 24) in GroupBox5 (48, 72).
INPUT_TICKS = [page(48 + x + 7, 72 + 24 + 8) for x in (8, 80, 144, 208)]


class Screen:
    """Xvfb, the console's window on it and xdotool at its controls."""

    def __init__(self):
        self.display = VirtualDisplay()
        self.env = dict(os.environ, DISPLAY=self.display.start())
        self.window = None

    def xdotool(self, *args, timeout_s=30):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout_s).stdout.strip()

    def find_window(self, title, timeout_s=90):
        found = self.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$", timeout_s=timeout_s)
        self.window = found.splitlines()[0] if found else None
        return self.window

    def click(self, name):
        x, y = AT[name]
        self.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")
        time.sleep(0.3)

    def replace_text(self, name, text):
        """Clicks into a box, selects what it holds and types text over it."""
        self.click(name)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "30", text)

    def picture(self, path):
        """The window's area of the screen as a PNG."""
        geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
        g = dict(line.split("=", 1) for line in geometry.splitlines())
        subprocess.run(["scrot", "-o", "-a", f"{g['X']},{g['Y']},{g['WIDTH']},{g['HEIGHT']}", path],
                       env=self.env, check=True, timeout=30)

    def stop(self):
        self.display.stop()


def load_png(path):
    """An 8-bit RGB(A) PNG as rows of (r, g, b) tuples, read with the
    standard library (scrot writes them so)."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[colour]
            if depth != 8:
                raise ValueError(f"{path}: {depth}-bit PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return rows


def changed(before, after, point, reach=4):
    """Whether any pixel within reach of point differs between two pictures."""
    x0, y0 = point
    return any(before[y][x] != after[y][x]
               for y in range(y0 - reach, y0 + reach + 1) for x in range(x0 - reach, x0 + reach + 1))


def in_loopback_namespace():
    """Runs this script again in a network namespace that has only a
    loopback interface; returns False when that cannot be made."""
    if os.environ.get("KESTROVA_LOOPBACK_ONLY") == "1":
        return True
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return False
    env = dict(os.environ, KESTROVA_LOOPBACK_ONLY="1")
    done = subprocess.run(["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                           sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", default="")
    parser.add_argument("--console", required=True)
    parser.add_argument("--board-sim", default="")
    parser.add_argument("--screenshot", default="")
    args = parser.parse_args()
    if args.console.endswith(".exe"):
        wine_rig.skip_unless_ready(args.wine, args.board_sim)
    if not os.path.isfile(args.console):
        print(f"skipped: no {args.console}; scripts/package-windows stages it")
        return wine_rig.SKIP
    for tool in ("xdotool", "scrot", "Xvfb"):
        if not shutil.which(tool):
            print(f"skipped: no {tool} (scripts/deps windows-console)")
            return wine_rig.SKIP
    if not in_loopback_namespace():
        print("skipped: needs root for a network namespace with only loopback in it")
        return wine_rig.SKIP

    check = wine_rig.Checks()

    pictures = tempfile.mkdtemp(prefix="kestrova-pictures-")
    prefix = wine_rig.WinePrefix(args.wine) if args.wine else None
    board = screen = console = None
    try:
        if prefix:
            prefix.__enter__()
            prefix.run("reg", ["import", os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_fonts.reg")])
            prefix.settle()
        board = wine_rig.BoardSim(args.board_sim, "--inputs", "1001")
        if prefix:
            prefix.map_com(f"COM{COM_INDEX + 1}", board.pty)
        screen = Screen()
        command = [args.wine, args.console] if prefix else [args.console]
        env = dict(prefix.env if prefix else os.environ, DISPLAY=screen.env["DISPLAY"])
        console = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not check("the window opens", bool(screen.find_window(TITLE))):
            return check.exit_status()
        time.sleep(2)  # the first paint

        def read_state(link, picture, ticks_changed):
            """Read State over link; ticks_changed: which of IN0..IN3 the
            reply must tick or untick."""
            screen.click("tab State")
            before = os.path.join(pictures, f"{link}-before.png")
            screen.picture(before)
            screen.click("Read State")
            check(f"{link}: Read State reaches the board",
                  board.wait_line(lambda l: f" {link} request 68 01 a7" in l.lower()) is not None)
            time.sleep(1.5)
            screen.picture(picture)
            old, new = load_png(before), load_png(picture)
            ticks = [changed(old, new, point) for point in INPUT_TICKS]
            check(f"{link}: the reply changes the ticks of exactly {ticks_changed}",
                  ticks == [f"IN{n}" in ticks_changed for n in range(4)], str(ticks))

        # Over loopback TCP.
        screen.replace_text("Target IP", "127.0.0.1")
        screen.replace_text("Target Port", str(board.port))
        screen.click("Connect TCP")
        check("tcp: Connect TCP connects", board.wait_line(lambda l: " tcp#1 open" in l) is not None)
        tcp_picture = os.path.join(pictures, "tcp.png")
        read_state("tcp#1", tcp_picture, ["IN0", "IN3"])
        if args.screenshot:
            shutil.copyfile(tcp_picture, args.screenshot)
        screen.click("tab Operation Relay")
        screen.click("Start")   # OUT0 ticked and "On Relay" chosen as the window starts
        check("tcp: Start switches RLY0 on",
              board.wait_line(lambda l: " tcp#1 request 68 01 a2 01" in l.lower()) is not None)
        screen.click("Connect TCP")   # now "close TCP"
        check("tcp: close TCP closes", board.wait_line(lambda l: " tcp#1 " in l and "close" in l) is not None)

        if prefix:
            # Over COM6, board-sim's pseudo-terminal: the list is a drop-down;
            # Home then Down steps to the entry.
            board.type("inputs 0110")
            screen.click("COM list")
            screen.xdotool("key", "Home")
            for _ in range(COM_INDEX):
                screen.xdotool("key", "Down")
            screen.xdotool("key", "Return")
            screen.click("Open com")
            screen.click("tab State")
            read_state("pty", os.path.join(pictures, "com.png"), ["IN0", "IN1", "IN2", "IN3"])
    finally:
        end_process(console)
        if screen:
            screen.stop()
        if board:
            board.end()
        if prefix:
            prefix.__exit__(None, None, None)
        shutil.rmtree(pictures, ignore_errors=True)

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
