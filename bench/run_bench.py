#!/usr/bin/env python3
"""Runs every measurement of the console and its peers on a private X display
and prints one Markdown table (scripts/bench builds what it needs first).

Everything stays on this machine: a virtual display (Xvfb), loopback TCP and
pseudo-terminals. The peers (CuteCom, gtkterm) are pointed at a pseudo-terminal
served by board-sim, never at a network address. Every program gets the same
clean environment: its own HOME and runtime directory, no session bus (but the
log run with accessibility on, which gets its own).
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# Targets, as ratios or limits from the same run.
STARTUP_VS_CUTECOM = 0.5
STARTUP_VS_GTKTERM = 0.6
RSS_VS_CUTECOM = 0.4
RSS_VS_GTKTERM = 1.0
OVERHEAD_P99_MS = 3.0
IDLE_CPU_PERCENT = 0.2
LOG_LAST_OVER_FIRST = 1.5
LOG_BYTES_PER_LINE = 300.0
CLI_P50_VS_BARE = 1.2       # kestrova-cli's round trip against the bare client's turnaround
SCAN_OVER_EXPECTED = 0.05   # scan's time beyond its time-outs plus the one answer
CLI_GROWTH_PER_ROUND = 1.0  # bytes of resident memory per watch round: flat
CLI_START_VS_BARE = 1.3     # one kestrova-cli read-state, start to exit, against the bare C client's
STARTUP_VS_BARE_QT = 1.1    # the console's start-up and peak RSS against a bare Qt window's, round by round
CONSOLE_WINDOW_SIZE = "632x452"  # the operator window's size (TForm1), for the bare window of the same size


def say(*parts):
    print("bench:", *parts, file=sys.stderr, flush=True)


def parse_pairs(text):
    """key=value pairs, one per line or several on a line (values may be quoted)."""
    pairs = {}
    for key, quoted, plain in re.findall(r'(\w+)=(?:"([^"]*)"|(\S+))', text):
        pairs[key] = quoted if quoted else plain
    return pairs


class Display:
    """A private Xvfb; its number is the one the server picked itself. It does not reset when its last client
    leaves (-noreset): a reset between two measured programs took the CPU as the next one started, and a
    connection made during it failed now and then ("cannot open the display")."""

    def __init__(self, cpus=None):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class BoardSim:
    """board-sim serving a pseudo-terminal for the peers."""

    def __init__(self, program, env):
        self.proc = subprocess.Popen([program, "--pty"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env)
        self.pty = None
        for line in self.proc.stdout:
            if line.startswith("pty "):
                self.pty = line.split()[1]
            if line.strip() == "ready":
                break
        if not self.pty:
            raise RuntimeError("board-sim gave no pseudo-terminal")
        # Its event log is not needed; reading it on would only cost time.
        self.proc.stdout.close()

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)


def board_sim_tcp(bins, env):
    """board-sim on an ephemeral loopback port: (process, port)."""
    sim = subprocess.Popen([bins["sim"], "--port", "0"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, env=env)
    port = None
    for line in sim.stdout:
        if line.startswith("listening 127.0.0.1:"):
            port = int(line.strip().rsplit(":", 1)[1])
        if line.strip() == "ready":
            break
    sim.stdout.close()
    if not port:
        raise RuntimeError("board-sim gave no TCP port")
    return sim, port


def watch_memory(bins, env, rounds):
    """kestrova-cli watch --every 0 for this many rounds on TCP: its resident memory (VmRSS, KiB) sampled every
    0.1 s; the first sample after the first second and the last one."""
    sim, port = board_sim_tcp(bins, env)
    try:
        cli = subprocess.Popen([bins["cli"], "--tcp", "127.0.0.1:%d" % port, "watch", "--every", "0",
                                "--count", str(rounds)], env=env, stdout=subprocess.DEVNULL)
        started = time.monotonic()
        samples = []
        while cli.poll() is None:
            try:
                with open("/proc/%d/status" % cli.pid) as f:
                    rss = [int(l.split()[1]) for l in f if l.startswith("VmRSS:")]
                if rss:
                    samples.append((time.monotonic() - started, rss[0]))
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.1)
        if cli.wait() != 0:
            raise RuntimeError("kestrova-cli watch failed (%d)" % cli.returncode)
        settled = [kb for at, kb in samples if at >= 1.0] or [kb for _, kb in samples]
        return {"rounds": rounds, "seconds": time.monotonic() - started, "first_kib": settled[0],
                "last_kib": settled[-1], "samples": len(samples)}
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)


def scan_time(bins, env, timeout_ms):
    """kestrova-cli scan 1-254 against one board-sim (ID 1) on loopback TCP: wall time in ms."""
    sim, port = board_sim_tcp(bins, env)
    try:
        started = time.monotonic()
        out = subprocess.run([bins["cli"], "--tcp", "127.0.0.1:%d" % port, "--timeout", str(timeout_ms),
                              "scan", "1-254"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=120)
        elapsed = (time.monotonic() - started) * 1000.0
        if out.returncode != 0:
            raise RuntimeError("kestrova-cli scan failed (%d): %s" % (out.returncode, out.stderr[-2000:]))
        return {"ms": elapsed, "timeout_ms": timeout_ms, "found": out.stdout.strip()}
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)


def spawn_ms(argv, env):
    """Wall time of one run of argv, start to exit, in ms: posix_spawn and waitpid, as a shell pays for it
    (its output goes to /dev/null). Raises when the run fails."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        started = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = (time.perf_counter() - started) * 1000.0
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed (%d)" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
    return elapsed


def cli_startup(bins, env, runs):
    """What a script pays for one `kestrova-cli read-state` on loopback TCP, start to exit, against a bare C client
    that connects, sends the 7 bytes and reads the 8: paired runs side by side (which goes first alternates), after
    a warm-up, against one board-sim the bench starts on an ephemeral loopback port."""
    sim, port = board_sim_tcp(bins, env)
    try:
        cli = [bins["cli"], "--tcp", "127.0.0.1:%d" % port, "read-state"]
        bare = [bins["bare_read_state"], str(port)]
        for _ in range(max(3, runs // 20)):
            spawn_ms(cli, env)
            spawn_ms(bare, env)
        cli_ms, bare_ms, ratios = [], [], []
        for i in range(runs):
            if i % 2:
                b = spawn_ms(bare, env)
                c = spawn_ms(cli, env)
            else:
                c = spawn_ms(cli, env)
                b = spawn_ms(bare, env)
            cli_ms.append(c)
            bare_ms.append(b)
            ratios.append(c / b)
        return {"runs": runs, "cli_p50_ms": statistics.median(cli_ms), "bare_p50_ms": statistics.median(bare_ms),
                "cli_p90_ms": statistics.quantiles(cli_ms, n=10)[-1] if runs >= 2 else cli_ms[0],
                "bare_p90_ms": statistics.quantiles(bare_ms, n=10)[-1] if runs >= 2 else bare_ms[0],
                "pair_ratio_p50": statistics.median(ratios)}
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)


def cli_startup_row(S):
    return ("| One `kestrova-cli read-state` on loopback TCP, start to exit, against a bare C client (connect, 7 "
            "bytes out, 8 in), %d paired runs: p50 / p90 each; the pairs' ratio, p50 | %.2f / %.2f ms; %.2f / %.2f ms "
            "| | | ≤ %.1f × the bare client's | %.2f ×: %s |" % (
                S["runs"], S["cli_p50_ms"], S["cli_p90_ms"], S["bare_p50_ms"], S["bare_p90_ms"], CLI_START_VS_BARE,
                S["pair_ratio_p50"], verdict(S["pair_ratio_p50"] <= CLI_START_VS_BARE)))


def clean_env(home, display):
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "LANG": "C.UTF-8",
        "DISPLAY": display,
    }
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def write_peer_settings(env, pty):
    """CuteCom's default session and gtkterm's default configuration, both on the pty."""
    config = env["XDG_CONFIG_HOME"]
    os.makedirs(os.path.join(config, "CuteCom"), exist_ok=True)
    with open(os.path.join(config, "CuteCom", "CuteCom5.conf"), "w") as f:
        f.write("[sessions]\n1\\BaudRate=9600\n1\\DataBits=8\n1\\Device=%s\n1\\FlowControl=0\n"
                "1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n1\\name=Default\nsize=1\n" % pty)
    with open(os.path.join(config, ".gtktermrc"), "w") as f:
        f.write("[default]\nport=%s\nspeed=9600\nbits=8\nstopbits=1\nparity=none\nflow=none\n"
                "wait_delay=0\nwait_char=-1\nrs485_rts_time_before_tx=30\nrs485_rts_time_after_tx=30\n"
                "echo=false\ncrlfauto=false\ntimestamp=false\nfont=Monospace 12\n"
                "term_block_cursor=true\nterm_rows=80\nterm_columns=25\nterm_scrollback=10000\n"
                "term_visual_bell=true\nautoreconnect_enabled=false\nesc_clear_screen=false\n" % pty)


GAP_LOOP = """import os, resource, sys, time
os.sched_setaffinity(0, {int(sys.argv[1])})
end = time.monotonic_ns() + int(float(sys.argv[2]) * 1e9)
last = time.monotonic_ns()
switches = resource.getrusage(resource.RUSAGE_THREAD).ru_nivcsw
gaps = []
while last < end:
    now = time.monotonic_ns()
    now_switches = resource.getrusage(resource.RUSAGE_THREAD).ru_nivcsw
    if now - last > 500000:
        gaps.append((now - last, now_switches != switches))
    last, switches = now, now_switches
not_switched = [g for g, switched in gaps if not switched]
print(sum(g > 1000000 for g, _ in gaps), sum(g > 2000000 for g, _ in gaps), max([g for g, _ in gaps], default=0) / 1e6,
      sum(g > 1000000 for g in not_switched))
"""


def cpu_gaps(cpus, seconds):
    """A busy loop on each of these CPUs at once, for so many seconds: how
    often each found the time jump by more than 1 ms and 2 ms between two of
    its readings, and the largest jump. A jump during which the guest's
    scheduler never switched the loop out (its involuntary switches unchanged)
    is time the CPU itself was taken away: on a virtual machine, by its host."""
    procs = [subprocess.Popen([sys.executable, "-c", GAP_LOOP, str(cpu), str(seconds)], stdout=subprocess.PIPE,
                              text=True) for cpu in cpus]
    out = []
    for proc in procs:
        over1, over2, largest, not_switched1 = proc.communicate()[0].split()
        out.append({"over_1ms": int(over1), "over_2ms": int(over2), "max_ms": float(largest),
                    "over_1ms_not_switched": int(not_switched1)})
    return out


def run(cmd, env, timeout, cpus=None):
    result = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=timeout, preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), result.returncode, result.stderr[-2000:]))
    return parse_pairs(result.stdout)


def with_screen_reader(cmd):
    """The command inside its own session bus, where the accessibility bus
    starts on demand (with QT_LINUX_ACCESSIBILITY_ALWAYS_ON, Qt's AT-SPI
    bridge connects to it: the bench reports accessibility_active), and with
    a client listening to it as a screen reader does."""
    return ["dbus-run-session", "--", "/usr/bin/python3", os.path.join(HERE, "screen_reader_stand_in.py"),
            "--"] + cmd


def startup_programs(bins, pty=None, baselines=()):
    """The console, the bare Qt window empty and with one line of text, other builds of the console to compare
    with (keyed by their path), and the peers when there is a pseudo-terminal for gtkterm."""
    programs = {"kestrova": [bins["kestrova"]], "bare_qt": [bins["bare_qt"]],
                "bare_qt_text": [bins["bare_qt"], "--text"],
                "bare_qt_text_sized": [bins["bare_qt"], "--text", "--size", CONSOLE_WINDOW_SIZE]}
    programs.update({path: [path] for path in baselines})
    if pty:
        programs.update({"cutecom": ["cutecom"], "gtkterm": ["gtkterm", "--port", pty, "--speed", "9600"]})
    return programs


def measure_startup(bins, env, programs, runs):
    samples = {name: [] for name in programs}
    order = list(programs)
    for round_no in range(runs + 1):  # round 0 is the warm-up
        # Interleaved, so a busy moment hits all alike; each round starts with another program, so none is
        # always the one that follows the previous program's exit.
        for name in order[round_no % len(order):] + order[:round_no % len(order)]:
            pairs = run([bins["mapwatch"], "--settle-ms", "1000", "--"] + programs[name], env, 60)
            if round_no > 0:
                samples[name].append(pairs)
        say("start-up round %d/%d" % (round_no, runs))
    return samples


FLOORS = ("bare_qt", "bare_qt_text", "bare_qt_text_sized")
PEERS = ("cutecom", "gtkterm")


def consoles(s):
    """The console's builds in the samples: this build, then any other build (keyed by its path)."""
    return ["kestrova"] + [name for name in s if name not in ("kestrova",) + FLOORS + PEERS]


def startup_vs_bare_qt(s):
    """Each console build against the bare Qt windows from the same rounds: medians, and the median of the rounds'
    ratios (each round ran all within a few seconds, so a busy spell of the machine stretches all)."""
    out = {"runs": len(s["kestrova"])}
    for key, scale in (("startup_ms", 1.0), ("cpu_to_map_ms", 1.0), ("peak_rss_kb", 1 / 1024)):
        values = {name: [float(p[key]) * scale for p in s[name]] for name in s}
        out[key] = {name: summary(v) for name, v in values.items()}
        for console in consoles(s):
            for floor in FLOORS:
                k, b = values[console], values[floor]
                out[key]["%s_vs_%s_ratio_of_medians" % (console, floor)] = statistics.median(k) / statistics.median(b)
                out[key]["%s_vs_%s_round_ratio_p50" % (console, floor)] = statistics.median(
                    [x / y for x, y in zip(k, b)])
    return out


def startup_vs_bare_qt_rows(s):
    V = startup_vs_bare_qt(s)

    def row(console, title, key, unit, digits, target):
        x = V[key]
        fmt = "%%.%df %s (%%.%df–%%.%df)" % (digits, unit, digits, digits)

        def cell(stats):
            return fmt % (stats["median"], stats["min"], stats["max"])

        def against(floor):
            ratio = x["%s_vs_%s_round_ratio_p50" % (console, floor)]
            return "%.2f ×%s" % (ratio, (" " + verdict(ratio <= STARTUP_VS_BARE_QT)) if target else "")

        result = "%s (medians %.2f ×); %s the window with text; %s the window with text at the console's size" % (
            against("bare_qt"), x["%s_vs_bare_qt_ratio_of_medians" % console], against("bare_qt_text"),
            against("bare_qt_text_sized"))
        name = "kestrova" if console == "kestrova" else "`%s`" % console
        return "| %s: %s, median (min–max) of %d rounds; the rounds' ratio, p50 | %s | %s | %s | %s | %s | %s |" % (
            name, title, V["runs"], cell(x[console]), cell(x["bare_qt"]), cell(x["bare_qt_text"]),
            cell(x["bare_qt_text_sized"]),
            ("≤ %.1f × the bare window's" % STARTUP_VS_BARE_QT) if target else "(explains the above)", result)

    lines = ["| Measure | Console | Bare Qt window | Bare Qt window, one line of text | The same at the console's size (%s) "
             "| Target | Result |" % CONSOLE_WINDOW_SIZE.replace("x", " × "),
             "|---|---|---|---|---|---|---|"]
    for console in consoles(s):
        lines += [row(console, "start-up to MapNotify", "startup_ms", "ms", 1, True),
                  row(console, "CPU time to MapNotify", "cpu_to_map_ms", "ms", 1, False),
                  row(console, "peak RSS (VmHWM, 1 s after the map)", "peak_rss_kb", "MiB", 1, True)]
    return lines


def summary(values):
    values = sorted(values)
    return {"median": statistics.median(values), "min": values[0], "max": values[-1],
            "q1": values[len(values) // 4], "q3": values[(3 * len(values)) // 4]}


def micro(bins, env, min_time):
    out = subprocess.run([bins["micro"], "--benchmark_format=json", "--benchmark_min_time=%s" % min_time],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600)
    return [(b["name"], b["cpu_time"], b["real_time"], b["time_unit"]) for b in json.loads(out.stdout)["benchmarks"]]


def machine():
    lscpu = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout
    model = re.search(r"Model name:\s*(.+)", lscpu)
    cpus = re.search(r"^CPU\(s\):\s*(\d+)", lscpu, re.M)
    mem = 0
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) // 1024
    qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev"], stdout=subprocess.PIPE,
                        text=True).stdout
    peers = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\n", "cutecom", "gtkterm"],
                           stdout=subprocess.PIPE, text=True).stdout.strip().replace("\n", ", ")
    return "%s, %s CPUs, %d MiB; %s %s; Qt %s; %s" % (
        model.group(1).strip() if model else "?", cpus.group(1) if cpus else "?", mem,
        platform.system(), platform.release(), qt or "?", peers)


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def verdict(ok):
    return "met" if ok else "**missed**"


def table(r):
    s = r["startup"]
    k, c, g = (summary([float(p["startup_ms"]) for p in s[n]]) for n in ("kestrova", "cutecom", "gtkterm"))
    kc, cc, gc = (summary([float(p["cpu_to_map_ms"]) for p in s[n]]) for n in ("kestrova", "cutecom", "gtkterm"))
    kr, cr, gr = (summary([int(p["peak_rss_kb"]) / 1024 for p in s[n]]) for n in ("kestrova", "cutecom", "gtkterm"))
    runs = len(s["kestrova"])
    lines = []
    add = lines.append
    add("| Measure | kestrova | CuteCom | gtkterm | Target | Result |")
    add("|---|---|---|---|---|---|")

    def span(x, unit):
        return "%.0f %s (%.0f–%.0f)" % (x["median"], unit, x["min"], x["max"])

    add("| Start-up to MapNotify, median (min–max), %d runs | %s | %s | %s | ≤ %.1f × CuteCom, ≤ %.1f × gtkterm "
        "| %.2f × CuteCom, %.2f × gtkterm: %s |" % (
            runs, span(k, "ms"), span(c, "ms"), span(g, "ms"), STARTUP_VS_CUTECOM, STARTUP_VS_GTKTERM,
            k["median"] / c["median"], k["median"] / g["median"],
            verdict(k["median"] <= STARTUP_VS_CUTECOM * c["median"] and k["median"] <= STARTUP_VS_GTKTERM * g["median"])))
    add("| CPU time to MapNotify, median | %.0f ms | %.0f ms | %.0f ms | (explains the above) | %.2f × CuteCom, "
        "%.2f × gtkterm |" % (kc["median"], cc["median"], gc["median"], kc["median"] / cc["median"],
                              kc["median"] / gc["median"]))
    add("| Peak RSS (VmHWM, 1 s after the map), median (min–max) | %.1f MiB (%.1f–%.1f) | %.1f MiB (%.1f–%.1f) "
        "| %.1f MiB (%.1f–%.1f) | ≤ %.1f × CuteCom, ≤ %.1f × gtkterm | %.2f × CuteCom, %.2f × gtkterm: %s |" % (
            kr["median"], kr["min"], kr["max"], cr["median"], cr["min"], cr["max"], gr["median"], gr["min"],
            gr["max"], RSS_VS_CUTECOM, RSS_VS_GTKTERM, kr["median"] / cr["median"], kr["median"] / gr["median"],
            verdict(kr["median"] <= RSS_VS_CUTECOM * cr["median"] and kr["median"] <= RSS_VS_GTKTERM * gr["median"])))
    for link, title in (("tcp", "TCP"), ("serial", "pseudo-terminal")):
        L = r["latency"][link]
        add("| Read State → \"Read ok!\" on %s, %s commands: p50 / p99 | %.1f / %.1f ms | | | | |" % (
            title, L["commands"], float(L["latency_p50_ms"]), float(L["latency_p99_ms"])))
        mandated = "the 100 ms window" + (" and the poll's phase (p50 %.1f ms)" % float(L["poll_phase_p50_ms"])
                                           if link == "serial" else "")
        p99 = float(L["overhead_p99_ms"])
        add("| … overhead beyond %s: p50 / p99 | %.2f / %.2f ms | | | p99 ≤ %.0f ms | %s |" % (
            mandated, float(L["overhead_p50_ms"]), p99, OVERHEAD_P99_MS, verdict(p99 <= OVERHEAD_P99_MS)))
        add("| … the window thread's CPU time between click and paint (all its work in that span): p50 / p99 | %.2f / %.2f ms | | | | |" % (
            float(L["console_cpu_p50_ms"]), float(L["console_cpu_p99_ms"])))
        if link == "serial":
            add("| … the same without the simulated board's turnaround (click handler returned → reply readable, "
                "p50 %.2f / p99 %.2f ms): p50 / p99 | %.2f / %.2f ms | | | | |" % (
                    float(L["to_readable_p50_ms"]) - float(L["click_p50_ms"]),
                    float(L["to_readable_p99_ms"]) - float(L["click_p99_ms"]),
                    float(L["overhead_without_board_p50_ms"]), float(L["overhead_without_board_p99_ms"])))
        B = r["bare"][link]
        add("| … the same exchange by a bare client (plain POSIX calls, no window, no event loop; the request written "
            "as the console writes it, the reply read at once, the 100 ms window kept with poll()): overhead p50 / p99"
            " | %.2f / %.2f ms | | | (this machine's floor) | |" % (
                float(B["bare_overhead_p50_ms"]), float(B["bare_overhead_p99_ms"])))
        if r.get("one_cpu"):
            W = r["one_cpu"][link]
            add("| … with the display, the console and board-sim all on one CPU: overhead p50 / p99; "
                "the bare client's | %.2f / %.2f ms; %.2f / %.2f ms | | | (control) | |" % (
                    float(W["console"]["overhead_p50_ms"]), float(W["console"]["overhead_p99_ms"]),
                    float(W["bare"]["bare_overhead_p50_ms"]), float(W["bare"]["bare_overhead_p99_ms"])))
        reach = ("click → reply readable %.2f ms" % float(L["to_readable_p50_ms"]) if link == "serial"
                 else "click → reply taken in %.2f ms" % float(L["to_taken_p50_ms"]))
        add("| … its steps, p50: click handler %.2f ms; %s; assembly timer late by %.2f ms; tick → status line "
            "painted about %.2f ms | | | | | |" % (
                float(L["click_p50_ms"]), reach, float(L["tick_p50_ms"]) - 100.0,
                float(L["latency_p50_ms"]) - float(L["tick_p50_ms"]) - float(L["to_taken_p50_ms"])))
    if r.get("cli"):
        for link, title in (("tcp", "TCP"), ("serial", "pseudo-terminal")):
            C, B = r["cli"][link], r["bare"][link]
            cp50, bp50 = float(C["cli_round_trip_p50_ms"]), float(B["bare_turnaround_p50_ms"])
            add("| kestrova-cli on %s: Read State round trip as watch makes it (send → whole reply read), %s "
                "commands: p50 / p99; the bare client's turnaround (send → reply readable) | %.2f / %.2f ms; "
                "%.2f / %.2f ms | | | p50 ≤ %.1f × the bare client's | %.2f ×: %s |" % (
                    title, C["commands"], cp50, float(C["cli_round_trip_p99_ms"]), bp50,
                    float(B["bare_turnaround_p99_ms"]), CLI_P50_VS_BARE, cp50 / bp50,
                    verdict(cp50 <= CLI_P50_VS_BARE * bp50)))
    if r.get("cli_startup"):
        add(cli_startup_row(r["cli_startup"]))
    if r.get("cli_memory"):
        M = r["cli_memory"]
        growth = (M["last_kib"] - M["first_kib"]) * 1024.0 / M["rounds"]
        add("| kestrova-cli watch --every 0, %d rounds on TCP (%.1f s): resident memory after the first second / "
            "at the end; growth per round | %d / %d KiB; %.2f bytes | | | ≤ %.0f byte | %s |" % (
                M["rounds"], M["seconds"], M["first_kib"], M["last_kib"], growth, CLI_GROWTH_PER_ROUND,
                verdict(growth <= CLI_GROWTH_PER_ROUND)))
    if r.get("scan"):
        S = r["scan"]
        expected = 253 * S["timeout_ms"] + float(r["cli"]["tcp"]["cli_round_trip_p50_ms"])
        over = S["ms"] / expected - 1.0
        add("| kestrova-cli scan 1-254, one board (ID 1) on TCP, --timeout %d: wall time against 253 time-outs plus "
            "one answer (%.0f ms) | %.0f ms (%+.1f %%) | | | within %.0f %% | %s |" % (
                S["timeout_ms"], expected, S["ms"], 100.0 * over, 100.0 * SCAN_OVER_EXPECTED,
                verdict(abs(over) <= SCAN_OVER_EXPECTED)))
    if r.get("cpu_gaps"):
        G = r["cpu_gaps"]

        def gaps(runs):
            return "; ".join("%d > 1 ms (%d of them with the loop never switched out), %d > 2 ms, largest %.1f ms" % (
                g["over_1ms"], g["over_1ms_not_switched"], g["over_2ms"], g["max_ms"]) for g in runs)
        add("| The CPUs taken away: a busy loop's jumps in time over %.0f s, on one CPU alone / on each of %d CPUs "
            "at once | %s / %s | | | (the machine) | |" % (
                r["cpu_gap_seconds"], len(G["together"]), gaps(G["alone"]), gaps(G["together"])))
    for state, title in (("none", "no link"), ("serial", "serial port open on a pty"), ("tcp", "TCP connected")):
        I = r["idle"][state]
        pct = float(I["cpu_percent"])
        add("| Idle CPU, %s, %.0f s (in-process) | %.3f %% of a core (%s ms, %s wake-ups/s) | | | ≤ %.1f %% | %s |" % (
            title, float(I["seconds"]), pct, I["cpu_ms"], I["wakeups_per_s"], IDLE_CPU_PERCENT,
            verdict(pct <= IDLE_CPU_PERCENT)))
    if r.get("idle_binary"):
        B = r["idle_binary"]
        pct = 100.0 * float(B["idle_cpu_ms"]) / (1000.0 * float(B["idle_s"]))
        add("| Idle CPU, no link, the kestrova binary itself, %.0f s | %.3f %% of a core (%s ms) | | | ≤ %.1f %% "
            "| %s |" % (float(B["idle_s"]), pct, B["idle_cpu_ms"], IDLE_CPU_PERCENT, verdict(pct <= IDLE_CPU_PERCENT)))
    G = r["log"]
    ratio = float(G["last_over_first"])
    per_line = float(G["rss_bytes_per_line"])
    add("| Log: %s additions (a session's request and reply lines), window shown: total | %.1f s | | | | |" % (
        G["lines"], float(G["total_s"])))
    add("| … last 1 000 vs first 1 000: wall clock (CPU time); median addition, wall (CPU) | %s ms vs %s ms = %.2f × "
        "(CPU %.2f ×); median %.2f × (CPU %.2f ×) | | | ≤ %.1f × | %s |" % (
            G["last_ms"], G["first_ms"], ratio, float(G["last_over_first_cpu"]), float(G["last_over_first_median"]),
            float(G["last_over_first_cpu_median"]), LOG_LAST_OVER_FIRST, verdict(ratio <= LOG_LAST_OVER_FIRST)))
    add("| … RSS growth per line | %.0f bytes | | | ≤ %.0f bytes | %s |" % (
        per_line, LOG_BYTES_PER_LINE, verdict(per_line <= LOG_BYTES_PER_LINE)))
    if "save_ms" in G:
        add("| … \"Save log as…\" of all %s lines (%.1f MB, written through a temporary file) | %.0f ms | | | | |" % (
            G["lines"], float(G["saved_bytes"]) / 1e6, float(G["save_ms"])))
    if r.get("log_distinct"):
        D = r["log_distinct"]
        add("| Log: %s additions that all differ: last vs first 1 000; RSS per line | %.2f × (CPU %.2f ×); %.0f bytes "
            "| | | ≤ %.1f ×; ≤ %.0f bytes | %s; %s |" % (
                D["lines"], float(D["last_over_first"]), float(D["last_over_first_cpu"]),
                float(D["rss_bytes_per_line"]), LOG_LAST_OVER_FIRST, LOG_BYTES_PER_LINE,
                verdict(float(D["last_over_first"]) <= LOG_LAST_OVER_FIRST),
                verdict(float(D["rss_bytes_per_line"]) <= LOG_BYTES_PER_LINE)))
    if r.get("log_accessible"):
        A = r["log_accessible"]
        sample = 1000.0
        active = A.get("accessibility_active") == "yes"
        add("| Log with accessibility on (AT-SPI bridge %s): ms per added line, first 1 000 vs last 1 000 "
            "of %s | %.3f ms vs %.3f ms = %.2f × (CPU %.2f ×) | | | ≤ %.1f ×, active | %s |" % (
                "active" if active else "NOT active: no figure", A["lines"], float(A["first_ms"]) / sample,
                float(A["last_ms"]) / sample, float(A["last_over_first"]), float(A["last_over_first_cpu"]),
                LOG_LAST_OVER_FIRST, verdict(active and float(A["last_over_first"]) <= LOG_LAST_OVER_FIRST)))
    lines.append("")
    lines.append("| Micro-benchmark | CPU time | Wall time |")
    lines.append("|---|---|---|")
    for name, cpu, real, unit in r["micro"]:
        lines.append("| %s | %.1f %s | %.1f %s |" % (name, cpu, unit, real, unit))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="the build's bin directory")
    ap.add_argument("--runs", type=int, default=9, help="start-up runs per program after the warm-up")
    ap.add_argument("--commands", type=int, default=200, help="commands per link for the latency")
    ap.add_argument("--idle-seconds", type=float, default=30.0, help="length of each idle window")
    ap.add_argument("--binary-idle-seconds", type=float, default=10.0,
                    help="idle window of the kestrova binary itself (0: skip)")
    ap.add_argument("--log-lines", type=int, default=100000)
    ap.add_argument("--distinct-log-lines", type=int, default=20000,
                    help="a second log run whose lines all differ (0: skip)")
    ap.add_argument("--accessible-log-lines", type=int, default=60000,
                    help="a log run with accessibility on, as with a screen reader running (0: skip)")
    ap.add_argument("--micro-min-time", default="0.2")
    ap.add_argument("--no-one-cpu-control", dest="one_cpu_control", action="store_false",
                    help="skip the latency runs with everything on one CPU")
    ap.add_argument("--gap-seconds", type=float, default=10.0,
                    help="length of each busy-loop check of the CPUs being taken away (0: skip)")
    ap.add_argument("--cli-rounds", type=int, default=100000,
                    help="kestrova-cli watch rounds in a row for its memory (0: skip)")
    ap.add_argument("--scan-timeout-ms", type=int, default=20, help="kestrova-cli scan's time-out per ID")
    ap.add_argument("--cli-startup-runs", type=int, default=400,
                    help="paired runs of kestrova-cli read-state and the bare C client (0: skip)")
    ap.add_argument("--only", choices=["cli-startup", "startup"],
                    help="run only this measurement and print its rows: cli-startup (no display, no peers), "
                         "startup (the console against the bare Qt window, no peers)")
    ap.add_argument("--baseline", action="append", default=[],
                    help="with --only startup: another build of kestrova (the one before a change) timed in the "
                         "same rounds; may be given more than once")
    ap.add_argument("--output", help="also write the report (Markdown) here")
    ap.add_argument("--json", help="also write the raw figures (JSON) here")
    a = ap.parse_args()

    bins = {
        "kestrova": os.path.join(a.bin, "kestrova"),
        "sim": os.path.join(a.bin, "board-sim"),
        "console": os.path.join(a.bin, "kestrova-bench-console"),
        "micro": os.path.join(a.bin, "kestrova-bench-micro"),
        "mapwatch": os.path.join(a.bin, "kestrova-mapwatch"),
        "cli": os.path.join(a.bin, "kestrova-cli"),
        "bare_read_state": os.path.join(a.bin, "kestrova-bench-bare-read-state"),
        "bare_qt": os.path.join(a.bin, "kestrova-bench-bare-qt-window"),
    }
    if a.only == "cli-startup":
        for key in ("sim", "cli", "bare_read_state"):
            if not os.access(bins[key], os.X_OK):
                sys.exit("bench: %s is missing (build first: scripts/bench)" % bins[key])
        S = cli_startup(bins, dict(os.environ), max(1, a.cli_startup_runs))
        print("Load average after: %s\n\n%s" % (loadavg(), cli_startup_row(S)))
        if a.json:
            with open(a.json, "w") as f:
                json.dump({"cli_startup": S}, f, indent=1)
        return
    if a.only == "startup":
        for key in ("kestrova", "bare_qt", "mapwatch"):
            if not os.access(bins[key], os.X_OK):
                sys.exit("bench: %s is missing (build first: scripts/bench)" % bins[key])
        if not shutil.which("Xvfb"):
            sys.exit("bench: Xvfb is not installed (scripts/bench installs it)")
        load_before = loadavg()
        home = tempfile.mkdtemp(prefix="kestrova-bench-")
        display = Display()
        try:
            say("start-up and peak RSS on %s, the console against a bare Qt window" % display.name)
            S = measure_startup(bins, clean_env(home, display.name), startup_programs(bins, baselines=a.baseline),
                                max(1, a.runs))
        finally:
            display.close()
            shutil.rmtree(home, ignore_errors=True)
        print("Load average before / after: %s / %s\n\n%s" % (load_before, loadavg(),
                                                               "\n".join(startup_vs_bare_qt_rows(S))))
        if a.json:
            with open(a.json, "w") as f:
                json.dump({"startup": S}, f, indent=1)
        return
    for path in bins.values():
        if not os.access(path, os.X_OK):
            sys.exit("bench: %s is missing (build first: scripts/bench)" % path)
    for peer in ("cutecom", "gtkterm", "Xvfb", "dbus-run-session"):
        if not shutil.which(peer):
            sys.exit("bench: %s is not installed (scripts/bench installs it)" % peer)

    started = time.time()
    load_before = loadavg()
    home = tempfile.mkdtemp(prefix="kestrova-bench-")
    display = Display()
    results = {}
    try:
        env = clean_env(home, display.name)
        sim = BoardSim(bins["sim"], env)
        try:
            write_peer_settings(env, sim.pty)
            say("start-up and peak RSS on %s, peers on %s" % (display.name, sim.pty))
            results["startup"] = measure_startup(bins, env, startup_programs(bins, sim.pty), a.runs)
        finally:
            sim.close()

        results["latency"] = {}
        for link in ("tcp", "serial"):
            say("latency on %s, %d commands" % (link, a.commands))
            results["latency"][link] = run([bins["console"], "latency", "--link", link, "--count", str(a.commands),
                                            "--board-sim", bins["sim"]], env, 900)

        say("the same exchange by a bare client, %d commands a link" % a.commands)
        results["bare"] = {link: run([bins["console"], "bare", "--link", link, "--count", str(a.commands),
                                      "--board-sim", bins["sim"]], env, 900) for link in ("tcp", "serial")}

        say("kestrova-cli's round trip, %d commands a link" % a.commands)
        results["cli"] = {link: run([bins["console"], "cli", "--link", link, "--count", str(a.commands),
                                     "--board-sim", bins["sim"]], env, 900) for link in ("tcp", "serial")}
        if a.cli_rounds > 0:
            say("kestrova-cli's memory over %d watch rounds" % a.cli_rounds)
            results["cli_memory"] = watch_memory(bins, env, a.cli_rounds)
        if a.cli_startup_runs > 0:
            say("one kestrova-cli read-state against a bare C client, %d pairs" % a.cli_startup_runs)
            results["cli_startup"] = cli_startup(bins, env, a.cli_startup_runs)
        say("kestrova-cli scan 1-254, --timeout %d" % a.scan_timeout_ms)
        results["scan"] = scan_time(bins, env, a.scan_timeout_ms)

        if a.one_cpu_control:
            # The same runs with the display, the console and board-sim all on one CPU.
            cpu = {min(os.sched_getaffinity(0))}
            say("latency again with everything on CPU %d" % min(cpu))
            one_display = Display(cpu)
            try:
                one_env = clean_env(home, one_display.name)
                results["one_cpu"] = {link: {
                    "console": run([bins["console"], "latency", "--link", link, "--count", str(a.commands),
                                    "--board-sim", bins["sim"]], one_env, 900, cpu),
                    "bare": run([bins["console"], "bare", "--link", link, "--count", str(a.commands),
                                 "--board-sim", bins["sim"]], one_env, 900, cpu),
                } for link in ("tcp", "serial")}
            finally:
                one_display.close()

        if a.gap_seconds > 0:
            cpus = sorted(os.sched_getaffinity(0))
            say("busy loops: on CPU %d alone, then on all %d CPUs at once, %.0f s each" % (
                cpus[0], len(cpus), a.gap_seconds))
            results["cpu_gap_seconds"] = a.gap_seconds
            results["cpu_gaps"] = {"alone": cpu_gaps(cpus[:1], a.gap_seconds),
                                   "together": cpu_gaps(cpus, a.gap_seconds)}

        results["idle"] = {}
        for state in ("none", "serial", "tcp"):
            say("idle, %s, %.0f s" % (state, a.idle_seconds))
            results["idle"][state] = run([bins["console"], "idle", "--state", state, "--seconds", str(a.idle_seconds),
                                          "--board-sim", bins["sim"]], env, a.idle_seconds + 120)
        if a.binary_idle_seconds > 0:
            say("idle, the kestrova binary, %.0f s" % a.binary_idle_seconds)
            results["idle_binary"] = run([bins["mapwatch"], "--settle-ms", "2000", "--idle-s",
                                          str(a.binary_idle_seconds), "--", bins["kestrova"]], env,
                                         a.binary_idle_seconds + 60)

        say("log growth, %d lines" % a.log_lines)
        results["log"] = run([bins["console"], "log", "--lines", str(a.log_lines)], env, 1800)
        if a.distinct_log_lines > 0:
            say("log growth, %d lines that all differ" % a.distinct_log_lines)
            results["log_distinct"] = run([bins["console"], "log", "--lines", str(a.distinct_log_lines),
                                           "--texts", "distinct"], env, 1800)
        if a.accessible_log_lines > 0:
            say("log growth with accessibility on, %d lines" % a.accessible_log_lines)
            results["log_accessible"] = run(with_screen_reader(
                [bins["console"], "log", "--lines", str(a.accessible_log_lines), "--accessibility", "on"]),
                dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"), 1800)

        say("micro-benchmarks")
        results["micro"] = micro(bins, env, a.micro_min_time)
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)

    report = "\n".join([
        "Machine: " + machine(),
        "Scheduling: nice %d for every measured program (inherited from this run)." % os.nice(0),
        "Date: " + datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "Load average before / after: %s / %s; the run took %.0f s." % (load_before, loadavg(), time.time() - started),
        "",
        table(results),
        "",
        "\n".join(startup_vs_bare_qt_rows(results["startup"])),
        "",
    ])
    print(report)
    if a.output:
        with open(a.output, "w") as f:
            f.write(report)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
