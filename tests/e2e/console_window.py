"""The console's window as an operator sees it, reached through the
accessibility bus (AT-SPI): controls are found by role and accessible name,
buttons pressed, texts typed and read, ticks read. Nothing here knows the
console's code."""

import time

import pyatspi
from gi.repository import Atspi

POLL_S = 0.01

# Static labels directly on the window; the one label there that is none of
# these is the status line.
STATIC_WINDOW_LABELS = {"Device ID", "Out time", "ms", "Send Data", "Received data", "Label11"}

KEY_DOWN = 0xFF54
KEY_UP = 0xFF52


def wait_until(condition, timeout_s, what):
    """Polls condition until it holds; `what` (a text, or a callable giving
    one) names it in the failure."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            described = what() if callable(what) else what
            raise AssertionError(f"waited {timeout_s} s in vain for {described}")
        time.sleep(POLL_S)


def find_application(name, timeout_s=20.0):
    def lookup():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name and app.childCount > 0:
                return app
        return None
    return wait_until(lookup, timeout_s, f"the application {name!r} on the accessibility bus")


class Control:
    """One node of the window's tree as it was at start: its role and the
    names of its containers never change, its own name may (captions, texts)."""

    def __init__(self, node, role, name, containers):
        self.node = node
        self.role = role
        self.start_name = name
        self.containers = containers


class ConsoleWindow:
    def __init__(self, app):
        self.app = app
        # Every read goes to the program, never to a copy kept on this side.
        app.set_cache_mask(Atspi.Cache.NONE)
        self.window = app.getChildAtIndex(0)
        self._controls = []
        self._index(self.window, ())
        self._status = self._find(pyatspi.ROLE_LABEL, "", under=self.window.name, direct=True)
        self._version = self._find(pyatspi.ROLE_LABEL, under="State")
        self._log = self._find(pyatspi.ROLE_LIST, "Log")

    def _index(self, node, containers):
        name = node.name
        self._controls.append(Control(node, node.getRole(), name, containers))
        for child in node:
            if child is not None:
                self._index(child, containers + (name,))

    # --- finding controls ------------------------------------------------

    def _find(self, role, name=None, under=None, direct=False, live=False):
        """The one control of this role and name (the name at start unless
        live), inside the container of that name (directly inside: direct)."""
        found = [c for c in self._controls if c.role == role
                 and (under is None or (c.containers[-1:] == (under,) if direct else under in c.containers))
                 and (name is None or (c.node.name if live else c.start_name) == name)]
        if len(found) != 1:
            raise AssertionError(f"expected one {role} named {name!r}"
                                 f"{' in ' + repr(under) if under else ''}, found {len(found)}")
        return found[0].node

    def button(self, caption, group=None):
        return self._find(pyatspi.ROLE_PUSH_BUTTON, caption, under=group, live=True)

    def edit(self, name):
        return self._find(pyatspi.ROLE_TEXT, name)

    def label(self, name):
        return self._find(pyatspi.ROLE_LABEL, name)

    def spin(self, name):
        return self._find(pyatspi.ROLE_SPIN_BUTTON, name)

    def check_box(self, caption):
        return self._find(pyatspi.ROLE_CHECK_BOX, caption)

    def combo(self, first_entry, group=None):
        """A combo box by its first entry (its accessible name is its text)."""
        found = [c.node for c in self._controls if c.role == pyatspi.ROLE_COMBO_BOX
                 and (group is None or group in c.containers) and self._entries(c.node)[:1] == [first_entry]]
        if len(found) != 1:
            raise AssertionError(f"expected one combo box whose first entry is {first_entry!r}, found {len(found)}")
        return found[0]

    @staticmethod
    def _entries(box):
        lists = [c for c in box if c.getRole() == pyatspi.ROLE_LIST]
        return [item.name for item in lists[0]] if lists else []

    # --- acting ------------------------------------------------------------

    @staticmethod
    def _do(node, action):
        actions = node.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) == action:
                if not actions.doAction(i):
                    raise AssertionError(f"{action} refused by {node.name!r}")
                return
        raise AssertionError(f"{node.name!r} has no action {action}")

    def click(self, caption, group=None):
        self._do(self.button(caption, group), "Press")

    def show_page(self, caption):
        page = self._find(pyatspi.ROLE_FILLER, caption)
        if not page.getState().contains(pyatspi.STATE_SHOWING):
            self._do(self._find(pyatspi.ROLE_PAGE_TAB, caption), "Press")
            wait_until(lambda: page.getState().contains(pyatspi.STATE_SHOWING), 2.0, f"page {caption!r} in front")

    def set_ticked(self, caption, ticked):
        role = pyatspi.ROLE_RADIO_BUTTON if caption in ("On Relay", "Off Relay") else pyatspi.ROLE_CHECK_BOX
        box = self._find(role, caption)
        if self._checked(box) != ticked:
            self._do(box, "Toggle")
            wait_until(lambda: self._checked(box) == ticked, 2.0, f"{caption!r} ticked={ticked}")

    def type_text(self, node, text):
        node.queryEditableText().setTextContents(text)
        wait_until(lambda: self.text_of(node) == text, 2.0, f"{node.name!r} to read {text!r}")

    def set_edit(self, name, text):
        self.type_text(self.edit(name), text)

    def set_spin(self, name, value):
        self.type_text(self.spin(name), str(value))

    def choose(self, box, entry):
        """Picks an entry of a combo box as an operator would: a click into
        its text, then the arrow keys (its text alone never selects an entry)."""
        entries = self._entries(box)
        target = entries.index(entry)
        editor = [c for c in box if c.getRole() == pyatspi.ROLE_TEXT][0]
        place = editor.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(place.x + place.width // 2, place.y + place.height // 2, "b1c")
        wait_until(lambda: editor.getState().contains(pyatspi.STATE_FOCUSED), 2.0,
                   f"the input focus in the combo box {box.name!r}")
        current = entries.index(box.name) if box.name in entries else -1
        key = KEY_DOWN if target > current else KEY_UP
        for _ in range(abs(target - current)):
            pyatspi.Registry.generateKeyboardEvent(key, None, pyatspi.KEY_SYM)
        wait_until(lambda: box.name == entry, 3.0, lambda: f"{entry!r} chosen (the box shows {box.name!r})")

    # --- reading -----------------------------------------------------------

    @staticmethod
    def text_of(node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    @staticmethod
    def _checked(node):
        return node.getState().contains(pyatspi.STATE_CHECKED)

    def status(self):
        return self._status.name

    def version(self):
        return self._version.name

    def ticks(self, captions):
        return {c: self._checked(self.check_box(c)) for c in captions}

    def sent(self):
        return self.text_of(self.edit("Send Data"))

    def received(self):
        return self.text_of(self.edit("Received data"))

    def log_count(self):
        return self._log.childCount

    def log_lines(self, first):
        """The log's lines from line `first` on."""
        return [self._log.getChildAtIndex(i).name for i in range(first, self._log.childCount)]

    @staticmethod
    def reaches(node):
        """Whether a screen reader reaches the control: it skips what is
        neither visible nor showing, and Tab stops only on what is focusable."""
        states = node.getState()
        return {state: states.contains(state)
                for state in (pyatspi.STATE_VISIBLE, pyatspi.STATE_SHOWING, pyatspi.STATE_FOCUSABLE)}

    def on_window(self, role):
        """The controls of this role directly on the window, not in a frame."""
        return [c.node for c in self._controls if c.role == role and c.containers == (self.window.name,)]

    def has_button(self, caption):
        return any(c.role == pyatspi.ROLE_PUSH_BUTTON and c.node.name == caption for c in self._controls)

    def windows(self):
        """Titles of the program's top-level windows (message boxes show here)."""
        return [self.app.getChildAtIndex(i).name for i in range(self.app.childCount)]

    def wait_status(self, text, timeout_s=3.0):
        wait_until(lambda: self.status() == text, timeout_s,
                   lambda: f"the status line to read {text!r} (it reads {self.status()!r})")
