"""kestrova-cli.exe under Wine against the Linux board-sim, over loopback TCP
and over a COM port mapped onto board-sim's pseudo-terminal: the results and
exit statuses a script sees on Linux.

Usage: cli_under_wine.py --wine WINE --cli KESTROVA-CLI.EXE --board-sim BOARD-SIM"""

import socket
import sys
import time

import wine_rig

COM = "COM12"        # two digits: opened through the \\.\ prefix
UNMAPPED = "COM13"   # no device behind it


def closed_loopback_port():
    """A loopback port with nothing listening (bound, then let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    args = wine_rig.arguments("--cli")

    failures = []
    with wine_rig.WinePrefix(args.wine) as prefix:
        board = wine_rig.BoardSim(args.board_sim, "--inputs", "1001")
        try:
            prefix.map_com(COM, board.pty)
            links = {"tcp": ["--tcp", f"127.0.0.1:{board.port}"], "serial": ["--serial", COM]}

            def check(name, argv, status, out="", err=""):
                started = time.monotonic()
                done = prefix.run(args.program, argv)
                took = time.monotonic() - started
                ok = done.returncode == status and out in done.stdout and err in done.stderr
                print(f"{'ok  ' if ok else 'FAIL'} {name}: exit {done.returncode} in {took:.2f} s"
                      f" | {done.stdout.strip()} | {done.stderr.strip()}", flush=True)
                if not ok:
                    failures.append(f"{name}: wanted exit {status}, '{out}' on stdout, '{err}' on stderr")

            for link, how in links.items():
                board.type("relays 0000")
                check(f"{link} read-state", how + ["read-state"], 0,
                      out="IN0 on  IN1 off  IN2 off  IN3 on  RLY0 off  RLY1 off  RLY2 off  RLY3 off")
                check(f"{link} relays-on 1 3", how + ["relays-on", "1", "3"], 0, out="RLY1 RLY3")
                check(f"{link} read-state after relays-on", how + ["read-state"], 0,
                      out="RLY0 off  RLY1 on  RLY2 off  RLY3 on")
                board.type("status 83")
                check(f"{link} error status", how + ["relays-on", "0"], 1, err="Parameter Error!")
                board.type("status off")
                board.type("no-reply on")
                check(f"{link} no reply", how + ["--timeout", "300", "read-state"], 3)
                board.type("no-reply off")

            check("help names Windows' ports", ["--help"], 0, out="--serial PORT       a serial port, COM1 to COM16;")
            check("tcp refused", ["--tcp", f"127.0.0.1:{closed_loopback_port()}", "read-state"], 4,
                  err="cannot connect to 127.0.0.1:")
            check("serial no such port", ["--serial", UNMAPPED, "read-state"], 4,
                  err=f"cannot open {UNMAPPED}: no such port")
        finally:
            board.end()

    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
