"""packaging/windows/deploy.py and its notices, on stand-in files: the
"programs" and "DLLs" are text files listing their imports, read by a
stand-in objdump, so no Windows build is needed. A folder whose every DLL
has a notice is staged with LICENSE.txt and THIRD-PARTY-NOTICES.txt naming
each DLL and its source; a DLL without one is refused and not staged.

Usage: check_deploy_notices.py SOURCE_ROOT"""

import os
import subprocess
import sys
import tempfile

SKIP = 77
QT = ["Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll"]
RUNTIME = ["libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"]


def write(path, imports):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("".join(f"\tDLL Name: {name}\n" for name in imports))


def stage(root, top, extra_import):
    qt, runtime, out = (os.path.join(top, d) for d in ("qt", "runtime", "out"))
    for name in QT:
        write(os.path.join(qt, "bin", name), ["KERNEL32.dll", "libstdc++-6.dll"])
    write(os.path.join(qt, "bin", "evil.dll"), ["KERNEL32.dll"])
    for plugin in ("platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"):
        write(os.path.join(qt, "plugins", plugin), ["Qt6Gui.dll"])
    with open(os.path.join(qt, ".kestrova-complete"), "w") as f:
        f.write("qt6-base 6.4.2+dfsg-10\n")
    for name in RUNTIME:
        write(os.path.join(runtime, name), ["KERNEL32.dll"])
    programs = [os.path.join(top, "kestrova.exe"), os.path.join(top, "kestrova-cli.exe")]
    write(programs[0], QT + RUNTIME + extra_import)
    write(programs[1], RUNTIME)
    objdump = os.path.join(top, "objdump")
    with open(objdump, "w") as f:
        f.write('#!/bin/sh\ncat "$2"\n')
    os.chmod(objdump, 0o755)
    done = subprocess.run([sys.executable, os.path.join(root, "packaging/windows/deploy.py"), "--out", out,
                           "--qt", qt, "--runtime", runtime, "--license", os.path.join(root, "LICENSE"),
                           "--objdump", objdump, "--strip", "true", *programs],
                          capture_output=True, text=True, timeout=60)
    return done, out


def main():
    root = sys.argv[1]
    sys.path.insert(0, os.path.join(root, "packaging/windows"))
    import notices
    if notices.missing_texts():
        print("skipped: licence texts missing here (scripts/deps windows-console installs them): "
              + ", ".join(notices.missing_texts()))
        return SKIP
    failures = []

    def check(what, ok, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {what}{': ' + detail if detail and not ok else ''}")
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as top:
        done, out = stage(root, top, [])
        check("every DLL with a notice: staged", done.returncode == 0, done.stderr)
        text = open(os.path.join(out, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8").read() if done.returncode == 0 else ""
        for name in QT + RUNTIME + ["platforms\\qwindows.dll", "styles\\qwindowsvistastyle.dll"]:
            check(f"the notices name {name}", name in text)
        for words in ("qt6-base version 6.4.2+dfsg-10", "scripts/windows-qt", "GCC RUNTIME LIBRARY EXCEPTION",
                      "GNU LESSER GENERAL PUBLIC LICENSE", "winpthreads"):
            check(f"the notices hold \"{words}\"", words in text)
        check("LICENSE.txt is the project's licence",
              os.path.isfile(os.path.join(out, "LICENSE.txt")) and
              b"MIT License\r\n" in open(os.path.join(out, "LICENSE.txt"), "rb").read())

    with tempfile.TemporaryDirectory() as top:
        done, out = stage(root, top, ["evil.dll"])
        check("a DLL without a notice is refused", done.returncode != 0 and "evil.dll: no notice" in done.stderr,
              done.stderr)
        check("... and not staged", not os.path.exists(os.path.join(out, "evil.dll")))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
