#!/usr/bin/env python3
"""Runs the README's "Command line" examples as they are written there, so
they cannot drift from what kestrova-cli does: each ```sh block of that
section, against board-sim on 127.0.0.1 (an ephemeral port) and on a
pseudo-terminal linked in a temporary folder. The only changes made to the
text: "--tcp 127.0.0.1" gains the board's port, and /dev/ttyUSB0 and COM5
become the pseudo-terminal's link.

Usage: readme_examples.py README --cli PATH --board-sim PATH
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from processes import BoardSim, end_process  # noqa: E402


def command_line_blocks(readme):
    text = open(readme, encoding="utf-8").read()
    section = text[text.index("\n## Command line"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```sh\n(.*?)```", section, re.S)


class Examples:
    def __init__(self, args, folder):
        self.folder = folder
        self.env = dict(os.environ)
        self.env["PATH"] = os.path.dirname(os.path.abspath(args.cli)) + os.pathsep + self.env["PATH"]
        self.board_sim = args.board_sim
        self.boards = []
        self.failures = []

    def board(self, *extra):
        link = os.path.join(self.folder, f"tty{len(self.boards)}")
        board = BoardSim(self.board_sim, ["--port", "0", "--pty", "--link", link, *extra])
        board.start()
        board.port = board.first_value("listening 127.0.0.1:")
        board.link = link
        self.boards.append(board)
        return board

    def text_for(self, block, board):
        block = block.replace("--tcp 127.0.0.1 ", f"--tcp 127.0.0.1:{board.port} ")
        return block.replace("/dev/ttyUSB0", board.link).replace("COM5", board.link)

    def start(self, block, board):
        """The block running in the background, its output collected by finish()."""
        return subprocess.Popen(["sh", "-c", self.text_for(block, board)], env=self.env, cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @staticmethod
    def finish(proc, timeout_s):
        try:
            out, err = proc.communicate(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            end_process(proc)
            out, err = proc.communicate()
        return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)

    def run(self, script, timeout_s=30, args=()):
        return subprocess.run(["sh", "-c", script, "example", *args], env=self.env, cwd=self.folder,
                              capture_output=True, text=True, timeout=timeout_s)

    def expect(self, what, holds, done=None):
        if holds:
            print(f"ok: {what}")
            return
        detail = "" if done is None else f"\n  status {done.returncode}\n  stdout {done.stdout!r}\n  stderr {done.stderr!r}"
        self.failures.append(what)
        print(f"FAILED: {what}{detail}")


def one_liners(ex, block, board, board_id3):
    """The first block: each command on its own, with the output its comment shows."""
    lines = block.splitlines()
    for i, line in enumerate(lines):
        if not line.startswith("kestrova-cli"):
            continue
        target = board_id3 if "--id 3" in line else board
        done = ex.run(ex.text_for(line, target))
        ex.expect(f"{line!r} exits 0", done.returncode == 0, done)
        shown = lines[i + 1] if i + 1 < len(lines) else ""
        if shown.startswith("# "):
            ex.expect(f"{line!r} prints {shown[2:]!r}", done.stdout.strip() == shown[2:], done)
        if " scan " in line:
            ex.expect(f"{line!r} finds ID 1", re.search(r"\b1\b", done.stdout) is not None, done)


def wait_for_input(ex, block, board):
    proc = ex.start(block, board)
    time.sleep(1.0)
    ex.expect("the wait loop waits while IN2 is inactive", proc.poll() is None)
    board.command("in 2 on")
    done = ex.finish(proc, 20)
    ex.expect("the wait loop ends once IN2 is active, exit 0", done.returncode == 0, done)
    state = ex.run(f"kestrova-cli --tcp 127.0.0.1:{board.port} --json read-state")
    ex.expect("... and RLY0 is on", json.loads(state.stdout or "{}").get("relays", {}).get("RLY0") is True, state)
    board.command("in 2 off")
    board.command("relay 0 off")


def cli_child(shell_pid):
    """The kestrova-cli process of the shell's pipeline, by its parent's PID."""
    for _ in range(100):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    program = os.path.basename(f.read().split(b"\0")[0])
            except (OSError, IndexError, ValueError):
                continue
            if parent == shell_pid and program == b"kestrova-cli":
                return int(pid)
        time.sleep(0.05)
    return None


def watch_changes(ex, block, board):
    proc = ex.start(block, board)
    cli = cli_child(proc.pid)
    time.sleep(1.0)
    board.command("in 1 on")
    time.sleep(1.0)
    board.command("relay 3 on")
    time.sleep(1.0)
    if cli is not None:
        os.kill(cli, signal.SIGINT)  # Ctrl+C, to kestrova-cli alone: jq prints what it holds
    done = ex.finish(proc, 10)
    states = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
    ex.expect("watch prints the first state and one line for each change", len(states) == 3, done)
    ex.expect("each line holds the inputs and the relays",
              all(set(s) == {"inputs", "relays"} for s in states), done)
    if len(states) == 3:
        ex.expect("the second line shows IN1 active", states[1]["inputs"]["IN1"] is True, done)
        ex.expect("the third line shows RLY3 on", states[2]["relays"]["RLY3"] is True, done)
    board.command("in 1 off")
    board.command("relay 3 off")


def end_of_line(ex, block, board):
    script = os.path.join(ex.folder, "end-of-line.sh")
    with open(script, "w") as f:
        f.write(block)

    def check(case, status, stderr_has, setup=(), undo=(), port=None):
        for command in setup:
            board.command(command)
        done = subprocess.run(["sh", script, port or board.link], env=ex.env, cwd=ex.folder,
                              capture_output=True, text=True, timeout=30)
        ex.expect(f"end-of-line check, {case}: exit {status}", done.returncode == status, done)
        if stderr_has:
            ex.expect(f"end-of-line check, {case}: says why on stderr",
                      re.search(stderr_has, done.stderr) is not None, done)
        else:
            ex.expect(f"end-of-line check, {case}: passed, quietly", "passed" in done.stdout
                      and not done.stderr, done)
        for command in undo:
            board.command(command)

    check("a good board", 0, None)
    check("a wrong version", 5, r"version V9\.99, expected V2\.21", ["version V9.99"], ["version V2.21"])
    check("no reply", 3, r"\S", ["no-reply on"], ["no-reply off"])
    check("no device", 4, r"\S", port=os.path.join(ex.folder, "ttyUSB9"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--board-sim", required=True)
    args = parser.parse_args()

    blocks = command_line_blocks(args.readme)
    kinds = ["one-liners", "wait for an input", "watch", "end-of-line check"]
    if len(blocks) != len(kinds):
        print(f"FAILED: the Command line section has {len(blocks)} sh blocks; this check knows {len(kinds)}")
        return 1
    with tempfile.TemporaryDirectory(prefix="readme-examples-") as folder:
        ex = Examples(args, folder)
        try:
            board = ex.board()
            board_id3 = ex.board("--id", "3", "--baud", "19200")
            one_liners(ex, blocks[0], board, board_id3)
            wait_for_input(ex, blocks[1], board)
            watch_changes(ex, blocks[2], board)
            end_of_line(ex, blocks[3], board)
        finally:
            for b in ex.boards:
                b.stop()
    print(f"{len(ex.failures)} failed" if ex.failures else "all README command-line examples hold")
    return 1 if ex.failures else 0


if __name__ == "__main__":
    sys.exit(main())
