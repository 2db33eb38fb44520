"""kestrova-bridge as it runs: the built program against a real mosquitto
and the built board-sim (two IDs on one bus, over TCP and over a
pseudo-terminal), all started here on loopback. One scenario per run:

    bridge_e2e.py SCENARIO --bridge PATH --board-sim PATH
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
from mqtt_rig import BoardSim, Broker, BridgeProcess, Watcher, publish  # noqa: E402

BOARDS = [(1, "kitchen"), (2, "garage")]


def write_config(workdir, broker, link, mqtt="", boards=BOARDS, name="bridge.toml", board_keys=""):
    text = f'[mqtt]\nhost = "127.0.0.1"\nport = {broker.port}\nkeepalive_s = 5\n{mqtt}\n'
    text += f'[[link]]\nname = "bus"\n{link}\npoll_ms = 100\ntimeout_ms = 100\n'
    for board_id, board in boards:
        text += f'[[link.board]]\nid = {board_id}\nname = "{board}"\n{board_keys}\n'
    path = os.path.join(workdir, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def wait_first_states(watcher, boards=BOARDS, start=0):
    for _, board in boards:
        watcher.wait(f"kestrova/{board}/status", "online", start=start)
        watcher.wait(f"kestrova/{board}/version", "V2.21", start=start)
        for n in range(4):
            watcher.wait(f"kestrova/{board}/relay/{n}", "OFF", start=start)
            watcher.wait(f"kestrova/{board}/input/{n}", "OFF", start=start)


def wait_record(watcher, start, timeout_s=5.0, **fields):
    """The first record on kestrova/audit from start on with these fields."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        for m in watcher.on("kestrova/audit", start):
            r = json.loads(m[1])
            if all(r.get(k) == v for k, v in fields.items()):
                return r
        time.sleep(0.05)
    raise AssertionError(f"no record {fields}; records: {[m[1] for m in watcher.on('kestrova/audit', start)]}")


def relay_frames(sim, start):
    """The relay commands board-sim received since start."""
    return [line for line in sim.lines_since(start) if " request 68 " in line and (" A2 " in line or " A3 " in line)]


class Run:
    def __init__(self, args, workdir):
        self.args = args
        self.dir = workdir
        self.stops = []

    def started(self, thing):
        self.stops.append(thing)
        return thing

    def board_sim(self, *extra):
        sim = BoardSim(self.args.board_sim, list(extra) + ["--boards", "2"])
        sim.start()
        return self.started(sim)

    def broker(self, **options):
        broker = Broker(self.dir, **options)
        broker.start()
        return self.started(broker)

    def bridge(self, config, wait_for="started", state_dir=None, config_name=None):
        if config_name:  # the same configuration file as an earlier run
            os.replace(config, os.path.join(os.path.dirname(config), config_name))
            config = os.path.join(os.path.dirname(config), config_name)
        bridge = BridgeProcess(self.args.bridge, ["--config", config], state_dir=state_dir)
        bridge.start(wait_for)
        return self.started(bridge)

    def watcher(self, broker, filters=("kestrova/#", "homeassistant/#")):
        return self.started(Watcher(broker, filters))

    def close(self):
        for thing in reversed(self.stops):
            thing.stop()


def scenario_tcp_bus(run):
    """Two boards on one TCP link: first states and discovery, commands end
    to end, input changes, bad payloads, an error status, a silent board, a
    dropped link, SIGTERM."""
    sim = run.board_sim("--port", "0")
    sim_port = int(sim.first_value("listening 127.0.0.1:"))
    broker = run.broker()
    # A command left retained from before: cleared at start, never carried out.
    publish(broker, "kestrova/garage/relay/0/set", "ON", retain=True)
    bridge = run.bridge(write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim_port}"'))
    w = run.watcher(broker)
    bridge.wait_for("cleared 1 retained topic(s) no longer published: kestrova/garage/relay/0/set", start=0)
    late = run.watcher(broker, ["kestrova/garage/relay/0/set"])
    expect(not late.on("kestrova/garage/relay/0/set"), "no retained command left")
    late.stop()

    # First states, retained, and one discovery config per entity.
    wait_first_states(w)
    late = run.watcher(broker, ["kestrova/garage/#"])
    expect(late.wait("kestrova/garage/relay/3", "OFF")[2], "the state is retained")
    late.stop()
    configs = {}
    for board in ("kitchen", "garage"):
        for kind, entity in [("switch", f"relay{n}") for n in range(4)] + [("binary_sensor", f"input{n}") for n in range(4)]:
            topic = f"homeassistant/{kind}/kestrova_{board}/{entity}/config"
            deadline = time.monotonic() + 5
            while True:
                payload = json.loads(w.wait(topic)[1])
                if payload["device"].get("sw_version") == "V2.21" or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
                payload = json.loads(w.latest()[topic])
                if payload["device"].get("sw_version") == "V2.21":
                    break
            configs[topic] = payload
    relay = configs["homeassistant/switch/kestrova_garage/relay2/config"]
    expect(relay["command_topic"] == "kestrova/garage/relay/2/set", relay)
    expect(relay["state_topic"] == "kestrova/garage/relay/2", relay)
    expect(relay["availability_mode"] == "all", relay)
    expect([a["topic"] for a in relay["availability"]] == ["kestrova/status", "kestrova/garage/status"], relay)
    expect(relay["device"]["identifiers"] == ["kestrova_garage"] and relay["device"]["sw_version"] == "V2.21", relay)
    expect(len({c["unique_id"] for c in configs.values()}) == 16, "unique_id differs per entity")

    # A command end to end: the frame at board 2, then the new state.
    expect(relay_frames(sim, 0) == [], relay_frames(sim, 0))
    mark, start = sim.mark(), w.mark()
    publish(broker, "kestrova/garage/relay/2/set", "ON")
    sim.wait_line(lambda line: "request 68 02 A2 01 04 A5 16" in line, start=mark)
    w.wait("kestrova/garage/relay/2", "ON", start=start)
    publish(broker, "kestrova/garage/relay/2/set", "OFF")
    w.wait("kestrova/garage/relay/2", "OFF", start=start)
    expect(len(relay_frames(sim, mark)) == 2, relay_frames(sim, mark))

    # An input that changes at the board.
    sim.command("board 1")
    start = w.mark()
    sim.command("in 3 on")
    w.wait("kestrova/kitchen/input/3", "ON", start=start)
    expect(not w.on("kestrova/kitchen/input/0", start), "only the input that changed")

    # Bad payloads, topics and boards: one record each, nothing sent.
    mark, logged = sim.mark(), bridge.mark()
    publish(broker, "kestrova/garage/relay/1/set", "on")
    publish(broker, "kestrova/garage/relay/4/set", "ON")
    publish(broker, "kestrova/cellar/relay/0/set", "ON")
    for text in ['payload must be ON or OFF, not \\"on\\"', "no relay 4", "no board named cellar"]:
        bridge.wait_for(text, start=logged)
    sim.wait_line(lambda line: "request 68 02 A7" in line, start=sim.mark())
    expect(relay_frames(sim, mark) == [], relay_frames(sim, mark))

    # An error status: recorded with the board's text, the state unchanged.
    sim.command("status 83")
    logged, start = bridge.mark(), w.mark()
    publish(broker, "kestrova/kitchen/relay/1/set", "ON")
    bridge.wait_for('"board":"kitchen","relay":1,"asked":"ON","result":"error","reason":"Parameter Error!"', start=logged)
    sim.command("status off")
    expect(not w.on("kestrova/kitchen/relay/1", start), "no state change after an error status")

    # A silent board: offline after three polls, its commands dropped, back
    # when it answers again; its neighbour stays online.
    sim.command("board 1")
    start, logged = w.mark(), bridge.mark()
    sim.command("id 9")
    w.wait("kestrova/kitchen/status", "offline", start=start)
    bridge.wait_for("board kitchen: offline (no reply to 3 polls)", start=logged)
    mark = sim.mark()
    publish(broker, "kestrova/kitchen/relay/0/set", "ON")
    bridge.wait_for('"relay":0,"asked":"ON","result":"dropped","reason":"board kitchen is offline"', start=logged)
    sim.command("id 1")
    w.wait("kestrova/kitchen/status", "online", start=start)
    expect(relay_frames(sim, mark) == [], "a dropped command is never sent")
    expect(not w.on("kestrova/garage/status", start), "the other board stayed online")

    # A dropped link: both boards offline, the link reopened when the board is back.
    start, logged = w.mark(), bridge.mark()
    sim.stop()
    bridge.wait_for("link bus: lost", start=logged)
    w.wait("kestrova/kitchen/status", "offline", start=start)
    w.wait("kestrova/garage/status", "offline", start=start)
    run.board_sim("--port", str(sim_port))
    bridge.wait_for("link bus: open", start=logged)
    w.wait("kestrova/garage/status", "online", start=start)

    # SIGTERM: a clean stop, everything offline.
    start = w.mark()
    bridge.proc.send_signal(signal.SIGTERM)
    expect(bridge.proc.wait(10) == 0, "exit status 0 after SIGTERM")
    w.wait("kestrova/status", "offline", start=start)
    w.wait("kestrova/garage/status", "offline", start=start)


def scenario_audit(run):
    """Every command's outcome on kestrova/audit, seen by an MQTT 3.1.1 client,
    and answered to an MQTT 5 command's response topic with its correlation
    data: done (by set/<user>), refused, error, timeout, dropped; and a relay
    switched at the board, recorded as external."""
    sim = run.board_sim("--port", "0")
    sim_port = int(sim.first_value("listening 127.0.0.1:"))
    broker = run.broker()
    # Boards that stay online through a silent spell, for a time-out.
    bridge = run.bridge(write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim_port}"', board_keys="offline_after = 1000"))
    w = run.watcher(broker)
    replies = run.started(Watcher(broker, ["clients/e2e/#"], v5=True))
    wait_first_states(w)
    start = w.mark()

    def record(after, **fields):
        """The next record on kestrova/audit from after on with these fields."""
        deadline = time.monotonic() + 5
        index = after
        while time.monotonic() < deadline:
            for m in w.on("kestrova/audit", index):
                r = json.loads(m[1])
                if all(r.get(k) == v for k, v in fields.items()):
                    return r
            time.sleep(0.05)
        raise AssertionError(f"no record {fields}; records: {[m[1] for m in w.on('kestrova/audit', after)]}")

    # Done, asked by a user over MQTT 5: the record on the audit topic and,
    # with the correlation data, on the response topic.
    mark = sim.mark()
    publish(broker, "kestrova/garage/relay/2/set/alice", "ON", response_topic="clients/e2e/replies",
            correlation_data="req-1")
    sim.wait_line(lambda line: "request 68 02 A2 01 04 A5 16" in line, start=mark)
    done = record(start, id="req-1")
    expect({k: done[k] for k in ("board", "relay", "asked", "result", "reason", "before", "after", "source")} ==
           {"board": "garage", "relay": 2, "asked": "ON", "result": "done", "reason": None, "before": "OFF",
            "after": "ON", "source": "mqtt:alice"}, done)
    expect(done["time"].endswith("Z") and len(done["time"]) == 24, done)
    answer = replies.wait("clients/e2e/replies")
    expect(json.loads(answer[1]) == done and answer[3] == "req-1" and not answer[2], answer)

    # Refused, from an MQTT 3.1.1 client: an id the bridge made.
    publish(broker, "kestrova/garage/relay/1/set", "on")
    refused = record(start, result="refused")
    expect(refused["asked"] is None and refused["source"] == "mqtt" and refused["id"], refused)

    # The board's error status.
    sim.command("status 83")
    publish(broker, "kestrova/kitchen/relay/1/set", "ON")
    error = record(start, result="error")
    expect(error["reason"] == "Parameter Error!" and error["before"] == "OFF" and error["after"] is None, error)
    sim.command("status off")

    # Switched at the board: external.
    sim.command("board 2")
    sim.command("relay 3 on")
    external = record(start, source="external")
    expect((external["board"], external["relay"], external["asked"], external["before"], external["after"]) ==
           ("garage", 3, None, "OFF", "ON"), external)

    # No reply at all: a time-out.
    sim.command("no-reply on")
    publish(broker, "kestrova/kitchen/relay/0/set", "ON")
    timeout = record(start, result="timeout")
    expect(timeout["reason"] == "no reply" and timeout["asked"] == "ON", timeout)
    sim.command("no-reply off")

    # The link down: dropped.
    logged = bridge.mark()
    sim.stop()
    bridge.wait_for("link bus: lost", start=logged)
    answered = replies.mark()
    publish(broker, "kestrova/kitchen/relay/0/set", "OFF", response_topic="clients/e2e/replies")
    dropped = record(start, result="dropped")
    expect(dropped["reason"] == "link bus is down", dropped)
    expect(json.loads(replies.wait("clients/e2e/replies", start=answered)[1]) == dropped, replies.messages)

    # One record for each: five commands and the external change, each also
    # one line in the log.
    time.sleep(0.5)
    records = [json.loads(m[1]) for m in w.on("kestrova/audit", start)]
    expect(len(records) == 6 and len({r["id"] for r in records}) == 6, records)
    expect(not any(m[2] for m in w.on("kestrova/audit", start)), "records are not retained")
    expect(len([line for line in bridge.lines if line.startswith("audit {")]) == 6, bridge.lines)


def scenario_silent_boards(run):
    """One board that answers beside five that do not (configured, nobody
    there): the live board keeps its pace and takes commands, the silent
    ones are tried less and less often, a command for one is dropped, and
    one that starts answering is online within offline_poll_max_ms."""
    sim = run.board_sim("--port", "0")
    sim.command("board 2")
    sim.command("id 9")  # garage silent until it takes its ID back
    sim_port = int(sim.first_value("listening 127.0.0.1:"))
    broker = run.broker()
    silent = [(n, f"silent{n}") for n in range(3, 7)]
    link = f'tcp = "127.0.0.1:{sim_port}"\noffline_poll_max_ms = 2000'
    bridge = run.bridge(write_config(run.dir, broker, link, boards=BOARDS + silent))
    w = run.watcher(broker)
    wait_first_states(w, boards=BOARDS[:1])

    # Once the silent boards are out of the rounds: in 4 s the live board is
    # read about 40 times (every 100 ms; a round that polled everyone would
    # take 500 ms), each silent board tried at most 3 times (2 s apart at most).
    time.sleep(2)
    start = sim.mark()
    time.sleep(4)
    lines = sim.lines_since(start)
    reads = [line for line in lines if " request 68 01 A7 " in line]
    tries = {n: [line for line in lines if f" request 68 {n:02X} " in line] for n, _ in silent}
    expect(len(reads) >= 20, f"{len(reads)} reads of the live board in 4 s")
    expect(all(1 <= len(t) <= 3 for t in tries.values()), {n: len(t) for n, t in tries.items()})

    # Commands: to the live board, carried out; to a silent one, dropped at once.
    mark, start, logged = sim.mark(), w.mark(), bridge.mark()
    publish(broker, "kestrova/kitchen/relay/1/set", "ON")
    w.wait("kestrova/kitchen/relay/1", "ON", start=start)
    publish(broker, "kestrova/silent3/relay/0/set", "ON")
    bridge.wait_for('"board":"silent3","relay":0,"asked":"ON","result":"dropped","reason":"board silent3 is offline"',
                    start=logged)
    frames = relay_frames(sim, mark)
    expect(len(frames) == 1 and " request 68 01 A2 01 02 " in frames[0], frames)

    # Garage answers again: online at its next try.
    start = w.mark()
    sim.command("board 9")
    answering = time.monotonic()
    sim.command("id 2")
    w.wait("kestrova/garage/status", "online", timeout_s=10, start=start)
    w.wait("kestrova/garage/relay/0", "OFF", start=start)
    took = time.monotonic() - answering
    expect(took <= 2 + 1.5, f"garage online {took:.1f} s after it answers again (tried every 2 s at most)")


def scenario_pty_bus(run):
    """Two boards behind one pseudo-terminal: first states, a command, the
    device gone and back."""
    device = os.path.join(run.dir, "ttyUSB0")
    sim = run.board_sim("--link", device)
    broker = run.broker()
    bridge = run.bridge(write_config(run.dir, broker, f'serial = "{device}"\nbaud = 9600'))
    w = run.watcher(broker)
    wait_first_states(w)
    mark, start = sim.mark(), w.mark()
    publish(broker, "kestrova/kitchen/relay/0/set", "ON")
    sim.wait_line(lambda line: "request 68 01 A2 01 01 A3 16" in line, start=mark)
    w.wait("kestrova/kitchen/relay/0", "ON", start=start)

    logged = bridge.mark()
    sim.stop()
    bridge.wait_for("link bus: lost", start=logged)
    w.wait("kestrova/garage/status", "offline", start=start)
    bridge.wait_for("link bus: cannot open", start=logged)
    run.board_sim("--link", device)
    bridge.wait_for("link bus: open", timeout_s=10, start=logged)
    w.wait("kestrova/garage/status", "online", start=start)


def scenario_broker_restart(run):
    """The broker not there at start, restarted under the bridge (everything
    retained published again), and the bridge killed (its last will)."""
    run.board_sim("--port", "0")
    sim_port = int(run.stops[-1].first_value("listening 127.0.0.1:"))
    broker = Broker(run.dir)
    bridge = run.bridge(write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim_port}"'))
    bridge.wait_for("cannot connect")
    broker.start()
    run.started(broker)
    bridge.wait_for("connected", timeout_s=10)
    w = run.watcher(broker)
    wait_first_states(w)
    w.stop()

    logged = bridge.mark()
    broker.stop()
    bridge.wait_for("connection lost", start=logged)
    broker.start()
    bridge.wait_for("connected", timeout_s=10, start=logged)
    # A broker without persistence forgot everything: what is there now the
    # bridge published again.
    w = run.watcher(broker)
    wait_first_states(w)
    w.wait("homeassistant/switch/kestrova_kitchen/relay0/config")
    w.wait("kestrova/status", "online")

    start = w.mark()
    bridge.proc.kill()
    bridge.proc.wait()
    w.wait("kestrova/status", "offline", start=start)


def scenario_rule_without_broker(run):
    """A rule switches a relay while the broker is stopped (the test's own
    mosquitto, ended by its PID), the record of it in the bridge's log and
    the relay's state on the broker once it is back; a schedule with
    catch_up applies today's past entry when the board comes online."""
    sim = run.board_sim("--port", "0")
    sim_port = int(sim.first_value("listening 127.0.0.1:"))
    broker = run.broker()
    config = write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim_port}"')
    with open(config, "a") as f:
        f.write('[[rule]]\nname = "bell"\nwhen = "kitchen.input.0:rising"\ndo = "garage.relay.1:on"\nsamples = 2\n'
                '[[schedule]]\nname = "wake"\nat = "00:00"\ndo = "garage.relay.2:on"\ncatch_up = true\n')
    bridge = run.bridge(config)
    bridge.wait_for("connected", timeout_s=10)
    bridge.wait_for('"source":"schedule:wake"', timeout_s=10)
    w = run.watcher(broker)
    w.wait("kestrova/garage/relay/2", "ON")
    w.wait("kestrova/garage/relay/1", "OFF")
    w.stop()

    logged = bridge.mark()
    broker.stop()
    bridge.wait_for("connection lost", start=logged)
    sim.command("board 1")
    sim.command("in 0 on")
    line = bridge.wait_for('"source":"rule:bell"', start=logged)
    expect('"result":"done"' in line and '"after":"ON"' in line, f"the rule's switch done: {line}")
    sim.command("board 2")
    expect("relays=0110" in sim.command("state"), "garage's relay 1 switched by the rule")

    broker.start()
    bridge.wait_for("connected", timeout_s=10, start=logged)
    w = run.watcher(broker)
    w.wait("kestrova/garage/relay/1", "ON")
    w.wait("kestrova/kitchen/input/0", "ON")


def scenario_login(run):
    """A login whose password comes from password_file; a wrong one refused
    and retried."""
    broker = run.broker(users={"kestrova": "pass word"})
    sim = run.board_sim("--port", "0")
    link = f'tcp = "127.0.0.1:{sim.first_value("listening 127.0.0.1:")}"'
    password = os.path.join(run.dir, "password")
    with open(password, "w") as f:
        f.write("pass word\n")
    bridge = run.bridge(write_config(run.dir, broker, link, f'username = "kestrova"\npassword_file = "{password}"'))
    bridge.wait_for("connected")
    wait_first_states(run.watcher(broker))
    expect(not any("pass word" in line for line in bridge.lines), "the password is never logged")

    wrong = os.path.join(run.dir, "wrong")
    with open(wrong, "w") as f:
        f.write("guess")
    config = write_config(run.dir, broker, link, f'username = "kestrova"\npassword_file = "{wrong}"\n'
                          'client_id = "second"', name="wrong.toml")
    refused = run.bridge(config)
    refused.wait_for("cannot connect: refused: Not authorized; next try in 1 s", start=0)
    refused.wait_for("next try in 2 s", timeout_s=10, start=0)


def scenario_tls(run):
    """TLS with a CA and certificates made here; the broker asks for the
    bridge's client certificate."""
    d = run.dir

    def openssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, timeout=60)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "2", "-subj", "/CN=Test CA")
    with open(f"{d}/san.ext", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    for name, cn, ext in (("server", "127.0.0.1", ["-extfile", f"{d}/san.ext"]), ("client", "kestrova-bridge", [])):
        openssl("req", *key, "-keyout", f"{d}/{name}.key", "-out", f"{d}/{name}.csr", "-subj", f"/CN={cn}")
        openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
                "-CAcreateserial", "-out", f"{d}/{name}.pem", "-days", "2", *ext)
    broker = run.broker(tls={"ca": f"{d}/ca.pem", "cert": f"{d}/server.pem", "key": f"{d}/server.key",
                             "require_certificate": True, "client_cert": f"{d}/client.pem",
                             "client_key": f"{d}/client.key"})
    sim = run.board_sim("--port", "0")
    link = f'tcp = "127.0.0.1:{sim.first_value("listening 127.0.0.1:")}"'
    bridge = run.bridge(write_config(run.dir, broker, link, f'ca_file = "{d}/ca.pem"\ncert_file = "{d}/client.pem"\n'
                                     f'key_file = "{d}/client.key"'))
    bridge.wait_for("connected (TLS)")
    wait_first_states(run.watcher(broker))


def scenario_command_line(run):
    """--check, --help, --version, and each configuration error: exit 2
    with the file, line and key."""
    bridge = run.args.bridge

    def call(*args):
        p = subprocess.run([bridge] + list(args), capture_output=True, text=True, timeout=20)
        return p.returncode, p.stdout, p.stderr

    broker = Broker(run.dir)  # not started: --check talks to nobody
    good = write_config(run.dir, broker, 'tcp = "127.0.0.1:20108"')
    status, out, _ = call("--config", good, "--check")
    expect(status == 0 and "link bus: tcp 127.0.0.1:20108" in out and "board garage: ID 2" in out, out)
    status, out, _ = call("--help")
    expect(status == 0 and "--config FILE" in out and "--check" in out, out)
    status, out, _ = call("--version")
    expect(status == 0 and out.startswith("kestrova-bridge "), out)
    status, _, err = call("--frobnicate")
    expect(status == 2 and "unknown argument --frobnicate" in err, err)
    status, _, err = call("--config", os.path.join(run.dir, "missing.toml"))
    expect(status == 2 and "missing.toml: No such file or directory" in err, err)
    status, _, err = call("--config", good, "--state-dir")
    expect(status == 2 and "--state-dir needs a directory" in err, err)
    # An unusable state directory: an error at start, before the broker.
    status, _, err = call("--config", good, "--state-dir", good)
    expect(status == 1 and f"fatal: state directory {good}: not a directory" in err, err)
    status, out, _ = call("--config", good, "--check", "--state-dir", "/nowhere")
    expect(status == 0 and "state directory /nowhere" in out, out)

    cases = [
        ("[mqtt]\nport = 0\n", ":2: mqtt.port: must be 1 to 65535"),
        ("[mqtt]\ncolour = 1\n", ":2: mqtt.colour: unknown key"),
        ("[mqtt\n", ":1: "),
        ('[[link]]\nname = "a"\ntcp = "127.0.0.1:1"\n[[link.board]]\nid = 1\nname = "x"\n'
         '[[link.board]]\nid = 1\nname = "y"\n', ":8: link[0].board[1].id: ID 1 is on link \"a\" twice"),
        ('[[link]]\nname = "a"\ntcp = "127.0.0.1:1"\n[[link.board]]\nid = 1\nname = "x"\n'
         '[[link]]\nname = "b"\ntcp = "127.0.0.1:2"\n[[link.board]]\nid = 1\nname = "x"\n',
         ":12: link[1].board[0].name: board \"x\" is named twice"),
    ]
    for text, error in cases:
        path = os.path.join(run.dir, "bad.toml")
        with open(path, "w") as f:
            f.write(text)
        for extra in (["--check"], []):
            status, _, err = call("--config", path, *extra)
            expect(status == 2 and err.startswith(f"kestrova-bridge: {path}{error}"), (text, status, err))


def produced(base="kestrova", prefix="homeassistant", boards=BOARDS, discovery=True):
    """Every topic a bridge with these settings keeps retained."""
    topics = {f"{base}/status", f"{base}/bridge"}
    for _, board in boards:
        topics |= {f"{base}/{board}/status", f"{base}/{board}/version"}
        topics |= {f"{base}/{board}/{kind}/{n}" for kind in ("relay", "input") for n in range(4)}
    if discovery:
        topics |= discovery_topics(base, prefix, boards)
    return topics


def discovery_topics(base="kestrova", prefix="homeassistant", boards=BOARDS):
    node = "".join(c if c.isascii() and c.isalnum() else f"-{ord(c):02X}" for c in base)
    topics = {f"{prefix}/binary_sensor/{node}/connectivity/config"}
    for _, board in boards:
        topics |= {f"{prefix}/switch/{node}_{board}/relay{n}/config" for n in range(4)}
        topics |= {f"{prefix}/binary_sensor/{node}_{board}/input{n}/config" for n in range(4)}
    return topics


def retained_now(run, broker):
    """Topic -> payload of everything retained on the broker."""
    w = run.watcher(broker, ["#"])
    w.stop()
    return {topic: payload for topic, payload, retained in w.messages if retained}


def wait_retained(run, broker, topics, timeout_s=10.0):
    w = run.watcher(broker, ["#"])
    for topic in sorted(topics):
        w.wait(topic, timeout_s=timeout_s)
    w.stop()


# Retained by others, beside and under the base: never touched.
OTHERS = {
    "kestrova_x/status": "online",
    "kestrova_x/garage/status": "online",
    "homeassistant/switch/kestrova_x_garage/relay0/config":
        '{"name":"Relay 0","state_topic":"kestrova_x/garage/relay/0","origin":{"name":"kestrova-bridge"}}',
    "homeassistant/switch/kestrova_garage/relay0x/config": '{"name":"Lamp","state_topic":"zigbee/lamp"}',
    "homeassistant/switch/lamp/light/config": '{"name":"Lamp","state_topic":"kestrova/garage/relay/0"}',
    "kestrova/notes": "kept",
    "kestrova/garage/notes": "kept",
    "kestrova/garage/relay/7": "kept",
    "kestrova/sub/bridge": '{"host":"elsewhere","pid":7}',
    "kestrova/sub/status": "online",
}

KITCHEN = [BOARDS[0]]
GARAGE = [BOARDS[1]]
CLEANUP_CASES = [
    # (what, the first run's [mqtt] lines, how it ended, the state directory
    #  kept, the second run's [mqtt] lines and boards, what is cleared)
    ("a board removed", "", "stop", True, "", KITCHEN, produced(boards=GARAGE) - {"kestrova/status", "kestrova/bridge",
     "homeassistant/binary_sensor/kestrova/connectivity/config"}),
    ("discovery off", "", "stop", True, "discovery = false", BOARDS, discovery_topics()),
    ("base changed", "", "stop", True, 'base_topic = "kestrova2"', BOARDS, produced()),
    ("prefix changed", "", "stop", True, 'discovery_prefix = "ha"', BOARDS, discovery_topics()),
    ("killed, its state directory lost, a board removed", "", "kill", False, "", KITCHEN,
     produced(boards=GARAGE) - {"kestrova/status", "kestrova/bridge",
                                "homeassistant/binary_sensor/kestrova/connectivity/config"}),
    ("another base's topics beside it, nothing of its own gone", 'base_topic = "kestrova_y"', "stop", False, "",
     BOARDS, set()),
]


def scenario_cleanup(run):
    """What a bridge leaves retained and its next configuration no longer
    publishes is cleared at its next start, and nothing else: a table of
    (first run, how it ended, second run) -> the exact topics cleared."""
    sim = run.board_sim("--port", "0")
    link = f'tcp = "127.0.0.1:{sim.first_value("listening 127.0.0.1:")}"'
    for what, first_mqtt, ending, keep_state, second_mqtt, second_boards, cleared in CLEANUP_CASES:
        broker = run.broker()
        for topic, payload in OTHERS.items():
            publish(broker, topic, payload, retain=True)
        first_base = first_mqtt.split('"')[1] if first_mqtt else "kestrova"
        state = tempfile.mkdtemp(dir=run.dir)
        first = run.bridge(write_config(run.dir, broker, link, first_mqtt), state_dir=state)
        wait_retained(run, broker, produced(base=first_base))
        if ending == "kill":
            first.proc.kill()
        first.stop()

        w = run.watcher(broker, ["#"])
        start = w.mark()
        second = run.bridge(write_config(run.dir, broker, link, second_mqtt, boards=second_boards, name="second.toml"),
                            state_dir=state if keep_state else tempfile.mkdtemp(dir=run.dir), config_name="bridge.toml")
        second.wait_for("connected", start=0)
        publish(broker, Watcher.PROBE, "after")
        w.wait(Watcher.PROBE, "after", start=start)
        emptied = {topic for topic, payload, _ in w.messages[start:] if payload == ""}
        expect(emptied == cleared, (what, "cleared but should stay:", sorted(emptied - cleared),
                                    "left behind:", sorted(cleared - emptied)))
        now = retained_now(run, broker)
        expect(all(now.get(topic) == payload for topic, payload in OTHERS.items()),
               (what, "others' topics changed", {t: now.get(t) for t in OTHERS}))
        second.stop()
        w.stop()
        broker.stop()


def scenario_retained_command(run):
    """A command left retained is cleared at start and never carried out."""
    sim = run.board_sim("--port", "0")
    broker = run.broker()
    publish(broker, "kestrova/kitchen/relay/1/set", "ON", retain=True)
    publish(broker, "kestrova/kitchen/relay/2/set/ann", "ON", retain=True)
    bridge = run.bridge(write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim.first_value("listening 127.0.0.1:")}"'))
    bridge.wait_for("cleared 2 retained topic(s) no longer published: kestrova/kitchen/relay/1/set, "
                    "kestrova/kitchen/relay/2/set/ann", start=0)
    wait_first_states(run.watcher(broker))
    now = retained_now(run, broker)
    expect("kestrova/kitchen/relay/1/set" not in now and "kestrova/kitchen/relay/2/set/ann" not in now, now)
    expect(relay_frames(sim, 0) == [], relay_frames(sim, 0))
    expect(now["kestrova/kitchen/relay/1"] == "OFF", now)

    # One published retained while the bridge runs: refused, cleared, not sent.
    w = run.watcher(broker, ("kestrova/#",))
    start = w.mark()
    publish(broker, "kestrova/kitchen/relay/3/set", "ON", retain=True)
    record = wait_record(w, start, board="kitchen", relay=3, result="refused")
    expect("retained" in (record["reason"] or ""), record)
    w.wait("kestrova/kitchen/relay/3/set", "", start=start)
    expect("kestrova/kitchen/relay/3/set" not in retained_now(run, broker), retained_now(run, broker))
    expect(relay_frames(sim, 0) == [], relay_frames(sim, 0))


def scenario_two_bridges(run):
    """One bridge per base: a second one on a served base exits 3 naming the
    first and touching nothing; a bridge killed is taken over at once by the
    next, and so is a base whose recorded process on this host is gone."""
    sim = run.board_sim("--port", "0")
    link = f'tcp = "127.0.0.1:{sim.first_value("listening 127.0.0.1:")}"'
    broker = run.broker()
    config = write_config(run.dir, broker, link)
    state = tempfile.mkdtemp(dir=run.dir)
    w = run.watcher(broker)
    first = run.bridge(config, state_dir=state)
    wait_first_states(w)
    # One discovery config per entity on this connection, with the version.
    wait_retained(run, broker, discovery_topics())
    time.sleep(0.5)
    configs = [m for m in w.messages if m[0].endswith("/config")]
    expect(sorted(m[0] for m in configs) == sorted(discovery_topics()), sorted(m[0] for m in configs))
    expect(all('"sw_version":"V2.21"' in m[1] for m in configs if "connectivity" not in m[0]), configs[0])
    record = json.loads(w.wait("kestrova/bridge")[1])
    host = socket.gethostname()
    expect(record["pid"] == first.proc.pid and record["host"] == host and record["version"], record)

    start = w.mark()
    second = run.bridge(config, wait_for=None)
    expect(second.proc.wait(15) == 3, "exit status 3 on a served base")
    second.wait_for(f"fatal: base topic kestrova is served by another bridge, pid {first.proc.pid} on host {host} (", start=0)
    expect(not any(line.startswith(("link ", "broker ")) and "connected" in line for line in second.lines), second.lines)
    publish(broker, Watcher.PROBE, "after")
    w.wait(Watcher.PROBE, "after", start=start)
    expect([m for m in w.messages[start:] if m[0] != Watcher.PROBE] == [], w.messages[start:])
    # The first keeps working.
    publish(broker, "kestrova/garage/relay/1/set", "ON")
    w.wait("kestrova/garage/relay/1", "ON", start=start)

    # Killed: the next takes over at once (from the same state directory).
    first.proc.kill()
    first.stop()
    began = time.monotonic()
    third = run.bridge(config, state_dir=state)
    third.wait_for("connected", timeout_s=5, start=0)
    expect(time.monotonic() - began < 5, "took over at once")
    third.stop()

    # A record of a process of this host that is gone, its last will not in
    # (the broker has not noticed yet): taken over at once. Another host's
    # live record: left alone.
    gone = subprocess.Popen(["true"])
    gone.wait()
    cases = [({"host": host, "pid": gone.pid}, 0, "is gone: taking over"),
             ({"host": "elsewhere", "pid": 4242}, 3, "is served by another bridge, pid 4242 on host elsewhere")]
    for other, status, line in cases:
        publish(broker, "kestrova/bridge", json.dumps(dict(other, version="2.0", started="x"), separators=(",", ":")),
                retain=True)
        publish(broker, "kestrova/status", "online", retain=True)
        bridge = run.bridge(config, wait_for=None)
        bridge.wait_for(line, start=0)
        if status == 3:
            expect(bridge.proc.wait(15) == 3, "exit status 3")
        else:
            bridge.wait_for("connected", start=0)
            mine = retained_now(run, broker)["kestrova/bridge"]
            expect(json.loads(mine)["pid"] == bridge.proc.pid, mine)
            bridge.stop()
def scenario_pulse_kill(run):
    """A pulse from the pulse topic ends on time, its record giving the ON
    time the board had. A pulse relay ON when the bridge is killed (kill -9,
    by its PID): the bridge started again switches it OFF right after the
    read that finds it ON. A pulse of a latching relay under way when the
    bridge is killed: its OFF, owed in the state directory, is the first
    frame of the next run."""
    sim = run.board_sim("--port", "0")
    sim_port = int(sim.first_value("listening 127.0.0.1:"))
    broker = run.broker()
    relay_keys = "[[link.board.relay]]\nn = 0\npulse_ms = 60000\n"
    config = write_config(run.dir, broker, f'tcp = "127.0.0.1:{sim_port}"', boards=[(1, "gate")], board_keys=relay_keys)
    state = os.path.join(run.dir, "state")
    os.mkdir(state)
    bridge = run.bridge(config, state_dir=state)
    w = run.watcher(broker)
    wait_first_states(w, boards=[(1, "gate")])

    # The pulse topic on a latching relay: OFF after 300 ms.
    start = w.mark()
    publish(broker, "kestrova/gate/relay/1/pulse", "300")
    w.wait("kestrova/gate/relay/1", "ON", start=start)
    ended = wait_record(w, start, source="pulse")
    expect(ended["asked"] == "OFF" and ended["result"] == "done", ended)
    expect(ended["reason"].startswith("pulse of 300 ms ended: ON for "), ended)
    on_ms = int(ended["reason"].split("ON for ")[1].split(" ms")[0])
    expect(abs(on_ms - 300) <= 50, ended)

    # Relay 0 pulses for a minute; the bridge killed under it. Its OFF,
    # owed in the state directory, is the next run's first frame.
    mark = sim.mark()
    publish(broker, "kestrova/gate/relay/0/set", "ON")
    sim.wait_line(lambda line: "request 68 01 A2 01 01" in line, start=mark)
    os.kill(bridge.proc.pid, signal.SIGKILL)
    bridge.proc.wait()
    run.stops.remove(bridge)
    mark = sim.mark()
    start = w.mark()
    bridge = run.bridge(config, state_dir=state)
    sim.wait_line(lambda line: "request 68 01 A3 01 01" in line, start=mark)
    frames = [line for line in sim.lines_since(mark) if " request 68 " in line]
    expect(" A3 01 " in frames[0], f"the owed OFF is the first frame: {frames}")
    record = wait_record(w, start, source="pulse", relay=0)
    expect(record["result"] == "done" and record["reason"] == "owed by the bridge's last run", record)

    # Without the state directory's list, the pulse relay is found ON by the
    # first read and switched OFF at once.
    sim.command("relay 0 on")
    bridge.proc.kill()
    bridge.proc.wait()
    run.stops.remove(bridge)
    for name in os.listdir(state):
        if name.startswith("owed-off"):
            os.remove(os.path.join(state, name))
    mark = sim.mark()
    start = w.mark()
    bridge = run.bridge(config, state_dir=state)
    sim.wait_line(lambda line: "request 68 01 A3 01 01" in line, start=mark)
    frames = [line for line in sim.lines_since(mark) if " request 68 " in line]
    # Up to the OFF (its read-back may already have followed it).
    frames = frames[:next(i for i, line in enumerate(frames) if " A3 01 01" in line) + 1]
    # Read Version, then Read State: the OFF right after the state that found the relay ON.
    expect(len(frames) <= 3, frames)
    record = wait_record(w, start, source="pulse", relay=0)
    expect(record["result"] == "done" and
           record["reason"] == "pulse of 60.000 s ended: found ON when the bridge started", record)

    # A minute's pulse of latching relay 2; killed under it.
    mark = sim.mark()
    publish(broker, "kestrova/gate/relay/2/pulse", "60000")
    sim.wait_line(lambda line: "request 68 01 A2 01 04" in line, start=mark)
    os.kill(bridge.proc.pid, signal.SIGKILL)
    bridge.proc.wait()
    run.stops.remove(bridge)
    mark = sim.mark()
    start = w.mark()
    bridge = run.bridge(config, state_dir=state)
    sim.wait_line(lambda line: "request 68 01 A3 01 04" in line, start=mark)
    frames = [line for line in sim.lines_since(mark) if " request 68 " in line]
    expect(" A3 01 " in frames[0], f"the owed OFF is the first frame: {frames}")
    record = wait_record(w, start, source="pulse", relay=2)
    expect(record["result"] == "done" and record["asked"] == "OFF", record)


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items() if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--board-sim", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bridge-e2e-") as workdir:
        run = Run(args, workdir)
        try:
            SCENARIOS[args.scenario](run)
        except AssertionError as e:
            print(f"FAIL {args.scenario}: {e}")
            for thing in run.stops:
                if isinstance(thing, BridgeProcess):
                    print("bridge log:\n  " + "\n  ".join(thing.lines[-40:]))
            return 1
        finally:
            run.close()
    print(f"PASS {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
