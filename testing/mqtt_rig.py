"""A real broker and its clients for the bridge's tests: mosquitto started
on a loopback port of its own with a configuration file written into the
test's directory (no system service), mosquitto_sub watching topics and
mosquitto_pub publishing, and the bridge as a process whose log lines are
collected. Every process is ended by its own PID."""

import getpass
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from processes import BoardSim, end_process  # noqa: E402  (one board-sim helper for all tests)


def free_port():
    """A loopback port nobody listens on now (mosquitto cannot bind port 0
    and say which port it got)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """mosquitto on 127.0.0.1:<port>. users: {name: password} turns logins
    on; tls: {"ca":, "cert":, "key":, "require_certificate": bool}."""

    def __init__(self, workdir, users=None, tls=None):
        self.dir = workdir
        self.port = free_port()
        self.users = users
        self.tls = tls
        self.proc = None

    def client_args(self):
        args = ["-h", "127.0.0.1", "-p", str(self.port)]
        if self.tls:
            args += ["--cafile", self.tls["ca"]]
            if self.tls.get("client_cert"):
                args += ["--cert", self.tls["client_cert"], "--key", self.tls["client_key"]]
        if self.users:
            name, password = next(iter(self.users.items()))
            args += ["-u", name, "-P", password]
        return args

    def _write_config(self):
        # Started by root, mosquitto would drop to its own user, which cannot
        # read the test's private directory.
        lines = [f"listener {self.port} 127.0.0.1", "persistence false", f"user {getpass.getuser()}"]
        if self.users:
            passwords = os.path.join(self.dir, "mosquitto.passwd")
            open(passwords, "w").close()
            for name, password in self.users.items():
                subprocess.run(["mosquitto_passwd", "-b", passwords, name, password], check=True)
            lines += ["allow_anonymous false", f"password_file {passwords}"]
        else:
            lines += ["allow_anonymous true"]
        if self.tls:
            lines += [f"cafile {self.tls['ca']}", f"certfile {self.tls['cert']}", f"keyfile {self.tls['key']}"]
            if self.tls.get("require_certificate"):
                lines += ["require_certificate true"]
        path = os.path.join(self.dir, "mosquitto.conf")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def start(self, timeout_s=10.0):
        config = self._write_config()
        log = open(os.path.join(self.dir, "mosquitto.log"), "a")
        self.proc = subprocess.Popen(["mosquitto", "-c", config], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("mosquitto ended at start: " + open(log.name).read()[-500:])
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                time.sleep(0.02)
        raise AssertionError("mosquitto did not listen in time")

    def stop(self):
        end_process(self.proc)

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def publish(broker, topic, payload, retain=False, response_topic=None, correlation_data=None):
    """Published as MQTT 3.1.1, or as MQTT 5 with a response topic and
    correlation data when given."""
    args = ["mosquitto_pub"] + broker.client_args() + ["-t", topic, "-m", payload] + (["-r"] if retain else [])
    if response_topic is not None:
        args += ["-V", "5", "-D", "publish", "response-topic", response_topic]
        if correlation_data is not None:
            args += ["-D", "publish", "correlation-data", correlation_data]
    subprocess.run(args, check=True, timeout=10)


class Watcher:
    """mosquitto_sub on the filters: each message as (topic, payload,
    retained), in the order they came; with v5, an MQTT 5 client, and each
    message as (topic, payload, retained, correlation data)."""

    PROBE = "kestrova-test/probe"

    def __init__(self, broker, filters, v5=False):
        self.messages = []
        self.v5 = v5
        self._cond = threading.Condition()
        args = ["mosquitto_sub"] + broker.client_args()
        args += ["-V", "5", "-F", "%r\t%t\t%D\t%p"] if v5 else ["-F", "%r\t%t\t%p"]
        for f in list(filters) + [self.PROBE]:
            args += ["-t", f]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        # Subscribed once a message of our own comes back.
        deadline = time.monotonic() + 10
        while True:
            publish(broker, self.PROBE, "x")
            try:
                self.wait(self.PROBE, "x", timeout_s=0.5)
                return
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def _read(self):
        for raw in self.proc.stdout:
            if self.v5:
                retained, topic, correlation, payload = (raw.rstrip("\n").split("\t", 3) + ["", "", ""])[:4]
                message = (topic, payload, retained == "1", correlation)
            else:
                retained, topic, payload = (raw.rstrip("\n").split("\t", 2) + ["", ""])[:3]
                message = (topic, payload, retained == "1")
            with self._cond:
                self.messages.append(message)
                self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self.messages)

    def wait(self, topic, payload=None, timeout_s=5.0, start=0):
        """The first message on topic (with payload, when given) from start on."""
        deadline = time.monotonic() + timeout_s
        with self._cond:
            index = start
            while True:
                while index < len(self.messages):
                    m = self.messages[index]
                    index += 1
                    if m[0] == topic and (payload is None or m[1] == payload):
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [m for m in self.messages if m[0] == topic][-5:]
                    raise AssertionError(f"no {topic} {payload!r} in time; on that topic: {seen}")
                self._cond.wait(min(left, 0.1))

    def on(self, topic, start=0):
        with self._cond:
            return [m for m in self.messages[start:] if m[0] == topic]

    def latest(self):
        """The last payload of every topic seen."""
        with self._cond:
            return {m[0]: m[1] for m in self.messages}

    def stop(self):
        end_process(self.proc)


class BridgeProcess(BoardSim):
    """kestrova-bridge with its log lines (standard error) collected; the
    line waits are board-sim's. Its state directory ($STATE_DIRECTORY) is
    state_dir, else one of its own that goes when it stops."""

    def __init__(self, path, args, state_dir=None):
        super().__init__(path, args)
        self._own_state = None if state_dir else tempfile.TemporaryDirectory(prefix="bridge-state-")
        self.state_dir = state_dir or self._own_state.name

    def start(self, wait_for="started", timeout_s=10.0):
        env = dict(os.environ, STATE_DIRECTORY=self.state_dir)
        self.proc = subprocess.Popen([self.path] + self.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if wait_for:
            self.wait_line(lambda line: wait_for in line, timeout_s, start=0)

    def wait_for(self, text, timeout_s=10.0, start=None):
        return self.wait_line(lambda line: text in line, timeout_s, start)

    def stop(self):
        status = super().stop()
        if self._own_state:
            self._own_state.cleanup()
        return status
