#!/usr/bin/env python3
"""Runs the examples of the README and of the pages it sends readers on to
as they are written there, so they cannot drift from what the programs do.
Every block is read out of the pages themselves (README.md, and
docs/command-line.md and docs/serial-ports.md beside it); everything runs on
127.0.0.1 (ephemeral ports) and on pseudo-terminals linked in a temporary
folder, which is also the working folder (with build/bin/ there linking to
the programs under test) and, where a line says ~, HOME. Every process is
started here and ended by its PID.

README "Command line" (the single commands) and docs/command-line.md
"Scripts" (waiting for an input, watch, the end-of-line check): each ```sh
block, against board-sim. The only changes made to the text: "--tcp
127.0.0.1" gains the board's port, and /dev/ttyUSB0 and COM5 become the
pseudo-terminal's link.

README "Try it without a board": `build/bin/board-sim` with "--port 0" added
(its first line "listening 127.0.0.1:", then "ready"; the port its comment
names is the default its --help names), and the replies the TCP walk-through
quotes, before and after `in 0 on`. docs/serial-ports.md "Without a board:
board-sim on a serial line": `build/bin/board-sim --pty` (its first line
names the pseudo-terminal) and `build/bin/kestrova-cli --serial /dev/pts/3
read-state` on the pseudo-terminal it named; the no-root block: `mkdir -p
~/kestrova-dev` and `board-sim --pty --link ~/kestrova-dev/ttyUSB0` (the link
appears, kestrova-cli answers through it, Ctrl+C removes it).
Not run: `scripts/run` and the `KESTROVA_DEVICE_DIR=... build/bin/kestrova`
line (they build and open the window: the console has tests of its own), and
the two `--link /dev/ttyUSB0` lines (linking into /dev needs root or sudo,
and would take the machine's device name).

README "MQTT and Home Assistant" (with --bridge): a private mosquitto on a free
loopback port, board-sim with the board, and a bridge.toml naming the
board of the README's topics on both; `kestrova-bridge --config bridge.toml
--check` as written (it names the board), then the bridge without --check
(the file given by its full path); mosquitto_sub and mosquitto_pub gain only
"-h 127.0.0.1 -p PORT" (and the subscriber "-W 20", a bound on its wait).
The subscriber shows what its comment names, the relay's OFF before any
other state of it, ON after the publish; board-sim's relay is then on.

Usage: readme_examples.py README --cli PATH --board-sim PATH [--bridge PATH]
"""
import argparse
import glob
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing"))
from processes import BoardSim, end_process  # noqa: E402
from mqtt_rig import Broker, BridgeProcess  # noqa: E402


def section(page, heading):
    """The text of the page's section `## heading`."""
    text = open(page, encoding="utf-8").read()
    part = text[text.index(f"\n## {heading}\n"):]
    end = part.find("\n## ", 1)
    return part if end < 0 else part[:end]


def sh_blocks(text):
    return re.findall(r"```sh\n(.*?)```", text, re.S)


class Examples:
    def __init__(self, args, folder):
        self.folder = folder
        self.home = os.path.join(folder, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ)
        programs = [args.cli, args.board_sim] + ([args.bridge] if args.bridge else [])
        self.env["PATH"] = os.pathsep.join([os.path.dirname(p) for p in programs] + [self.env["PATH"]])
        self.env["HOME"] = self.home
        # build/bin/ of a checkout, as the README's lines name it.
        os.makedirs(os.path.join(folder, "build", "bin"))
        for program in programs:
            os.symlink(program, os.path.join(folder, "build", "bin", os.path.basename(program)))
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

    def program(self, name):
        """Where the shell finds a line's program: build/bin/... in the
        working folder, or a bare name on PATH."""
        if "/" in name:
            return os.path.join(self.folder, name)
        return shutil.which(name, path=self.env["PATH"]) or name

    def part(self, name, check, *args):
        """One part of the README, its failed waits counted as failures."""
        try:
            check(self, *args)
        except Exception as e:  # a wait that failed, or a README line not as expected
            self.failures.append(name)
            print(f"FAILED: {name}: {e}")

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


def line_args(ex, line):
    """A README line as the shell splits it (comment dropped, ~ as HOME)."""
    return [os.path.join(ex.home, a[2:]) if a.startswith("~/") else a for a in shlex.split(line, comments=True)]


def board_sim_alone(ex, try_it):
    """`build/bin/board-sim` on TCP, and the replies the walk-through quotes."""
    line = next(b for b in sh_blocks(try_it) if b.startswith("build/bin/board-sim ")).strip()
    shown = re.search(r"# listening 127\.0\.0\.1:(\d+) \.\.\. ready", line)
    ex.expect(f"{line!r} shows its listening and ready lines", shown is not None)
    args = line_args(ex, line)
    board = BoardSim(ex.program(args[0]), args[1:] + ["--port", "0"])
    board.start()  # waits for "ready"
    try:
        ex.expect(f"{line!r}: the first line is 'listening 127.0.0.1:PORT'",
                  re.fullmatch(r"listening 127\.0\.0\.1:\d+", board.lines[0]) is not None)
        if shown:
            usage = ex.run(f"{args[0]} --help")
            ex.expect(f"the port {shown.group(1)} it names is board-sim's default (--help)",
                      re.search(rf"--port N .*\[{shown.group(1)}\]", usage.stdout) is not None)
        port = board.first_value("listening 127.0.0.1:")
        replies = re.findall(r"`(68 01 00 02 [0-9A-F ]+)`", try_it)
        ex.expect("the walk-through quotes two replies to Read State", len(replies) == 2)
        for setup, reply in zip([None, "in 0 on"], replies):
            if setup:
                board.command(setup)
            done = ex.run(f"kestrova-cli --tcp 127.0.0.1:{port} --json read-state")
            got = json.loads(done.stdout or "{}").get("reply")
            ex.expect(f"Read State {'after ' + repr(setup) if setup else 'at start'} gets {reply}", got == reply, done)
    finally:
        board.stop()


def board_sim_pty(ex, text):
    """`build/bin/board-sim --pty`: its first line names the pseudo-terminal,
    and kestrova-cli --serial reaches it there."""
    line = re.search(r"`(build/bin/board-sim --pty)` alone", text).group(1)
    shown = re.search(r"\(`pty (/dev/pts/\d+)`\)", text)
    cli = re.search(r"`(build/bin/kestrova-cli --serial (/dev/pts/\d+) read-state)`", text)
    ex.expect("the text shows the pty line and the kestrova-cli line", shown is not None and cli is not None)
    args = line_args(ex, line)
    board = BoardSim(ex.program(args[0]), args[1:])
    board.start()
    try:
        pty = re.fullmatch(r"pty (/dev/pts/\d+)", board.lines[0])
        ex.expect(f"{line!r}: the first line is 'pty /dev/pts/N'", pty is not None)
        ex.expect(f"{line!r} serves no TCP port", not any(x.startswith("listening") for x in board.lines))
        if pty and cli:
            done = ex.run(cli.group(1).replace(cli.group(2), pty.group(1)))
            ex.expect(f"{cli.group(1)!r} on {pty.group(1)} answers", done.returncode == 0
                      and done.stdout.startswith("IN0 off"), done)
    finally:
        board.stop()


def board_sim_own_link(ex, text):
    """The block for a user without root: the link in a folder of one's own."""
    block = next(b for b in sh_blocks(text) if "~/kestrova-dev" in b)
    lines = block.splitlines()
    ex.expect("the no-root block has three lines", len(lines) == 3)
    done = ex.run(lines[0])
    ex.expect(f"{lines[0]!r} exits 0", done.returncode == 0, done)
    args = line_args(ex, lines[1])
    link = args[args.index("--link") + 1]
    board = BoardSim(ex.program(args[0]), args[1:])
    board.start()
    try:
        ex.expect(f"{lines[1]!r} makes the link", os.path.islink(link)
                  and os.path.realpath(link).startswith("/dev/pts/"))
        done = ex.run(f"build/bin/kestrova-cli --serial {shlex.quote(link)} read-state")
        ex.expect("kestrova-cli answers through the link", done.returncode == 0
                  and done.stdout.startswith("IN0 off"), done)
        board.proc.send_signal(signal.SIGINT)  # Ctrl+C
        board.proc.wait(5)
        ex.expect("Ctrl+C in board-sim removes the link", not os.path.lexists(link))
    finally:
        board.stop()


def heading_anchor(heading):
    """The anchor a Markdown heading gets (GitHub's rule)."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def page_links(ex, pages):
    """Each link from one page to another (README.md, docs/*.md) leads to a
    page that is there, and to a heading of it where it names one: pages move
    as they grow, and a link left behind fails here."""
    for page in pages:
        text = open(page, encoding="utf-8").read()
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue  # a web address: not checked here
            path, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            shown = f"{os.path.basename(page)} -> {target}"
            if not os.path.exists(linked):
                ex.expect(f"{shown}: the page is there", False)
                continue
            if anchor:
                headings = re.findall(r"^#+ (.+)$", open(linked, encoding="utf-8").read(), re.M)
                ex.expect(f"{shown}: the heading is there", anchor in map(heading_anchor, headings))


def first_line(process, prefix, start, timeout_s=10.0):
    """The first output line from start on that begins with prefix, or None."""
    try:
        return process.wait_line(lambda line: line.startswith(prefix), timeout_s, start=start)
    except AssertionError:
        return None


def mqtt_block(ex, block, bridge_path):
    """The MQTT section's lines against a private broker, board-sim and bridge."""
    lines = [line for line in block.splitlines() if line.strip()]
    check, sub, pub = (line_args(ex, line) for line in lines)
    ex.expect("the MQTT block: --check, mosquitto_sub, mosquitto_pub",
              check[-1] == "--check" and sub[0] == "mosquitto_sub" and pub[0] == "mosquitto_pub")
    relay_set = pub[pub.index("-t") + 1]
    board_name = re.fullmatch(r"kestrova/([\w-]+)/relay/0/set", relay_set).group(1)
    relay = relay_set[:-len("/set")]
    config = check[check.index("--config") + 1]

    started = []
    try:
        broker = Broker(ex.folder)
        broker.start()
        started.append(broker)
        board = BoardSim(ex.board_sim, ["--port", "0"])
        board.start()
        started.append(board)
        port = board.first_value("listening 127.0.0.1:")
        with open(os.path.join(ex.folder, config), "w") as f:
            f.write(f'[mqtt]\nhost = "127.0.0.1"\nport = {broker.port}\n\n'
                    f'[[link]]\nname = "bus"\ntcp = "127.0.0.1:{port}"\npoll_ms = 100\n\n'
                    f'[[link.board]]\nid = 1\nname = "{board_name}"\n')

        done = ex.run(lines[0])
        ex.expect(f"{lines[0]!r} exits 0", done.returncode == 0, done)
        ex.expect(f"{lines[0]!r} names board {board_name}", f"board {board_name}:" in done.stdout, done)

        bridge = BridgeProcess(shutil.which(check[0], path=ex.env["PATH"]) or bridge_path,
                               [os.path.join(ex.folder, config) if a == config else a for a in check[1:-1]])
        bridge.start()
        started.append(bridge)

        client = ["-h", "127.0.0.1", "-p", str(broker.port)]
        # A process whose output lines are collected, as the bridge's are.
        watcher = BridgeProcess(shutil.which(sub[0]), client + ["-W", "20"] + sub[1:])
        watcher.start(wait_for=None)
        started.append(watcher)
        first = first_line(watcher, f"{relay} ", 0)
        ex.expect(f"mosquitto_sub shows '{relay} OFF' before any other state of it", first == f"{relay} OFF",
                  None if first else subprocess.CompletedProcess(sub, None, "\n".join(watcher.lines), ""))
        shown = re.findall(r"(kestrova/\S+ \S+)", lines[1].split("#", 1)[1])
        ex.expect(f"mosquitto_sub shows what its comment names: {shown}",
                  shown and all(first_line(watcher, m, 0) == m for m in shown))

        mark = watcher.mark()
        done = subprocess.run([shutil.which(pub[0])] + client + pub[1:], env=ex.env,
                              capture_output=True, text=True, timeout=10)
        ex.expect(f"{lines[2]!r} exits 0", done.returncode == 0, done)
        on = first_line(watcher, f"{relay} ON", mark)
        ex.expect(f"... then '{relay} ON'", bool(on))
        state = board.command("state")
        ex.expect(f"... and board-sim's relay 0 is on ({state.split(' ok ', 1)[-1]})", " relays=1000 " in state + " ")
    finally:
        for thing in reversed(started):
            thing.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--board-sim", required=True)
    parser.add_argument("--bridge", help="kestrova-bridge; without it the MQTT section is not run")
    args = parser.parse_args()
    for name in ("cli", "board_sim", "bridge"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))

    docs = os.path.join(os.path.dirname(args.readme), "docs")
    single = sh_blocks(section(args.readme, "Command line"))
    scripts = sh_blocks(section(os.path.join(docs, "command-line.md"), "Scripts"))
    if len(single) != 1 or len(scripts) != 3:
        print(f"FAILED: README's Command line has {len(single)} sh blocks, docs/command-line.md's Scripts "
              f"{len(scripts)}; this check knows 1 and 3 (the single commands; waiting for an input, "
              "watch, the end-of-line check)")
        return 1
    try_it = section(args.readme, "Try it without a board")
    serial_line = section(os.path.join(docs, "serial-ports.md"), "Without a board: board-sim on a serial line")
    mqtt = sh_blocks(section(args.readme, "MQTT and Home Assistant"))
    if len(mqtt) != 1:
        print(f"FAILED: the MQTT section has {len(mqtt)} sh blocks; this check knows 1")
        return 1
    if args.bridge and not shutil.which("mosquitto"):
        print("FAILED: the MQTT section needs mosquitto on PATH (scripts/deps test installs it)")
        return 1
    with tempfile.TemporaryDirectory(prefix="readme-examples-") as folder:
        ex = Examples(args, folder)
        page_links(ex, [args.readme] + sorted(glob.glob(os.path.join(docs, "*.md"))))
        try:
            board = ex.board()
            board_id3 = ex.board("--id", "3", "--baud", "19200")
            one_liners(ex, single[0], board, board_id3)
            wait_for_input(ex, scripts[0], board)
            watch_changes(ex, scripts[1], board)
            end_of_line(ex, scripts[2], board)
        finally:
            for b in ex.boards:
                b.stop()
        ex.part("board-sim on TCP", board_sim_alone, try_it)
        ex.part("board-sim --pty", board_sim_pty, serial_line)
        ex.part("board-sim --pty --link in a folder of one's own", board_sim_own_link, serial_line)
        if args.bridge:
            ex.part("the MQTT section", mqtt_block, mqtt[0], args.bridge)
        else:
            print("not run: the MQTT section (no --bridge)")
    print(f"{len(ex.failures)} failed" if ex.failures else "all README examples hold")
    return 1 if ex.failures else 0


if __name__ == "__main__":
    sys.exit(main())
