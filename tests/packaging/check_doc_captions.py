"""The captions docs/windows.md quotes in "First connection" are the ones the
window shows: each quoted text there is a string literal of the window's
sources (ui/, links/), which name every caption the window sets. Names of
Windows' own dialogs are listed below and passed over.

Usage: check_doc_captions.py SOURCE_ROOT"""

import os
import re
import sys

DOC = "docs/windows.md"
SECTION = "## First connection"
WINDOWS_OWN = {"Ports (COM & LPT)"}
SOURCES = ("ui", "links")


def main():
    root = sys.argv[1]
    with open(os.path.join(root, DOC), encoding="utf-8") as f:
        text = f.read()
    section = text.split(SECTION, 1)[1].split("\n## ", 1)[0]
    quoted = sorted(set(re.findall(r'"([^"`\n]+)"', re.sub(r"`[^`]*`", "", section))) - WINDOWS_OWN)
    literals = set()
    for folder in SOURCES:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(directory, name), encoding="utf-8") as f:
                        literals |= set(re.findall(r'"((?:[^"\\\n]|\\.)*)"', f.read()))
    missing = [q for q in quoted if q not in literals]
    for q in quoted:
        print(f"{'FAIL' if q in missing else 'ok  '} \"{q}\"")
    if not quoted:
        print(f"FAIL no quoted captions found under {SECTION}")
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
