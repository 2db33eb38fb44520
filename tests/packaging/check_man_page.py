#!/usr/bin/env python3
"""Checks a manual page against its program's own help text.

Every option that `PROGRAM --help` names must be named in the page, and the
page must name no option that the help text does not (outside its examples,
and but for --help itself), so the two say the same.
With --commands, the general help's command list is read as well: each command
must be in the page, and each command's own help (`PROGRAM COMMAND --help`)
adds its options to those checked.

Usage: check_man_page.py PROGRAM PAGE [--commands]
PAGE is the page's roff source (the .1 file, not compressed).
"""
import re
import subprocess
import sys

# An option: -h or --long-name, not part of a longer word or number range.
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9]*(?:-[a-z0-9]+)*|-[a-zA-Z])(?![\w-])")


def help_text(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} --help: exit status {done.returncode}\n{done.stderr}")
    return done.stdout


def page_text(path, examples=True):
    """The page's words as a reader sees them: no comments, requests' dots,
    font changes or escaped minus signs; without the examples (.EX to .EE,
    where other programs' options stand) unless asked."""
    lines = []
    in_example = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith((".\\\"", "'\\\"")):
                continue
            if line.startswith(".EX"):
                in_example = True
            elif line.startswith(".EE"):
                in_example = False
            if in_example and not examples:
                continue
            line = re.sub(r"^\.[A-Za-z]+\s?", "", line)          # .B, .TP, .BI ...
            line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)     # \fB \fI \fR \fP
            line = line.replace("\\-", "-").replace("\\&", "")
            lines.append(line)
    return "".join(lines)


def commands_of(general):
    """The command names listed under "Commands:" in the general help."""
    names = []
    in_list = False
    for line in general.splitlines():
        if line.startswith("Commands:"):
            in_list = True
            continue
        if in_list:
            if line and not line.startswith(" "):
                break
            m = re.match(r"^  ([a-z][a-z-]*)\b", line)
            if m:
                names.append(m.group(1))
    return names


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--commands"):
        sys.exit(__doc__)
    program, page_path = sys.argv[1], sys.argv[2]
    with_commands = len(sys.argv) == 4

    general = help_text(program)
    helps = [general]
    page = page_text(page_path)
    failures = []

    if with_commands:
        commands = commands_of(general)
        if not commands:
            failures.append("the help text lists no commands")
        for command in commands:
            helps.append(help_text(program, command))
            if not re.search(r"(?<![\w-])" + re.escape(command) + r"(?![\w-])", page):
                failures.append(f"command {command} is in --help but not in the page")

    in_help = set(OPTION.findall("\n".join(helps)))
    for option in sorted(in_help - set(OPTION.findall(page))):
        failures.append(f"option {option} is in --help but not in the page")
    # The page may say how the help text itself is asked for.
    in_page = set(OPTION.findall(page_text(page_path, examples=False))) - {"--help", "-h"}
    for option in sorted(in_page - in_help):
        failures.append(f"option {option} is in the page but not in --help")

    name = program.rsplit("/", 1)[-1]
    if failures:
        print(f"{page_path} and {name} --help differ:")
        for failure in failures:
            print("  " + failure)
        return 1
    print(f"{name}: the page names the same {len(in_help)} options as --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
