"""The Windows installer under Wine, in a throwaway prefix, as an operator's
PC would run it silently: installs per machine into a folder named by /D=,
then the installed console reaches its window (Wine's X11 driver on Xvfb,
the windows platform), the installed kestrova-cli.exe tells its version, and
the silent uninstall leaves no file, shortcut or registry key behind.

Usage: setup_under_wine.py --wine WINE --setup KESTROVA-<v>-SETUP.EXE --version V"""

import argparse
import os
import subprocess
import sys
import time

import wine_rig
from processes import VirtualDisplay, end_process

INSTALL_DIR = r"C:\Program Files\Kestrova Relay Console"   # a space in it, as /D= must take
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
WINDOW_TITLE = "KESTROVA V2.21"


def unix_path(prefix, windows_path):
    drive, rest = windows_path.split(":", 1)
    return os.path.join(prefix.path, f"drive_{drive.lower()}", *rest.strip("\\").split("\\"))


def registry_has(prefix, key):
    return prefix.run("reg", ["query", key, "/reg:64"]).returncode == 0


def wait_for_window(display, title, proc, timeout_s=60.0):
    """Whether a top-level window with this title reached the X server."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline and proc.poll() is None:
        tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                              capture_output=True, text=True).stdout
        if f'"{title}"' in tree:
            return True
        time.sleep(0.5)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", default="")
    parser.add_argument("--setup", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    if not args.wine:
        print("skipped: no Wine (install wine64; scripts/deps windows does)")
        return wine_rig.SKIP
    if not os.path.isfile(args.setup):
        print(f"skipped: no {args.setup}; scripts/package-windows makes it")
        return wine_rig.SKIP

    check = wine_rig.Checks()

    with wine_rig.WinePrefix(args.wine) as prefix:
        installed = unix_path(prefix, INSTALL_DIR)
        shortcut = unix_path(prefix, r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Kestrova.lnk")

        # /D= must come last and unquoted; Wine quotes an argument with a
        # space, so the command line goes through cmd as one string.
        setup = "Z:" + os.path.abspath(args.setup).replace("/", "\\")
        done = prefix.run("cmd", ["/c", f"{setup} /S /D={INSTALL_DIR}"], timeout_s=180)
        prefix.settle()
        check("silent install exits 0", done.returncode == 0, f"exit {done.returncode}")
        for name in ["kestrova.exe", "kestrova-cli.exe", "uninstall.exe", "platforms/qwindows.dll"]:
            check(f"installed {name}", os.path.isfile(os.path.join(installed, name)))
        check("Start-menu entry", os.path.isfile(shortcut))
        check("listed in Add/Remove Programs (HKLM, 64-bit view)", registry_has(prefix, UNINSTALL_KEY))

        cli = prefix.run(os.path.join(installed, "kestrova-cli.exe"), ["--version"])
        check("installed kestrova-cli.exe --version", cli.returncode == 0 and args.version in cli.stdout,
              f"exit {cli.returncode}, '{cli.stdout.strip()}'")

        prefix.settle()
        screen = VirtualDisplay()
        display = screen.start()
        console = subprocess.Popen([args.wine, os.path.join(installed, "kestrova.exe")],
                                   env=dict(prefix.env, DISPLAY=display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            check("installed console reaches its window", wait_for_window(display, WINDOW_TITLE, console),
                  "no window titled " + WINDOW_TITLE)
        finally:
            end_process(console)
            prefix.settle(60)
            screen.stop()

        # The uninstaller copies itself away and returns at once; the prefix's
        # wineserver ends when it has finished.
        done = prefix.run(os.path.join(installed, "uninstall.exe"), ["/S"], timeout_s=120)
        prefix.settle()
        check("silent uninstall exits 0", done.returncode == 0, f"exit {done.returncode}")
        left = [os.path.relpath(os.path.join(d, f), installed)
                for d, _, names in os.walk(installed) for f in names] if os.path.exists(installed) else []
        check("nothing left in the install folder", not os.path.exists(installed), ", ".join(left) or "empty folder")
        check("Start-menu entry gone", not os.path.exists(shortcut))
        check("Add/Remove Programs entry gone", not registry_has(prefix, UNINSTALL_KEY))
        check("application key gone", not registry_has(prefix, r"HKLM\Software\Kestrova"))

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
