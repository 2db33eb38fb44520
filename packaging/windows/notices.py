"""What the portable Windows folder owes its users beside the programs:
LICENSE.txt (the project's own MIT licence) and THIRD-PARTY-NOTICES.txt,
which names every component shipped with it, the files it is in, its licence
texts in full and where its exact source is.

The texts come from this machine: the Debian packages the files were built
from or with (their /usr/share/doc/<package>/copyright) and Debian's common
licence texts. A DLL that no component below names has no notice, and
deploy.py refuses to stage it."""

import os
import subprocess

LICENSES = "/usr/share/common-licenses"


def debian_version(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${source:Package} ${source:Version}", package],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


def qt_source(qt_prefix):
    """The qt6-base source the prefix was built from (scripts/windows-qt writes it)."""
    with open(os.path.join(qt_prefix, ".kestrova-complete")) as f:
        return f.read().strip()


# Each component: its title, the shipped files (as deploy.py places them),
# the licence texts, and a function of the Qt prefix telling where its source is.
COMPONENTS = [
    {
        "title": "Qt 6.4.2: Qt Core, Qt Gui, Qt Widgets, the windows platform plugin and the "
                 "Windows Vista style plugin, with the third-party code built into them (among them zlib, PCRE2, "
                 "HarfBuzz, FreeType, libpng, double-conversion and TinyCBOR; Debian's copyright file below "
                 "lists every file of the source with its licence)",
        "files": ["Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
                  "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"],
        "licence": "GNU Lesser General Public License version 3 (Qt's own code; the third-party code under the "
                   "licences its section below names). You may replace these DLLs with your own build of the "
                   "same Qt version: see docs/windows.md, \"Replacing the Qt DLLs\".",
        "texts": [("GNU LGPL version 3", f"{LICENSES}/LGPL-3"),
                  ("GNU GPL version 3 (which the LGPL version 3 supplements)", f"{LICENSES}/GPL-3"),
                  ("Debian's copyright file of qt6-base (every file of the source and its licence)",
                   "/usr/share/doc/libqt6core6/copyright")],
        "source": lambda qt: (
            f"Debian's source package {qt.replace(' ', ' version ')} (apt-get source qt6-base=6.4.2+dfsg-10, "
            "or https://snapshot.debian.org/package/qt6-base/6.4.2+dfsg-10/), Debian's patches applied, "
            "configured and built by scripts/windows-qt of Kestrova's source, which rebuilds these DLLs "
            "from it."),
    },
    {
        "title": "The GCC runtime: libstdc++ and libgcc (GCC 12, MinGW-w64, POSIX threads)",
        "files": ["libstdc++-6.dll", "libgcc_s_seh-1.dll"],
        "licence": "GNU General Public License version 3 with the GCC Runtime Library Exception 3.1 "
                   "(its text is in Debian's copyright file below)",
        "texts": [("GNU GPL version 3", f"{LICENSES}/GPL-3"),
                  ("Debian's copyright file of gcc-mingw-w64 (the GCC Runtime Library Exception among it)",
                   "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")],
        "source": lambda qt: (
            f"Debian's source package {debian_version('gcc-mingw-w64-x86-64-posix-runtime')} "
            "(binary package gcc-mingw-w64-x86-64-posix-runtime), with the GCC source it builds from "
            "(Debian's gcc-12-source)."),
    },
    {
        "title": "winpthreads, the MinGW-w64 POSIX threads library",
        "files": ["libwinpthread-1.dll"],
        "licence": "MIT-style licence (the section \"mingw-w64-libraries/winpthreads\" of Debian's copyright "
                   "file below)",
        "texts": [("Debian's copyright file of mingw-w64", "/usr/share/doc/mingw-w64-x86-64-dev/copyright")],
        "source": lambda qt: (
            f"Debian's source package {debian_version('mingw-w64-x86-64-dev')} "
            "(binary package mingw-w64-x86-64-dev)."),
    },
]


def component_of(relative):
    """The component that ships this file, or None."""
    return next((c for c in COMPONENTS if relative in c["files"]), None)


def missing_texts():
    """Licence texts a component names that this machine does not have."""
    return [path for c in COMPONENTS for _, path in c["texts"] if not os.path.isfile(path)]


def third_party_notices(qt_prefix, shipped):
    """THIRD-PARTY-NOTICES.txt for the shipped files (relative paths)."""
    rule = "=" * 78
    parts = ["Kestrova for Windows: third-party components",
             "",
             "kestrova.exe and kestrova-cli.exe are Kestrova's own code, under the MIT licence (LICENSE.txt).",
             "This folder also holds the components below, each with its licence and its source.",
             ""]
    given = {}  # a text given once, then referred to
    for component in COMPONENTS:
        files = [f for f in component["files"] if f in shipped]
        if not files:
            continue
        parts += [rule, component["title"], rule, "",
                  "Files: " + ", ".join(f.replace("/", "\\") for f in files),
                  "Licence: " + component["licence"],
                  "Source: " + component["source"](qt_source(qt_prefix)), ""]
        for name, path in component["texts"]:
            if path in given:
                parts += [f"{name}: its text is given above, under {given[path]}.", ""]
                continue
            given[path] = component["title"].split(":")[0]
            with open(path, encoding="utf-8") as f:
                parts += ["-" * 78, name, "-" * 78, "", f.read().rstrip("\n"), ""]
    return "\n".join(parts) + "\n"


def windows_text(text):
    """Line ends as Notepad and every Windows editor expect."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")
