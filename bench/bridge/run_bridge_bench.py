"""kestrova-bridge measured on loopback, every peer started here: a real
mosquitto and board-sim processes (eight boards on each bus).

  load      64 boards polled every 250 ms: the bridge's CPU (% of one core)
            and memory (RSS), over --load-seconds
  latency   --commands relay commands one after another to one of the 64
            boards: set published -> frame at the board, and -> new state
            published (p50, p99); the same commands through the shell
            pipeline people write today (mosquitto_sub | while read ...;
            do kestrova-cli ...; done), set -> frame
  soak      64 boards, a command every 100 ms to a random relay, the broker
            restarted every --broker-every seconds, a bus's board-sim killed
            and restarted every --boards-every seconds, for --soak-minutes:
            every command the bridge accepted must give exactly one frame;
            the bridge's RSS sampled throughout
  fleet     --fleet-bridges bridges (16) of 64 boards each (8 TCP links of 8
            boards to one board-sim --boards 64 per bridge), each on a base of
            its own, on one mosquitto, polled every second: the time from the
            bridges' start until every discovery config is on the broker;
            then over --fleet-seconds each bridge's CPU and RSS and the
            broker's CPU; and --fleet-commands commands spread over every
            board of the fleet: set -> frame p50, p99. The machine's load
            average is printed beside the figures.
  deadbus   one TCP link (poll_ms 200, timeout_ms 500) with its one live
            board alone, then beside 9 boards that never answer: set -> new
            state (p50, p99) over --dead-commands commands, the interval
            between reads of the live board's inputs (p50, p99, max), and how
            long a silent board that starts answering takes to be online;
            with --baseline-bin, another build's bridge measured the same way
            in the same run (the code before a change)

Usage: run_bridge_bench.py --bin DIR [--only load,latency,soak,fleet,pulse,deadbus]
                           [--baseline-bin DIR] [options]
"""

import argparse
import datetime
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from mqtt_rig import BoardSim, Broker, BridgeProcess, Watcher, end_process, free_port, publish  # noqa: E402

BUSES = 8
PER_BUS = 8
FRAME = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) \S+ request 68 ([0-9A-F]{2}) (A2|A3) 01 ([0-9A-F]{2})")


def time_of_day(stamp=None):
    """Seconds since local midnight (board-sim's log stamps count the same way)."""
    now = datetime.datetime.now() if stamp is None else datetime.datetime.fromtimestamp(stamp)
    return now.hour * 3600 + now.minute * 60 + now.second + now.microsecond / 1e6


def frame_time(line):
    m = FRAME.match(line)
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000 if m else None


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def wait_listening(port, timeout_s=10):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing listens on {port}")


class QuietSim:
    """board-sim with PER_BUS boards on a fixed port, its output to a file."""

    def __init__(self, board_sim, port, log_path):
        self.board_sim, self.port, self.log_path = board_sim, port, log_path
        self.proc = None

    def start(self):
        log = open(self.log_path, "a")
        self.proc = subprocess.Popen([self.board_sim, "--port", str(self.port), "--boards", str(PER_BUS)],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        wait_listening(self.port)

    def stop(self):
        end_process(self.proc)


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid, key="VmRSS"):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) / 1024
    return 0.0


def write_config(path, broker_port, buses, poll_ms=250, timeout_ms=200):
    text = f'[mqtt]\nhost = "127.0.0.1"\nport = {broker_port}\nkeepalive_s = 10\ndiscovery = true\n'
    for bus, port in enumerate(buses):
        text += f'[[link]]\nname = "bus{bus}"\ntcp = "127.0.0.1:{port}"\npoll_ms = {poll_ms}\ntimeout_ms = {timeout_ms}\n'
        for board in range(1, PER_BUS + 1):
            text += f'[[link.board]]\nid = {board}\nname = "b{bus}-{board}"\n'
    with open(path, "w") as f:
        f.write(text)
    return path


def load_and_latency(args, out):
    with tempfile.TemporaryDirectory(prefix="bridge-bench-") as d:
        broker = Broker(d)
        broker.start()
        # Bus 0's board-sim is read line by line (its frames are timed); the others write to files.
        sim0 = BoardSim(args.board_sim, ["--port", "0", "--boards", str(PER_BUS)])
        sim0.start()
        ports = [int(sim0.first_value("listening 127.0.0.1:"))]
        quiet = []
        for bus in range(1, BUSES):
            q = QuietSim(args.board_sim, free_port(), os.path.join(d, f"sim{bus}.log"))
            q.start()
            quiet.append(q)
            ports.append(q.port)
        bridge = BridgeProcess(args.bridge, ["--config", write_config(os.path.join(d, "bridge.toml"), broker.port, ports)])
        pipe_sim = None
        pipeline = None
        watcher = None
        try:
            bridge.start()
            watcher = Watcher(broker, ["kestrova/b0-1/relay/0"])
            for bus in range(BUSES):
                bridge.wait_for(f"board b{bus}-{PER_BUS}: inputs", timeout_s=20, start=0)
            pid = bridge.proc.pid

            if "load" in args.only:
                time.sleep(2)
                c0, t0 = cpu_seconds(pid), time.monotonic()
                rss = []
                while time.monotonic() - t0 < args.load_seconds:
                    time.sleep(1)
                    rss.append(rss_mb(pid))
                cpu = (cpu_seconds(pid) - c0) / (time.monotonic() - t0) * 100
                out(f"load: {BUSES * PER_BUS} boards on {BUSES} TCP links, poll every 250 ms, {args.load_seconds} s: "
                    f"bridge CPU {cpu:.2f} % of a core, RSS {max(rss):.1f} MB (peak {rss_mb(pid, 'VmHWM'):.1f} MB)")

            if "latency" in args.only:
                pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port),
                                        "-t", "kestrova/b0-1/relay/0/set", "-l"],
                                       stdin=subprocess.PIPE, text=True, bufsize=1)
                to_frame, to_state = [], []
                state = watcher.mark()
                time.sleep(0.5)
                for i in range(args.commands):
                    payload = "ON" if i % 2 == 0 else "OFF"
                    mark, state = sim0.mark(), watcher.mark()
                    sent = time.time()
                    pub.stdin.write(payload + "\n")
                    pub.stdin.flush()
                    line = sim0.wait_line(lambda l: FRAME.match(l) is not None and FRAME.match(l)[5] == "01", 5, mark)
                    watcher.wait("kestrova/b0-1/relay/0", payload, timeout_s=5, start=state)
                    got = time.time()
                    to_frame.append((frame_time(line) - time_of_day(sent)) * 1000)
                    to_state.append((got - sent) * 1000)
                    time.sleep(random.uniform(0.005, 0.03))  # at any phase of the polling
                end_process(pub)
                out(f"latency over {args.commands} commands, bridge: set -> frame p50 {percentile(to_frame, 50):.1f} ms, "
                    f"p99 {percentile(to_frame, 99):.1f} ms; set -> new state p50 {percentile(to_state, 50):.1f} ms, "
                    f"p99 {percentile(to_state, 99):.1f} ms")

                pipe_sim = BoardSim(args.board_sim, ["--port", "0"])
                pipe_sim.start()
                pipe_port = pipe_sim.first_value("listening 127.0.0.1:")
                script = (f"mosquitto_sub -h 127.0.0.1 -p {broker.port} -t 'pipe/+/relay/+/set' -v | "
                          "while read -r topic payload; do n=${topic%/set}; n=${n##*/}; "
                          "if [ \"$payload\" = ON ]; then c=relays-on; else c=relays-off; fi; "
                          f"{args.cli} --tcp 127.0.0.1:{pipe_port} --id 1 $c $n >/dev/null; done")
                pipeline = subprocess.Popen(["bash", "-c", script], start_new_session=True)
                time.sleep(1)
                pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port),
                                        "-t", "pipe/b/relay/0/set", "-l"], stdin=subprocess.PIPE, text=True, bufsize=1)
                pipe_frame = []
                for i in range(args.commands):
                    mark = pipe_sim.mark()
                    sent = time.time()
                    pub.stdin.write(("ON" if i % 2 == 0 else "OFF") + "\n")
                    pub.stdin.flush()
                    line = pipe_sim.wait_line(lambda l: FRAME.match(l) is not None, 5, mark)
                    pipe_frame.append((frame_time(line) - time_of_day(sent)) * 1000)
                    pipe_sim.wait_line(lambda l: " closed" in l or " lost" in l, 5, mark)
                    time.sleep(random.uniform(0.005, 0.03))
                end_process(pub)
                p50 = percentile(pipe_frame, 50)
                out(f"latency over {args.commands} commands, shell pipeline (mosquitto_sub | while read; kestrova-cli): "
                    f"set -> frame p50 {p50:.1f} ms, p99 {percentile(pipe_frame, 99):.1f} ms; "
                    f"the bridge {p50 / max(percentile(to_frame, 50), 0.05):.0f}x faster at p50")
        finally:
            if pipeline:
                os.killpg(pipeline.pid, signal.SIGTERM)
                pipeline.wait()
            for thing in [watcher, pipe_sim, bridge, sim0] + quiet + [broker]:
                if thing:
                    thing.stop()


def soak(args, out):
    d = tempfile.mkdtemp(prefix="bridge-soak-")
    broker = Broker(d)
    broker.start()
    ports = [free_port() for _ in range(BUSES)]
    sims = [QuietSim(args.board_sim, port, os.path.join(d, f"sim{bus}.log")) for bus, port in enumerate(ports)]
    for s in sims:
        s.start()
    log_path = os.path.join(d, "bridge.log")
    bridge_log = open(log_path, "w")
    bridge = subprocess.Popen([args.bridge, "--config", write_config(os.path.join(d, "bridge.toml"), broker.port, ports),
                               "--state-dir", d],
                              stdin=subprocess.DEVNULL, stdout=bridge_log, stderr=bridge_log)
    time.sleep(3)
    start = time.monotonic()
    end = start + args.soak_minutes * 60
    next_broker = start + args.broker_every
    next_boards = start + args.boards_every
    published = failed = 0
    rss = []
    next_sample = start
    rng = random.Random(1)
    try:
        while time.monotonic() < end:
            now = time.monotonic()
            if now >= next_sample:
                rss.append(rss_mb(bridge.pid))
                next_sample += 10
            if now >= next_broker:
                broker.stop()
                time.sleep(1)
                broker.start()
                next_broker += args.broker_every
            if now >= next_boards:
                s = rng.choice(sims)
                s.proc.kill()
                s.proc.wait()
                time.sleep(2)
                s.start()
                next_boards += args.boards_every
            topic = f"kestrova/b{rng.randrange(BUSES)}-{rng.randint(1, PER_BUS)}/relay/{rng.randrange(4)}/set"
            ok = subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic,
                                 "-m", rng.choice(["ON", "OFF"])], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0
            published += ok
            failed += not ok
            time.sleep(max(0.0, 0.1 - (time.monotonic() - now)))
        time.sleep(2)  # the last commands through
    finally:
        bridge.send_signal(signal.SIGTERM)
        bridge.wait(10)
        for s in sims:
            s.stop()
        broker.stop()
    text = open(log_path).read()
    # Each command's outcome is one audit record in the log: queued unless
    # refused or dropped at once (its board offline, its link down); never
    # sent when its link was lost, or the bridge stopped, while it waited.
    records = [json.loads(line[len("audit "):]) for line in text.splitlines() if line.startswith("audit {")]
    commands = [r for r in records if r["source"] != "external"]

    def key(r):
        return (r["board"], str(r["relay"]), r["asked"])

    def at_once(r):
        return r["result"] == "refused" or (r["result"] == "dropped" and r["reason"].endswith((" is offline", " is down")))

    asked = Counter(key(r) for r in commands if not at_once(r))
    gone = Counter(key(r) for r in commands if r["result"] == "dropped" and r["reason"] in ("link lost", "bridge stopping"))
    offline = sum(1 for r in commands if at_once(r))
    frames = Counter()
    for bus in range(BUSES):
        for line in open(os.path.join(d, f"sim{bus}.log")):
            m = FRAME.match(line)
            if m:
                mask = int(m[7], 16)
                frames[(f"b{bus}-{int(m[5], 16)}", str(mask.bit_length() - 1), "ON" if m[6] == "A2" else "OFF")] += 1
    expected = asked - gone
    lost = expected - frames
    doubled = frames - expected
    out(f"soak {args.soak_minutes} min: {published} commands published ({failed} refused while the broker was down), "
        f"{sum(asked.values())} accepted by the bridge, {offline} dropped as their board was offline, "
        f"{sum(gone.values())} dropped when their link was lost before they went out; "
        f"{sum(frames.values())} frames at the boards: {sum(lost.values())} lost, {sum(doubled.values())} doubled; "
        f"broker restarts {len(re.findall('connection lost', text))}, link losses {len(re.findall(': lost', text))}; "
        f"RSS first {rss[0]:.1f} MB, last {rss[-1]:.1f} MB, max {max(rss):.1f} MB ({len(rss)} samples)")
    if lost or doubled:
        out(f"  lost {dict(lost)} doubled {dict(doubled)}; logs in {d}")
    return not lost and not doubled


class RawPublisher:
    """MQTT 3.1.1 publishes at QoS 0 on one connection of its own: one
    command costs a write, not a process."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client = f"fleet-bench-{os.getpid()}".encode()
        body = b"\x00\x04MQTT\x04\x02\x00\x3c" + len(client).to_bytes(2, "big") + client
        self.sock.sendall(b"\x10" + self._length(len(body)) + body)
        if self.sock.recv(4)[:1] != b"\x20":
            raise RuntimeError("no CONNACK")

    @staticmethod
    def _length(n):
        out = bytearray()
        while True:
            byte, n = n % 128, n // 128
            out.append(byte | (128 if n else 0))
            if not n:
                return bytes(out)

    def publish(self, topic, payload):
        t = topic.encode()
        body = len(t).to_bytes(2, "big") + t + payload.encode()
        self.sock.sendall(b"\x30" + self._length(len(body)) + body)

    def close(self):
        self.sock.sendall(b"\xe0\x00")
        self.sock.close()


def fleet(args, out):
    bridges, links, per_link = args.fleet_bridges, 8, 8
    boards = links * per_link
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix="bridge-fleet-") as d:
        broker = Broker(d)
        broker.start()
        sims, procs, logs = [], [], []
        try:
            for b in range(bridges):
                sim = QuietSim(args.board_sim, free_port(), os.path.join(d, f"sim{b}.log"))
                sim.proc = subprocess.Popen([args.board_sim, "--port", str(sim.port), "--boards", str(boards)],
                                            stdin=subprocess.DEVNULL, stdout=open(sim.log_path, "w"),
                                            stderr=subprocess.STDOUT)
                sims.append(sim)
            for sim in sims:
                wait_listening(sim.port)
            configs = []
            for b, sim in enumerate(sims):
                text = (f'[mqtt]\nhost = "127.0.0.1"\nport = {broker.port}\nbase_topic = "fleet{b}"\n'
                        f'client_id = "fleet-bridge-{b}"\n')
                for link in range(links):
                    text += f'[[link]]\nname = "l{link}"\ntcp = "127.0.0.1:{sim.port}"\npoll_ms = 1000\ntimeout_ms = 200\n'
                    for k in range(per_link):
                        board_id = link * per_link + k + 1
                        text += f'[[link.board]]\nid = {board_id}\nname = "b{board_id}"\n'
                path = os.path.join(d, f"fleet{b}.toml")
                with open(path, "w") as f:
                    f.write(text)
                configs.append(path)
            expected = bridges * (boards * 8 + 1)
            watcher = Watcher(broker, ["homeassistant/+/+/+/config"])
            started = time.monotonic()
            for b, path in enumerate(configs):
                log = open(os.path.join(d, f"bridge{b}.log"), "w")
                logs.append(log)
                state = os.path.join(d, f"state{b}")
                os.mkdir(state)
                procs.append(subprocess.Popen([args.bridge, "--config", path, "--state-dir", state],
                                              stdin=subprocess.DEVNULL, stdout=log, stderr=log))
            deadline = started + 120
            while True:
                with watcher._cond:
                    seen = {m[0] for m in watcher.messages if m[1] and m[0].endswith("/config")}
                if len(seen) >= expected or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            discovery_s = time.monotonic() - started
            watcher.stop()
            out(f"fleet: {bridges} bridges x {boards} boards ({bridges * boards} boards, {bridges} board-sims, "
                f"{bridges * links} TCP links, a poll a second) on one mosquitto; load average before "
                f"{load_before[0]:.1f} on {os.cpu_count()} cores")
            out(f"fleet: every discovery config on the broker ({len(seen)} of {expected}) "
                f"{discovery_s:.1f} s after the bridges' start")

            time.sleep(2)
            pids = [p.pid for p in procs]
            c0 = [cpu_seconds(pid) for pid in pids]
            b0 = cpu_seconds(broker.proc.pid)
            t0 = time.monotonic()
            rss = {pid: 0.0 for pid in pids}
            while time.monotonic() - t0 < args.fleet_seconds:
                time.sleep(1)
                for pid in pids:
                    rss[pid] = max(rss[pid], rss_mb(pid))
            span = time.monotonic() - t0
            cpu = [(cpu_seconds(pid) - c) / span * 100 for pid, c in zip(pids, c0)]
            broker_cpu = (cpu_seconds(broker.proc.pid) - b0) / span * 100
            out(f"fleet over {args.fleet_seconds} s (load average {os.getloadavg()[0]:.1f}): bridge CPU "
                f"min {min(cpu):.2f} / median {percentile(cpu, 50):.2f} / max {max(cpu):.2f} % of a core, "
                f"RSS max {max(rss.values()):.1f} MB (median {percentile(list(rss.values()), 50):.1f} MB); "
                f"broker CPU {broker_cpu:.2f} %")

            # Commands spread over every board: in order per board-sim, so
            # the n-th command to a bridge is its board-sim's n-th frame.
            rng = random.Random(7)
            state = {}
            sent = {b: [] for b in range(bridges)}
            marks = [os.path.getsize(sim.log_path) for sim in sims]
            pub = RawPublisher(broker.port)
            time.sleep(0.2)
            for _ in range(args.fleet_commands):
                b, board_id, relay = rng.randrange(bridges), rng.randint(1, boards), rng.randrange(4)
                on = not state.get((b, board_id, relay), False)
                state[(b, board_id, relay)] = on
                sent[b].append(time_of_day())
                pub.publish(f"fleet{b}/b{board_id}/relay/{relay}/set", "ON" if on else "OFF")
                time.sleep(rng.uniform(0.01, 0.03))
            time.sleep(2)
            pub.close()
            delays, missing = [], 0
            for b, sim in enumerate(sims):
                with open(sim.log_path) as f:
                    f.seek(marks[b])
                    frames = [frame_time(line) for line in f if FRAME.match(line)]
                missing += max(0, len(sent[b]) - len(frames))
                delays += [(at - when) * 1000 for when, at in zip(sent[b], frames)]
            out(f"fleet latency over {len(delays)} commands spread over {bridges * boards} boards "
                f"({missing} without a frame): set -> frame p50 {percentile(delays, 50):.1f} ms, "
                f"p99 {percentile(delays, 99):.1f} ms, max {max(delays):.1f} ms")
        finally:
            for p in procs:
                p.send_signal(signal.SIGTERM)
            for p in procs:
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            for sim in sims:
                sim.stop()
            broker.stop()
DEAD_POLL_MS = 200
DEAD_TIMEOUT_MS = 500
SILENT_BOARDS = 9
STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) ")


def stamp(line):
    """board-sim's time stamp of a line, in seconds since midnight."""
    m = STAMP.match(line)
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000 if m else None


def requests_for(lines, board_id, code):
    """The times of the requests of one code to one ID in board-sim's lines."""
    marker = f" request 68 {board_id:02X} {code} "
    return [stamp(line) for line in lines if marker in line]


def intervals_ms(times):
    return [(b - a) * 1000 for a, b in zip(times, times[1:])]


def dead_bus_case(args, bridge_path, silent):
    """One bridge on one TCP link: board 1 answers, and with silent > 0
    boards 2 .. silent + 1 are configured too but nobody answers for them.
    Returns the figures as a dict."""
    with tempfile.TemporaryDirectory(prefix="bridge-deadbus-") as d:
        broker = Broker(d)
        broker.start()
        # A second board that keeps to an ID nobody polls until it is told to
        # answer as board 2: the silent board that comes back.
        sim = BoardSim(args.board_sim, ["--port", "0", "--boards", "2" if silent else "1"])
        bridge = watcher = pub = None
        try:
            sim.start()
            if silent:
                sim.command("board 2")
                sim.command("id 200")
            port = int(sim.first_value("listening 127.0.0.1:"))
            text = (f'[mqtt]\nhost = "127.0.0.1"\nport = {broker.port}\nkeepalive_s = 10\ndiscovery = false\n'
                    f'[[link]]\nname = "bus"\ntcp = "127.0.0.1:{port}"\npoll_ms = {DEAD_POLL_MS}\n'
                    f'timeout_ms = {DEAD_TIMEOUT_MS}\n[[link.board]]\nid = 1\nname = "live"\n')
            for board_id in range(2, silent + 2):
                text += f'[[link.board]]\nid = {board_id}\nname = "silent{board_id}"\n'
            config = os.path.join(d, "bridge.toml")
            with open(config, "w") as f:
                f.write(text)
            watcher = Watcher(broker, ["kestrova/live/relay/0", "kestrova/silent2/status"])
            bridge = BridgeProcess(bridge_path, ["--config", config])
            bridge.start()
            bridge.wait_for("board live: inputs", timeout_s=20, start=0)
            online = sim.mark()

            # Reads while nothing else happens: first while the silent boards
            # are new, then once they are tried no more than the ceiling allows.
            time.sleep(args.dead_settle_seconds if silent else 0)
            settled = sim.mark()
            time.sleep(args.dead_idle_seconds)
            idle_end = sim.mark()
            first_reads = requests_for(sim.lines_since(online)[:settled - online], 1, "A7")
            reads = requests_for(sim.lines_since(settled)[:idle_end - settled], 1, "A7")

            pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port),
                                    "-t", "kestrova/live/relay/0/set", "-l"],
                                   stdin=subprocess.PIPE, text=True, bufsize=1)
            time.sleep(0.5)
            to_state, exchanges = [], []
            for i in range(args.dead_commands):
                payload = "ON" if i % 2 == 0 else "OFF"
                mark, start = sim.mark(), watcher.mark()
                sent = time.time()
                pub.stdin.write(payload + "\n")
                pub.stdin.flush()
                watcher.wait("kestrova/live/relay/0", payload, timeout_s=10, start=start)
                to_state.append((time.time() - sent) * 1000)
                # One live exchange: the command's request to its read-back's.
                lines = sim.lines_since(mark)
                command = requests_for(lines, 1, "A2" if payload == "ON" else "A3")
                read_back = [t for t in requests_for(lines, 1, "A7") if command and t >= command[0]]
                if command and read_back:
                    exchanges.append((read_back[0] - command[0]) * 1000)
                # Spread over the polling and the silent boards' tries.
                time.sleep(random.uniform(0.05, 0.35))

            comeback = None
            if silent:
                start = watcher.mark()
                sim.command("board 200")
                answering = time.time()
                sim.command("id 2")
                watcher.wait("kestrova/silent2/status", "online", timeout_s=args.dead_comeback_limit, start=start)
                comeback = time.time() - answering
            return {"to_state": to_state, "exchange": percentile(exchanges, 50) if exchanges else 0.0,
                    "first_reads": intervals_ms(first_reads), "reads": intervals_ms(reads), "comeback": comeback}
        finally:
            if pub:
                end_process(pub)
            for thing in [watcher, bridge, sim, broker]:
                if thing:
                    thing.stop()


def dead_bus(args, out):
    """The live board alone and beside silent boards, for each build given;
    the goals checked on the last build (the one in --bin)."""
    builds = ([("baseline", args.baseline_bridge)] if args.baseline_bridge else []) + [("this build", args.bridge)]
    good = True
    for label, path in builds:
        alone = dead_bus_case(args, path, 0)
        crowded = dead_bus_case(args, path, SILENT_BOARDS)

        def figures(r):
            reads = r["reads"]
            return (f"set -> new state p50 {percentile(r['to_state'], 50):.1f} ms, p99 {percentile(r['to_state'], 99):.1f} ms "
                    f"({len(r['to_state'])} commands); input reads every p50 {percentile(reads, 50):.0f} ms, "
                    f"p99 {percentile(reads, 99):.0f} ms, max {max(reads):.0f} ms ({len(reads)} intervals)")

        exchange = max(alone["exchange"], 1.0)  # board-sim stamps to the millisecond
        out(f"deadbus, {label}: live board alone on the link: {figures(alone)}; one live exchange {alone['exchange']:.1f} ms")
        first = crowded["first_reads"]
        out(f"deadbus, {label}: beside {SILENT_BOARDS} silent boards: {figures(crowded)}; in the first "
            f"{args.dead_settle_seconds:.0f} s after the live board was online, input reads every p50 "
            f"{percentile(first, 50):.0f} ms, p99 {percentile(first, 99):.0f} ms, max {max(first):.0f} ms; "
            f"a silent board answering again online after {crowded['comeback']:.1f} s")
        p50_goal = 2 * percentile(alone["to_state"], 50) + exchange
        within = sum(1 for v in crowded["reads"] if abs(v - DEAD_POLL_MS) <= exchange)
        goals = [
            (f"set -> new state p50 <= 2 x alone + one live exchange ({p50_goal:.1f} ms)",
             percentile(crowded["to_state"], 50) <= p50_goal),
            (f"set -> new state p99 <= timeout_ms ({DEAD_TIMEOUT_MS} ms)", percentile(crowded["to_state"], 99) <= DEAD_TIMEOUT_MS),
            (f"input reads every poll_ms +- one live exchange (the p50; {within} of {len(crowded['reads'])} intervals)",
             abs(percentile(crowded["reads"], 50) - DEAD_POLL_MS) <= exchange),
            (f"a silent board back online within the back-off ceiling ({args.dead_ceiling_s:.0f} s)",
             crowded["comeback"] <= args.dead_ceiling_s),
        ]
        out(f"deadbus, {label}: goals: " + "; ".join(f"{what}: {'met' if ok else 'missed'}" for what, ok in goals))
        if label == "this build":
            good = all(ok for _, ok in goals)
    return good


def pulse(args, out):
    with tempfile.TemporaryDirectory(prefix="bridge-bench-") as d:
        broker = Broker(d)
        broker.start()
        sim = BoardSim(args.board_sim, ["--port", "0", "--boards", str(PER_BUS)])
        sim.start()
        port = int(sim.first_value("listening 127.0.0.1:"))
        bridge = BridgeProcess(args.bridge, ["--config", write_config(os.path.join(d, "bridge.toml"), broker.port, [port])])
        try:
            bridge.start()
            bridge.wait_for(f"board b0-{PER_BUS}: inputs", timeout_s=20)
            relays = [(board, relay) for board in range(1, PER_BUS + 1) for relay in range(4)]
            busy_until = {r: 0.0 for r in relays}
            mark = sim.mark()
            gap = args.pulse_ms / 1000 / 10  # about ten pulses under way
            for _ in range(args.pulses):
                now = time.monotonic()
                board, relay = random.choice([r for r in relays if busy_until[r] < now])
                busy_until[(board, relay)] = now + args.pulse_ms / 1000 + 0.1
                publish(broker, f"kestrova/b0-{board}/relay/{relay}/pulse", str(args.pulse_ms))
                time.sleep(max(0.0, gap - (time.monotonic() - now)))
            time.sleep(args.pulse_ms / 1000 + 0.5)
            on_since, errors = {}, []
            for line in sim.lines_since(mark):
                m = FRAME.match(line)
                if not m:
                    continue
                key = (m[5], m[7])
                if m[6] == "A2":
                    on_since[key] = frame_time(line)
                elif key in on_since:
                    errors.append((frame_time(line) - on_since.pop(key)) * 1000 - args.pulse_ms)
            out(f"pulse accuracy over {len(errors)} pulses of {args.pulse_ms} ms (of {args.pulses} asked), "
                f"ON time at the board minus the time asked: p50 {percentile(errors, 50):+.1f} ms, "
                f"p99 {percentile(errors, 99):+.1f} ms, worst {max(errors, key=abs):+.1f} ms "
                f"(board-sim's stamps, to the millisecond)")
        finally:
            for thing in [bridge, sim, broker]:
                thing.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--only", default="load,latency,soak,deadbus")
    parser.add_argument("--load-seconds", type=int, default=30)
    parser.add_argument("--commands", type=int, default=1000)
    parser.add_argument("--soak-minutes", type=float, default=10)
    parser.add_argument("--broker-every", type=float, default=120)
    parser.add_argument("--boards-every", type=float, default=30)
    parser.add_argument("--fleet-bridges", type=int, default=16)
    parser.add_argument("--fleet-seconds", type=int, default=30)
    parser.add_argument("--fleet-commands", type=int, default=1000)
    parser.add_argument("--pulses", type=int, default=1000)
    parser.add_argument("--pulse-ms", type=int, default=200)
    parser.add_argument("--baseline-bin", help="another build's bin directory: its bridge measured beside (deadbus)")
    parser.add_argument("--dead-commands", type=int, default=200)
    parser.add_argument("--dead-settle-seconds", type=float, default=35)
    parser.add_argument("--dead-idle-seconds", type=float, default=20)
    parser.add_argument("--dead-ceiling-s", type=float, default=30, help="the back-off ceiling the goal holds to")
    parser.add_argument("--dead-comeback-limit", type=float, default=60)
    args = parser.parse_args()
    args.only = args.only.split(",")
    args.bridge = os.path.join(args.bin, "kestrova-bridge")
    args.board_sim = os.path.join(args.bin, "board-sim")
    args.cli = os.path.join(args.bin, "kestrova-cli")
    args.baseline_bridge = os.path.join(args.baseline_bin, "kestrova-bridge") if args.baseline_bin else None

    def out(line):
        print(line, flush=True)

    good = True
    if "load" in args.only or "latency" in args.only:
        load_and_latency(args, out)
    if "soak" in args.only:
        good = soak(args, out) and good
    if "fleet" in args.only:
        fleet(args, out)
    if "pulse" in args.only:
        pulse(args, out)
    if "deadbus" in args.only:
        good = dead_bus(args, out) and good
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
