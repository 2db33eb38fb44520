#!/usr/bin/env python3
"""Checks that the AppStream data's newest release is VERSION, with a date,
and that its launchable is the menu entry installed beside it.

Usage: check_metainfo.py METAINFO VERSION
"""
import os
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, version = sys.argv[1], sys.argv[2]
    root = ET.parse(path).getroot()
    failures = []

    releases = root.findall("./releases/release")
    if not releases:
        failures.append("no release listed")
    else:
        newest = releases[0]
        if newest.get("version") != version:
            failures.append(f"the newest release is {newest.get('version')}, not {version}")
        if not newest.get("date"):
            failures.append("the newest release has no date")

    app_id = root.findtext("id")
    launchable = root.findtext("./launchable[@type='desktop-id']")
    if launchable != f"{app_id}.desktop":
        failures.append(f"launchable {launchable} is not {app_id}.desktop")
    elif not os.path.exists(os.path.join(os.path.dirname(path), launchable)):
        failures.append(f"{launchable} is not beside {os.path.basename(path)}")

    if failures:
        print(f"{path}:")
        for failure in failures:
            print("  " + failure)
        return 1
    print(f"{app_id}: release {version} dated {releases[0].get('date')}, launched by {launchable}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
