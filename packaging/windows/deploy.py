"""Stages the portable Windows folder: the programs, the DLLs they import
(found by walking import tables with objdump -p) and the plugins Qt loads at
run time, which no import table names. The folder must come out exactly as
ALLOWED lists: a file missing or one more than that fails, as does an import
that is neither in the folder nor a Windows system DLL.

Beside them go LICENSE.txt (the project's licence) and
THIRD-PARTY-NOTICES.txt (notices.py): a DLL that no component there names,
or whose licence texts this machine lacks, is refused, not staged.

Usage: deploy.py --out DIR --qt QT_PREFIX --runtime DIR [--runtime DIR ...]
                 --license LICENSE --objdump OBJDUMP --strip STRIP PROGRAM.exe [...]
Writes DIR and prints its files."""

import argparse
import os
import re
import shutil
import subprocess
import sys

import notices

# Loaded by Qt at run time: the windows platform and the native style.
PLUGINS = ["platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]

# What the folder holds, no more, no less.
ALLOWED = {
    "kestrova.exe", "kestrova-cli.exe",
    "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
    "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
    *PLUGINS,
    "LICENSE.txt", "THIRD-PARTY-NOTICES.txt",
}

# Part of every Windows 10 and later: never shipped.
SYSTEM = {name.lower() for name in """
    advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
    d3d12.dll d3d9.dll dnsapi.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll
    kernel32.dll mpr.dll msvcrt.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll secur32.dll
    setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll
    version.dll winhttp.dll winmm.dll winspool.drv ws2_32.dll wtsapi32.dll
""".split()}


def is_system(name):
    return name.lower() in SYSTEM or name.lower().startswith("api-ms-win-")


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", out, re.M)


def folder_files(folder):
    """The folder's files, as relative paths with forward slashes."""
    return sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                  for d, _, names in os.walk(folder) for f in names)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--qt", required=True)
    parser.add_argument("--runtime", action="append", default=[])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--strip", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    search = [os.path.join(args.qt, "bin"), *args.runtime]
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)

    errors = [f"licence text missing on this machine: {path}" for path in notices.missing_texts()]

    def place(source, relative):
        target = os.path.join(args.out, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        subprocess.run([args.strip, "--strip-unneeded", target], check=True)
        return target

    pending = [place(p, os.path.basename(p)) for p in args.programs]
    for plugin in PLUGINS:
        if notices.component_of(plugin):
            pending.append(place(os.path.join(args.qt, "plugins", plugin), plugin))
        else:
            errors.append(f"{plugin}: no notice in notices.py; not staged")
    placed = {os.path.basename(p).lower() for p in pending}
    while pending:
        binary = pending.pop()
        for name in imports(args.objdump, binary):
            if name.lower() in placed or is_system(name):
                continue
            found = next((os.path.join(d, name) for d in search if os.path.isfile(os.path.join(d, name))), None)
            if not found:
                errors.append(f"{os.path.relpath(binary, args.out)} imports {name}: not found, not a system DLL")
                continue
            placed.add(name.lower())
            if not notices.component_of(name):
                errors.append(f"{os.path.relpath(binary, args.out)} imports {name}: no notice in notices.py; "
                              "not staged")
                continue
            pending.append(place(found, name))

    if not errors:
        with open(args.license, encoding="utf-8") as f:
            texts = {"LICENSE.txt": f.read(),
                     "THIRD-PARTY-NOTICES.txt": notices.third_party_notices(args.qt, folder_files(args.out))}
        for name, text in texts.items():
            with open(os.path.join(args.out, name), "wb") as f:
                f.write(notices.windows_text(text))

    files = folder_files(args.out)
    errors += [f"missing: {f}" for f in sorted(ALLOWED - set(files))]
    errors += [f"not on the allow-list: {f}" for f in files if f not in ALLOWED]
    if errors:
        sys.exit("deploy.py: " + "\n  ".join(["the folder is not what it should be:", *errors]))
    print("\n".join(files))


if __name__ == "__main__":
    main()
