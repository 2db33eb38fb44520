"""The console against the simulated board, on one link per test class. The
cases run in the order of their numbers and share one console and one board:
each leaves the window as the next expects it. Frames are typed by hand."""

import os
import tempfile
import termios
import time
import unittest

import pyatspi

from console_window import ConsoleWindow, find_application, wait_until
from processes import BoardSim, end_process, start_console

ASSEMBLY_WINDOW_S = 0.1
# How far a measured time may stray: polling over the bus, the button's
# pressed look (Qt presses an accessible button as an animated click).
SLACK_S = 0.35

INPUTS = ("IN0", "IN1", "IN2", "IN3")
RELAYS = ("RLY0", "RLY1", "RLY2", "RLY3")


class Settings:
    console = None
    board_sim = None
    serial_device = None  # the device behind SERIAL_PORT_NAME
    serial_port_name = None


class ConsoleAgainstBoard(unittest.TestCase):
    """What both links share. A subclass starts board-sim and links the
    console to it."""

    board_args = ["--inputs", "1001"]  # IN0 and IN3 active

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestrova-e2e-")
        cls.board = None
        cls.console_proc = None
        try:
            cls.board = BoardSim(Settings.board_sim, cls.board_args + cls.link_args())
            cls.board.start()
            cls.console_proc = start_console(Settings.console, os.environ["DISPLAY"],
                                             os.path.join(cls.tmp.name, "console.log"))
            cls.ui = ConsoleWindow(find_application("kestrova"))
            cls.connect()
        except BaseException:
            cls.stop_all()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stop_all()

    @classmethod
    def stop_all(cls):
        end_process(cls.console_proc)
        board_status = cls.board.stop() if cls.board else 0
        console_log = os.path.join(cls.tmp.name, "console.log")
        if os.path.exists(console_log):
            with open(console_log) as log:
                output = log.read().strip()
            if output:
                print("console output:\n" + output)
        cls.tmp.cleanup()
        if board_status != 0:
            raise AssertionError(f"board-sim ended with status {board_status}")

    def tearDown(self):
        # A message box left open would block every later case.
        self.assertEqual(self.ui.windows(), ["KESTROVA V2.21"])

    # --- steps shared by the cases ------------------------------------------

    def send(self, page, button, request, group=None):
        """Presses a command button and waits until its request is in the log;
        returns when that was seen."""
        ui = self.ui
        ui.show_page(page)
        before = ui.log_count()
        ui.click(button, group)
        wait_until(lambda: ui.log_count() > before, 3.0, f"the request of {button!r} in the log")
        sent_at = time.monotonic()
        self.assertEqual(ui.sent(), request)
        self.assertEqual(ui.log_lines(before)[0], request)
        self.log_before = before
        self.request = request
        return sent_at

    def expect_reply(self, reply, status):
        """The reply is echoed and logged after its request, and the status
        line shows the outcome."""
        ui = self.ui
        if status is not None:
            ui.wait_status(status)
        wait_until(lambda: ui.log_count() >= self.log_before + 2, 3.0, "the reply in the log")
        self.assertEqual(ui.received(), reply)
        self.assertEqual(ui.log_lines(self.log_before), [self.request, reply])

    def read_state(self, request, reply, inputs, relays):
        self.send("State", "Read State", request)
        self.expect_reply(reply, "Read ok!")
        self.assertEqual(self.ui.ticks(INPUTS), {c: c in inputs for c in INPUTS})
        self.assertEqual(self.ui.ticks(RELAYS), {c: c in relays for c in RELAYS})

    def assert_status_stays(self, text, for_s):
        deadline = time.monotonic() + for_s
        while time.monotonic() < deadline:
            self.assertEqual(self.ui.status(), text)
            time.sleep(0.02)

    def board_state(self):
        return self.board.command("state")

    # --- the cases, in order --------------------------------------------------

    def test_01_read_state_ticks_the_inputs_and_relays_of_the_reply(self):
        self.ui.set_spin("Out time", 500)
        self.read_state("68 01 A7 01 00 A7 16", "68 01 00 02 F6 FF 0A 16", ("IN0", "IN3"), ())
        # A reply stops the reply time-out.
        self.assert_status_stays("Read ok!", 0.5 + SLACK_S)

    def test_02_relays_switched_on_and_off_show_in_the_next_read_state(self):
        ui = self.ui
        ui.show_page("Operation Relay ")
        ui.set_ticked("OUT0", True)
        ui.set_ticked("OUT2", True)
        ui.set_ticked("On Relay", True)
        self.send("Operation Relay ", "Start", "68 01 A2 01 05 A7 16")
        self.expect_reply("68 01 00 00 01 16", "On Relay Successful!")
        self.read_state("68 01 A7 01 00 A7 16", "68 01 00 02 F6 FA 0F 16", ("IN0", "IN3"), ("RLY0", "RLY2"))

        ui.show_page("Operation Relay ")
        ui.set_ticked("OUT0", False)
        ui.set_ticked("Off Relay", True)
        self.send("Operation Relay ", "Start", "68 01 A3 01 04 A7 16")
        self.expect_reply("68 01 00 00 01 16", "Off Relay Successful!")
        self.read_state("68 01 A7 01 00 A7 16", "68 01 00 02 F6 FE 0B 16", ("IN0", "IN3"), ("RLY0",))
        self.assertIn("relays=1000", self.board_state())

    def test_03_read_version_shows_the_version_text_of_the_board(self):
        self.send("State", "Read Version", "68 01 A6 01 00 A6 16")
        self.expect_reply("68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16", None)
        wait_until(lambda: self.ui.version() == "V2.21", 2.0, "the version label")
        # Read Version writes no status text, and its reply stops the time-out.
        self.assert_status_stays("", 0.5 + SLACK_S)

    def test_04_set_baudrate_changes_the_rate_of_the_serial_link(self):
        ui = self.ui
        ui.show_page("Set")
        ui.choose(ui.combo("4800BPS", group="Set Baudrate"), "19200BPS")
        self.send("Set", "Begin Set", "68 01 A1 01 02 A3 16", group="Set Baudrate")
        self.expect_reply("68 01 00 00 01 16", "Set Baudrate Successful!")
        wait_until(lambda: ui.combo("4800").name == "19200", 2.0, "the serial rate list to show 19200")
        self.assertIn("baud=19200", self.board_state())
        self.after_baud_change()
        self.read_state("68 01 A7 01 00 A7 16", "68 01 00 02 F6 FE 0B 16", ("IN0", "IN3"), ("RLY0",))

    def after_baud_change(self):
        pass

    def test_05_set_id_makes_later_requests_go_to_the_new_id(self):
        ui = self.ui
        ui.show_page("Set")
        ui.set_spin("Set ID", 7)
        self.send("Set", "Begin Set", "68 01 A0 01 07 A7 16", group="Set ID")
        self.expect_reply("68 01 00 00 01 16", "Set ID Successful!")
        self.assertEqual(ui.text_of(ui.spin("Device ID")), "7")
        self.assertIn("id=7", self.board_state())
        self.read_state("68 07 A7 01 00 A1 16", "68 07 00 02 F6 FE 0D 16", ("IN0", "IN3"), ("RLY0",))

    def test_06_no_reply_times_out_at_the_out_time(self):
        ui = self.ui
        ui.set_spin("Out time", 1000)
        self.board.command("no-reply on")
        sent_at = self.send("State", "Read State", "68 07 A7 01 00 A1 16")
        self.assert_status_stays("", 0.8)
        ui.wait_status("time out!", 2 * SLACK_S)
        timed_out_after = time.monotonic() - sent_at
        print(f"'time out!' {timed_out_after * 1000:.0f} ms after the request was seen (out time 1000 ms)")
        self.assertLess(timed_out_after, 1.0 + SLACK_S)
        self.assertEqual(ui.received(), "")
        self.assertEqual(ui.log_count(), self.log_before + 1)

        # A reply at last stops the time-out.
        self.board.command("no-reply off")
        self.read_state("68 07 A7 01 00 A1 16", "68 07 00 02 F6 FE 0D 16", ("IN0", "IN3"), ("RLY0",))
        self.assert_status_stays("Read ok!", 1.0 + SLACK_S)

    def test_07_error_status_shows_its_text_then_times_out(self):
        ui = self.ui
        ui.set_spin("Out time", 500)
        for status, text in (("80", "Length Error!"), ("81", "XOR Error!"),
                             ("82", "Invalid Command!"), ("83", "Parameter Error!")):
            with self.subTest(status=status):
                self.board.command("status " + status)
                sent_at = self.send("State", "Read State", "68 07 A7 01 00 A1 16")
                ui.wait_status(text, 0.5)
                self.assertEqual(ui.received(), "")
                ui.wait_status("time out!", 0.5 + SLACK_S)
                self.assertGreater(time.monotonic() - sent_at, 0.5 - SLACK_S)
                self.assertEqual(ui.log_count(), self.log_before + 1)
                # A good reply stops the time-out before the next error.
                self.board.command("status off")
                self.read_state("68 07 A7 01 00 A1 16", "68 07 00 02 F6 FE 0D 16", ("IN0", "IN3"), ("RLY0",))

    def test_08_reply_split_across_the_assembly_window_is_no_reply(self):
        # Each part is judged alone as data that is no frame: nothing shows,
        # and the time-out stops all the same.
        gap_s = 3 * ASSEMBLY_WINDOW_S
        self.board.command("split 2")
        self.board.command(f"split-gap {int(gap_s * 1000)}")
        mark = self.board.mark()
        try:
            self.send("State", "Read State", "68 07 A7 01 00 A1 16")
            self.board.wait_line(lambda line: " sent F6 FE 0D 16" in line, start=mark)
            sent = [line.split(" sent ")[1] for line in self.board.lines_since(mark) if " sent " in line]
            self.assertEqual(sent, ["68 07 00 02", "F6 FE 0D 16"])
            self.assert_status_stays("", 0.5 + SLACK_S)
            self.assertEqual(self.ui.received(), "")
            self.assertEqual(self.ui.log_count(), self.log_before + 1)
        finally:
            self.board.command("clear")


class TcpLinkTest(ConsoleAgainstBoard):
    @classmethod
    def link_args(cls):
        return ["--port", "0"]

    @classmethod
    def connect(cls):
        ui = cls.ui
        host, _, port = cls.board.first_value("listening ").rpartition(":")
        if host != "127.0.0.1":
            raise RuntimeError(f"board-sim listens on {host}, not on the loopback address")
        ui.set_edit("Target IP", "127.0.0.1")
        ui.set_edit("Target Port", port)
        # Never click while the target could be anything but the simulator.
        target = (ui.text_of(ui.edit("Target IP")), ui.text_of(ui.edit("Target Port")))
        if target != ("127.0.0.1", port):
            raise RuntimeError(f"the target reads {target}, not the simulator; not connecting")
        ui.click("Connect TCP")
        wait_until(lambda: ui.has_button("close TCP"), 5.0, "the TCP button to read 'close TCP'")
        cls.board.wait_line(lambda line: " open 127.0.0.1:" in line, start=0)

    def test_09_peer_closing_the_connection_leaves_the_link_up_until_close_tcp(self):
        ui = self.ui
        self.board.command("close-after 1")
        mark = self.board.mark()
        self.read_state("68 07 A7 01 00 A1 16", "68 07 00 02 F6 FE 0D 16", ("IN0", "IN3"), ("RLY0",))
        self.board.wait_line(lambda line: "closed by the board" in line, start=mark)

        # The next command is echoed and logged as sent, and times out.
        mark = self.board.mark()
        self.send("State", "Read State", "68 07 A7 01 00 A1 16")
        ui.wait_status("time out!", 0.5 + SLACK_S)
        self.assertEqual(ui.log_count(), self.log_before + 1)
        self.assertEqual(ui.windows(), ["KESTROVA V2.21"])
        self.assertFalse([line for line in self.board.lines_since(mark) if " request " in line])

        ui.click("close TCP")
        wait_until(lambda: ui.has_button("connect TCP"), 3.0, "the TCP button to read 'connect TCP'")
        self.assertEqual(ui.windows(), ["KESTROVA V2.21"])

    def test_10_controls_under_the_pages_are_out_of_a_screen_readers_reach(self):
        # Once is enough: the window's tree is the same on either link.
        ui = self.ui
        ui.show_page("State")
        nowhere = {pyatspi.STATE_VISIBLE: False, pyatspi.STATE_SHOWING: False, pyatspi.STATE_FOCUSABLE: False}
        everywhere = {state: True for state in nowhere}
        # The two buttons under the pages are nameless and out of reach; every
        # other button on the window is reached as before.
        buttons = ui.on_window(pyatspi.ROLE_PUSH_BUTTON)
        covered = [b for b in buttons if ui.reaches(b) == nowhere]
        self.assertEqual([b.name for b in covered], ["", ""])
        self.assertTrue(all(ui.reaches(b) == everywhere for b in buttons if b not in covered),
                        [(b.name, ui.reaches(b)) for b in buttons])
        self.assertEqual(ui.reaches(ui.label("Label11")), nowhere)
        self.assertEqual(ui.reaches(ui.button("Read State")), everywhere)


class SerialLinkTest(ConsoleAgainstBoard):
    @classmethod
    def link_args(cls):
        return ["--link", Settings.serial_device]

    @classmethod
    def connect(cls):
        ui = cls.ui
        ui.choose(ui.combo("COM1"), Settings.serial_port_name)
        ui.click("Open com")
        wait_until(lambda: ui.has_button("CLOSE"), 5.0, "the serial button to read 'CLOSE'")
        if speed_of(Settings.serial_device) != termios.B9600:
            raise AssertionError("the serial port was not opened at 9600 baud")

    def after_baud_change(self):
        ui = self.ui
        self.board.wait_line(lambda line: "pty line now at 19200 baud" in line, start=0)
        self.assertEqual(speed_of(Settings.serial_device), termios.B19200)
        # Both ends of a pseudo-terminal share one line setting, so the board's
        # switch alone would show above. Put the line back to 9600 behind the
        # console's back: opening the port again must set the console's 19200.
        ui.click("CLOSE")
        wait_until(lambda: ui.has_button("OPEN"), 3.0, "the serial button to read 'OPEN'")
        set_speed(Settings.serial_device, termios.B9600)
        ui.click("OPEN")
        wait_until(lambda: ui.has_button("CLOSE"), 3.0, "the serial button to read 'CLOSE'")
        self.assertEqual(speed_of(Settings.serial_device), termios.B19200)


def _open_line(path):
    return os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)


def speed_of(path):
    fd = _open_line(path)
    try:
        attrs = termios.tcgetattr(fd)
        assert attrs[4] == attrs[5], "input and output speeds differ"
        return attrs[5]
    finally:
        os.close(fd)


def set_speed(path, speed):
    fd = _open_line(path)
    try:
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
    finally:
        os.close(fd)
