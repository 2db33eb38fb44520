"""The Windows installer under Wine, in a throwaway prefix, as an operator's
PC would run it silently, from an earlier version to this one:
  - a setup of an older version number (made here from the same folder with
    makensis) installs per machine into a folder named by /D=; the operator
    saves a log there;
  - this version's setup over it while the installed console runs: silent,
    exit 3, and not one file, key or value of the old install changed;
    interactive (its pages passed with Return on Xvfb), it asks to close the
    console, asks again on Retry while it still runs, and once the console
    has ended Retry upgrades it; its finish page's "Start Kestrova" starts
    the new console;
  - this version's setup again, silent, without /D= and with /ADDTOPATH:
    the operator's folder kept, the log kept, the folder on the system PATH,
    where a new Command Prompt finds kestrova-cli;
  - the installed console reaches its window (Wine's X11 driver on Xvfb, the
    windows platform), the installed kestrova-cli.exe tells its version;
  - the silent uninstall leaves no file but the operator's log, no shortcut,
    no registry key, and the PATH as it was.

Usage: setup_under_wine.py --wine WINE --setup KESTROVA-<v>-SETUP.EXE --version V
                           --nsi KESTROVA.NSI --icon KESTROVA.ICO"""

import argparse
import hashlib
import os
import subprocess
import sys
import time

import wine_rig
from processes import VirtualDisplay, end_process

INSTALL_DIR = r"C:\Program Files\Kestrova Relay Console"   # a space in it, as /D= must take
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
ENV_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
PROGRAM_RUNNING = 3  # setup's documented exit status (packaging/windows/kestrova.nsi)
WINDOW_TITLE = "KESTROVA V2.21"


def unix_path(prefix, windows_path):
    drive, rest = windows_path.split(":", 1)
    return os.path.join(prefix.path, f"drive_{drive.lower()}", *rest.strip("\\").split("\\"))


def registry_has(prefix, key):
    return prefix.run("reg", ["query", key, "/reg:64"]).returncode == 0


def registry_value(prefix, key, name):
    """A value's data as reg query prints it, or None."""
    done = prefix.run("reg", ["query", key, "/v", name, "/reg:64"])
    for line in done.stdout.splitlines():
        fields = line.split(None, 2)
        if len(fields) == 3 and fields[0].lower() == name.lower():
            return fields[2].strip()
        if len(fields) == 2 and fields[0].lower() == name.lower():
            return ""
    return None


def older_setup(args, folder):
    """This version's installer under an older version number: the same
    staged folder and file lists, built again with makensis."""
    package = os.path.dirname(os.path.abspath(args.setup))
    major = int(args.version.split(".")[0])
    older = f"{max(major - 1, 0)}.9.0"
    outfile = os.path.join(folder, f"kestrova-{older}-setup.exe")
    subprocess.run(["makensis", "-V1", "-NOCD", f"-DVERSION={older}",
                    f"-DSTAGE={package}/kestrova-{args.version}-windows-x64", f"-DOUTFILE={outfile}",
                    f"-DFILES={package}/install_files.nsh", f"-DUNFILES={package}/uninstall_files.nsh",
                    "-DSIZE_KB=1", f"-DICON={args.icon}", args.nsi], check=True, timeout=300)
    return older, outfile


def run_setup(prefix, setup, options):
    """A setup under Wine through cmd, /D= last and unquoted as it must be
    (Wine would quote an argument with a space in it)."""
    command = "Z:" + os.path.abspath(setup).replace("/", "\\") + " " + options
    done = prefix.run("cmd", ["/c", command], timeout_s=180)
    prefix.settle()
    return done.returncode


def setup_windows(display, version):
    """Setup's top-level windows on the display: the wizard's title ends in a
    space, its question's does not."""
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                          capture_output=True, text=True).stdout
    return {"wizard": f'"Kestrova {version} Setup "' in tree, "question": f'"Kestrova {version} Setup"' in tree}


def wait_until(condition, timeout_s=60.0):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return False


def press_return(display):
    """Return for the focused window: the default button of a page or question."""
    subprocess.run(["xdotool", "key", "Return"], env=dict(os.environ, DISPLAY=display), timeout=30)


def snapshot(folder):
    """Every file of the folder with its bytes' hash and its time."""
    return {os.path.relpath(os.path.join(d, f), folder):
            (hashlib.sha256(open(os.path.join(d, f), "rb").read()).hexdigest(),
             os.stat(os.path.join(d, f)).st_mtime_ns)
            for d, _, names in os.walk(folder) for f in names}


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
    parser.add_argument("--nsi", required=True)
    parser.add_argument("--icon", required=True)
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

        older, older_exe = older_setup(args, prefix.path)
        status = run_setup(prefix, older_exe, f"/S /D={INSTALL_DIR}")
        check(f"silent install of {older} exits 0", status == 0, f"exit {status}")
        log = os.path.join(installed, "operator log.txt")
        with open(log, "w") as f:
            f.write("saved by the operator\n")
        path_before = registry_value(prefix, ENV_KEY, "Path")

        # Over a running console: nothing may change.
        before = snapshot(installed)
        screen = VirtualDisplay()
        running = subprocess.Popen([args.wine, os.path.join(installed, "kestrova.exe")],
                                   env=dict(prefix.env, DISPLAY=screen.start()),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            check("the older console runs", wait_for_window(screen.display, WINDOW_TITLE, running))
            setup = "Z:" + os.path.abspath(args.setup).replace("/", "\\")
            done = prefix.run("cmd", ["/c", f"{setup} /S"], timeout_s=180)
            check(f"silent setup over the running console exits {PROGRAM_RUNNING}",
                  done.returncode == PROGRAM_RUNNING, f"exit {done.returncode}")
            check("not one file of the running install changed", snapshot(installed) == before)
            check(f"the install is still {older}, with its uninstaller",
                  registry_value(prefix, UNINSTALL_KEY, "DisplayVersion") == older and
                  os.path.isfile(os.path.join(installed, "uninstall.exe")))

            # Interactive: the licence, components and folder pages passed
            # with Return; the question comes before anything is written.
            wizard = subprocess.Popen([args.wine, os.path.abspath(args.setup)],
                                      env=dict(prefix.env, DISPLAY=screen.display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = lambda: setup_windows(screen.display, args.version)
            wait_until(lambda: shown()["wizard"])
            for _ in range(3):
                time.sleep(3)
                press_return(screen.display)
            check("interactive setup asks to close the console", wait_until(lambda: shown()["question"]))
            press_return(screen.display)   # Retry, the console still running
            time.sleep(5)
            check("Retry while it runs asks again, nothing changed",
                  shown()["question"] and wizard.poll() is None and snapshot(installed) == before)
            end_process(running)
            time.sleep(5)
            press_return(screen.display)   # Retry, the console ended
            check("Retry once it has ended upgrades",
                  wait_until(lambda: registry_value(prefix, UNINSTALL_KEY, "DisplayVersion") == args.version, 120),
                  str(registry_value(prefix, UNINSTALL_KEY, "DisplayVersion")))
            time.sleep(5)
            press_return(screen.display)   # Finish, "Start Kestrova" ticked
            check("the finish page ends setup with 0", wait_until(lambda: wizard.poll() is not None, 60) and
                  wizard.returncode == 0, str(wizard.poll()))
            check("\"Start Kestrova\" starts the console", wait_until(lambda: f'"{WINDOW_TITLE}"' in subprocess.run(
                ["xwininfo", "-root", "-tree", "-display", screen.display], capture_output=True, text=True).stdout))
        finally:
            end_process(running)
            # The console "Start Kestrova" started belongs to this prefix alone.
            prefix.end_all()
            screen.stop()

        # Again, silent, in the operator's folder, with the PATH component.
        status = run_setup(prefix, args.setup, "/S /ADDTOPATH")
        check("silent install over it exits 0", status == 0, f"exit {status}")
        check("the operator's folder kept", registry_value(prefix, UNINSTALL_KEY, "InstallLocation") == INSTALL_DIR,
              str(registry_value(prefix, UNINSTALL_KEY, "InstallLocation")))
        check("nothing installed into the default folder",
              not os.path.exists(unix_path(prefix, r"C:\Program Files\Kestrova")))
        check("the operator's log kept", os.path.isfile(log))
        path = registry_value(prefix, ENV_KEY, "Path") or ""
        check("the folder on the system PATH", INSTALL_DIR.lower() in path.lower().split(";"), path)
        found = prefix.run("cmd", ["/c", "kestrova-cli --version"])
        check("a new Command Prompt finds kestrova-cli", found.returncode == 0 and args.version in found.stdout,
              f"exit {found.returncode}, '{found.stdout.strip()}'")

        for name in ["kestrova.exe", "kestrova-cli.exe", "uninstall.exe", "platforms/qwindows.dll",
                     "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]:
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
        check("nothing left in the install folder but the operator's log", left == ["operator log.txt"],
              ", ".join(left) or "no folder")
        check("the system PATH as it was", registry_value(prefix, ENV_KEY, "Path") == path_before,
              str(registry_value(prefix, ENV_KEY, "Path")))
        check("Start-menu entry gone", not os.path.exists(shortcut))
        check("Add/Remove Programs entry gone", not registry_has(prefix, UNINSTALL_KEY))
        check("application key gone", not registry_has(prefix, r"HKLM\Software\Kestrova"))

    return check.exit_status()


if __name__ == "__main__":
    sys.exit(main())
