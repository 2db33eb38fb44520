"""Runs tst_windows_comm_win32.exe under Wine in a throwaway prefix against the
Linux board-sim, its pseudo-terminal mapped as a two-digit COM port. When the
test prints "@end-board-sim", board-sim is ended by its PID and the test is
told "ended" on its standard input.

Usage: comm_under_wine.py --wine WINE --test TEST.EXE --board-sim BOARD-SIM"""

import sys
import time

import wine_rig

COM = "COM10"


def main():
    args = wine_rig.arguments("--test")

    with wine_rig.WinePrefix(args.wine) as prefix:
        board = wine_rig.BoardSim(args.board_sim, "--inputs", "0110", "--relays", "1000")
        try:
            prefix.map_com(COM, board.pty)
            prefix.env["KESTROVA_BOARD_COM"] = COM
            started = time.monotonic()
            test = prefix.start(args.program, [])
            for line in test.stdout:
                print(line, end="", flush=True)
                if line.strip() == "@end-board-sim":
                    print(f"board-sim (PID {board.proc.pid}) ended: exit {board.end()}", flush=True)
                    test.stdin.write("ended\n")
                    test.stdin.flush()
            status = test.wait()
            print(f"test run under Wine: {time.monotonic() - started:.1f} s", flush=True)
            return status
        finally:
            board.end()


if __name__ == "__main__":
    sys.exit(main())
