"""The processes of an end-to-end run: a virtual display, the simulated board
and the console. Each is ended by its own PID, never by name."""

import os
import select
import subprocess
import threading
import time


def end_process(proc, grace_s=3.0):
    """Asks a child to stop (SIGTERM), then kills it if it does not; returns
    its exit status."""
    if proc is None:
        return None
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace_s)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


class VirtualDisplay:
    """Xvfb on the first free display number, which it reports itself.
    -noreset: without it the server resets when its last client goes, and a
    client connecting in that moment is refused."""

    def __init__(self):
        self.proc = None
        self.display = None

    def start(self, timeout_s=10.0):
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", "1024x768x24"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + timeout_s
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                number += chunk
            self.display = ":" + number.decode().strip()
            return self.display
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def stop(self):
        end_process(self.proc)


class BoardSim:
    """board-sim with its standard input as the test's control line and its
    standard output collected line by line."""

    def __init__(self, path, args):
        self.path = path
        self.args = list(args)
        self.proc = None
        self.lines = []
        self._cond = threading.Condition()
        self._reader = None

    def start(self, timeout_s=10.0):
        self.proc = subprocess.Popen(
            [self.path] + self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_line(lambda line: line == "ready", timeout_s, start=0)

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def mark(self):
        """The position from which a later wait_line looks."""
        with self._cond:
            return len(self.lines)

    def wait_line(self, match, timeout_s=5.0, start=None):
        """The first line from `start` on for which match(line) holds."""
        deadline = time.monotonic() + timeout_s
        with self._cond:
            index = self.mark() if start is None else start
            while True:
                while index < len(self.lines):
                    line = self.lines[index]
                    index += 1
                    if match(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and index >= len(self.lines):
                    tail = "\n".join(self.lines[-15:])
                    raise AssertionError(f"board-sim printed no such line; its last lines:\n{tail}")
                self._cond.wait(min(left, 0.1))

    def lines_since(self, start):
        with self._cond:
            return list(self.lines[start:])

    def first_value(self, prefix):
        """The rest of the first start-up line that begins with prefix."""
        return self.wait_line(lambda line: line.startswith(prefix), 1.0, start=0)[len(prefix):]

    def command(self, text):
        """Types one command and returns board-sim's answer to it."""
        start = self.mark()
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        answer = self.wait_line(lambda line: " ok " in line or " error " in line, start=start)
        if " error " in answer:
            raise AssertionError(f"board-sim refused {text!r}: {answer}")
        return answer

    def stop(self):
        status = end_process(self.proc)
        if self._reader is not None:
            self._reader.join(2.0)
        return status


def start_console(path, display, log_path):
    """The console, as an operator starts it: no arguments. The environment
    only chooses the display and switches on Qt's accessibility bridge."""
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    })
    log = open(log_path, "w")
    try:
        return subprocess.Popen([path], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    finally:
        log.close()
