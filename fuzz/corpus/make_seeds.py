#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses, one directory per harness,
from the frames the tests use. Each input follows the script format described
at the top of its harness's source. Run from anywhere; rewrites the seeds."""
import functools
import operator
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def b(text):
    return bytes.fromhex(text)


def frame(id_, code, data=b""):
    body = bytes([id_, code, len(data)]) + data
    return b"\x68" + body + bytes([functools.reduce(operator.xor, body, 0), 0x16])


READ_STATE_REPLY = b("68 01 00 02 F6 FA 0F 16")
IDLE_STATE_REPLY = b("68 01 00 02 FF FF 03 16")
STATUS_OK = b("68 01 00 00 01 16")
VERSION_REPLY = b("68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16")
LONGEST_REPLY = frame(0x01, 0x00, bytes(range(255)))
ERROR_REPLIES = {s: b(f"68 01 {s:02X} 00 {0x01 ^ s:02X} 16") for s in (0x80, 0x81, 0x82, 0x83, 0x85)}
TEXT_LINE_299 = b"A" * 297 + b"\r\n"

READ_STATE = b("68 01 A7 01 00 A7 16")


def judgment_seeds():
    # [pending command] [flags] [window value] [buffer ...]
    def seed(pending, flags, window, buffer=b""):
        return bytes([pending, flags, window]) + buffer

    out = {
        "read-state-reply": seed(0xA7, 1, 0, READ_STATE_REPLY),
        "idle-state-reply": seed(0xA7, 1, 0, IDLE_STATE_REPLY),
        "reply-before-any-command": seed(0x00, 0, 0, READ_STATE_REPLY),
        "set-id-reply": seed(0xA0, 1, 5, STATUS_OK),
        "set-baud-reply": seed(0xA1, 1, 6, STATUS_OK),
        "relays-on-reply": seed(0xA2, 1, 0, STATUS_OK),
        "relays-off-reply": seed(0xA3, 1, 0, STATUS_OK),
        "version-reply": seed(0xA6, 1, 0, VERSION_REPLY),
        "short-version-reply-over-earlier-bytes": seed(0xA6, 3, 0, STATUS_OK),
        "bad-checksum": seed(0xA7, 1, 0, b("68 01 00 00 00 16")),
        "len-mismatch": seed(0xA7, 1, 0, b("68 05 00 02 AA AD 16")),
        "short-candidate": seed(0xA7, 1, 0, b("68 01 00 01 16")),
        "two-replies-in-one-buffer": seed(0xA7, 1, 0, READ_STATE_REPLY * 2),
        "text-line": seed(0xA7, 1, 0, b("0D 0A")),
        "block": seed(0xA7, 1, 0, b("A5 01 02 5A")),
        "no-frame": seed(0xA7, 1, 0, b("12 34")),
        "empty-buffer": seed(0xA7, 1, 0),
        "longest-reply": seed(0xA7, 1, 0, LONGEST_REPLY),
        "text-line-of-299": seed(0xA7, 1, 0, TEXT_LINE_299),
        "count-300": seed(0xA7, 5, 0, b("00 00")),
        "count-65835": seed(0xA7, 5, 0, b("FF FF")),
    }
    for status, reply in ERROR_REPLIES.items():
        out[f"error-reply-{status:02X}"] = seed(0xA7, 1, 0, reply)
    return out


def assembly_seeds():
    # op bytes: 0 serial chunk, 1 serial flood, 2 tcp arrive, 3 tcp chunk,
    # 4 tcp read, 5 tcp flood, 6 clock, 7 0 next tick / 7 1 command / 7 2 links / 7 3 out time
    def serial(chunk):
        return bytes([0, len(chunk)]) + chunk

    def tcp(chunk):
        return bytes([3, len(chunk)]) + chunk

    def clock(ms):
        return bytes([6, ms])

    command = b("07 01 A7")
    return {
        "serial-reply": command + serial(READ_STATE_REPLY) + clock(100),
        "serial-reply-in-two-chunks": command + serial(READ_STATE_REPLY[:3]) + clock(50)
        + serial(READ_STATE_REPLY[3:]) + clock(100),
        "serial-reply-split-by-the-tick": command + serial(READ_STATE_REPLY[:3]) + clock(100)
        + serial(READ_STATE_REPLY[3:]) + clock(100),
        "serial-empty-chunk": serial(b"") + clock(100),
        "serial-overflow": b("01 01 2B 41") + serial(b("0D 0A 0D 0A 0D")) + clock(100),
        "serial-flood-4096": b("01 10 00 68") + clock(100) + serial(READ_STATE_REPLY) + clock(100),
        "serial-text-line": serial(b("0D 0A")) + clock(100),
        "serial-block": serial(b("A5 01 02 5A")) + clock(100),
        "serial-longest-reply": command + serial(LONGEST_REPLY[:200]) + serial(LONGEST_REPLY[200:]) + clock(100),
        "tcp-reply": command + tcp(READ_STATE_REPLY) + clock(100),
        "tcp-4-then-3": tcp(READ_STATE_REPLY[:4]) + clock(10) + tcp(READ_STATE_REPLY[4:7]) + clock(100),
        "tcp-read-with-nothing-waiting": b("04") + clock(100),
        "tcp-waiting-then-read": b("02 08") + READ_STATE_REPLY + b("04") + clock(100),
        "tcp-flood-300-then-reply": b("05 01 2C 41 04") + clock(100) + tcp(READ_STATE_REPLY) + clock(100),
        "tcp-flood-64k": b("05 FF FF 55 04") + clock(100) + tcp(READ_STATE_REPLY) + clock(100),
        "tcp-longest-reply": command + b("02 FF") + LONGEST_REPLY[:255] + b("02 06") + LONGEST_REPLY[255:] + b("04")
        + clock(100),
        "serial-then-tcp": serial(READ_STATE_REPLY[:3]) + tcp(READ_STATE_REPLY) + clock(100),
        "tcp-then-serial": tcp(READ_STATE_REPLY[:3]) + serial(READ_STATE_REPLY[3:]) + clock(100),
        "time-out-ticks": command + b("07 00 07 00") + tcp(ERROR_REPLIES[0x81]) + b("07 00 07 00"),
        "command-while-links-down": b("07 02") + command + serial(READ_STATE_REPLY) + clock(100),
        "out-time-changed": b("07 03 00") + command + b("07 03 FF") + command + b("07 00"),
    }


def receiver_seeds():
    # [gap] [inputs] then ops: 0 chunk, 1 clock, 2 gap check, 3 forced status
    def chunk(data):
        return bytes([0, len(data)]) + data

    def clock(ms):
        return bytes([1, ms])

    def on_line(*steps, gap=50, inputs=0):
        return bytes([gap, inputs]) + b"".join(steps)

    requests = {
        "read-state": b("68 01 A7 01 00 A7 16"),
        "read-version": b("68 01 A6 01 00 A6 16"),
        "set-id-5": b("68 01 A0 01 05 A5 16"),
        "set-id-255": b("68 01 A0 01 FF 5F 16"),
        "set-baud-5": b("68 01 A1 01 05 A4 16"),
        "set-baud-6": b("68 01 A1 01 06 A7 16"),
        "relays-on": b("68 01 A2 01 06 A4 16"),
        "relays-on-upper-bits": b("68 01 A2 01 F2 50 16"),
        "relays-off": b("68 01 A3 01 06 A5 16"),
        "len-too-long": b("68 01 A7 02 00 A4 16"),
        "len-0": b("68 01 A7 00 A6 16"),
        "bad-checksum": b("68 01 A2 01 0F AC 16"),
        "unknown-command": b("68 01 55 01 00 55 16"),
        "other-id": b("68 02 A2 01 0F AE 16"),
    }
    out = {name: on_line(chunk(req), clock(60), b("02"), inputs=0x09) for name, req in requests.items()}
    out.update({
        "split-request": on_line(chunk(READ_STATE[:2]), clock(20), chunk(READ_STATE[2:5]), clock(20),
                                 chunk(READ_STATE[5:])),
        "two-requests-in-one-chunk": on_line(chunk(b("68 01 A2 01 01 A3 16") + READ_STATE)),
        "noise-before-a-request": on_line(chunk(b("12 34 16 00") + READ_STATE)),
        "false-start-byte": on_line(chunk(b("68 00 00 00") + READ_STATE)),
        "partial-dropped-on-gap": on_line(chunk(READ_STATE[:3]), clock(60), chunk(READ_STATE)),
        "partial-judged-on-gap": on_line(chunk(b("68 01 A7 02 00 A4 16")), clock(60), b("02")),
        "no-frame-bytes": on_line(chunk(b("16 01 A7 01 00 A7 16 0D 0A")), clock(60), chunk(b("68 01")), clock(60),
                                  chunk(b("68"))),
        "partial-waits-without-gap": on_line(chunk(READ_STATE[:3]), clock(255), chunk(READ_STATE[3:]), gap=0),
        "forced-status": on_line(b("03 81"), chunk(b("68 01 A2 01 0F AD 16")), b("03 FF"), chunk(READ_STATE)),
        "set-id-then-new-id": on_line(chunk(b("68 01 A0 01 05 A5 16")), chunk(READ_STATE),
                                      chunk(b("68 05 A7 01 00 A3 16"))),
        "longest-frame": on_line(chunk(frame(0x01, 0xA7, bytes(200))[:200]),
                                 chunk(frame(0x01, 0xA7, bytes(200))[200:])),
    })
    return out


def write(directory, seeds):
    path = HERE / directory
    path.mkdir(exist_ok=True)
    for old in path.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (path / name).write_bytes(data)


if __name__ == "__main__":
    write("reply_judgment", judgment_seeds())
    write("receive_assembly", assembly_seeds())
    write("board_sim_receiver", receiver_seeds())
