"""The shortcut picker of the settings page inside the real program: keys
pressed on the X server's keyboard, as WebKitGTK hands them to the page, end
up as the saved shortcut. Run inside scripts/desktop-session with the
tests' build.
"""

import ctypes
import json
import unittest

import oryn_desktop as desk
from oryn_desktop import Program, wait_until

RECORDING = "Tape ta combinaison ou une touche seule…"

# What the page saw of each key, kept for the failure message: WebKitGTK's
# names for some keys differ from the browsers'.
WATCH_KEYS = """
window.__keys = [];
for (const type of ["keydown", "keyup"]) {
  window.addEventListener(type, (e) => window.__keys.push(
    [type, e.code, e.key, e.ctrlKey, e.altKey, e.shiftKey, e.metaKey].join(" ")), true);
}
return "ok";
"""

CAP = """
const cap = document.querySelector(".key-cap");
return JSON.stringify(cap ? {text: cap.textContent, recording: cap.classList.contains("recording")} : null);
"""


class Keyboard:
    """Key presses and releases of single keys through XTest, as a keyboard
    makes them. xdotool also presses the key of a modifier's own mask before
    a modifier (Super_L before Super_R), which a keyboard never does."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        assert self.display, "no X display"

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def send(self, name, press):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        assert code, f"no key for {name}"
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if press else 0, 0)
        self.x11.XSync(self.display, 0)

    def play(self, steps):
        """Each step is "+Name" (press), "-Name" (release) or "Name" (both);
        names are X key names."""
        for step in steps:
            if step[0] in "+-":
                self.send(step[1:], step[0] == "+")
            else:
                self.send(step, True)
                self.send(step, False)


class ShortcutPickerTest(unittest.TestCase):
    def setUp(self):
        # Signed in, so the main page shows the settings; a second launch
        # brings the main window to the front.
        desk.set_up_session(self, "e2e-token")
        self.program = Program()
        self.addCleanup(self.program.stop)
        self.program.wait_ready()
        code, _, stderr, _ = desk.second_launch()
        self.assertEqual(code, 0, stderr)
        main = self.program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], 10, what="the main window")
        wait_until(lambda: desk.active_window() == main, 10, what="the main window to have the focus")
        wait_until(lambda: self.cap() is not None, 30, what="the settings tab")
        self.program.eval("main", WATCH_KEYS)
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    def cap(self):
        return json.loads(self.program.try_eval("main", CAP) or "null")

    def shortcut(self):
        return self.program.command("app_state")["value"]["settings"]["shortcut"]

    def record(self, *steps):
        """Switches recording on with a click on the key cap, then plays the
        steps on the keyboard."""
        if self.cap()["recording"]:
            # A case that failed left recording on.
            self.keyboard.play(["Escape"])
            wait_until(lambda: not self.cap()["recording"], 30, what="Escape to end recording")
        self.program.eval("main", "window.__keys.length = 0; document.querySelector('.key-cap').click(); return 'ok'")
        wait_until(lambda: (self.cap() or {}).get("recording"), 30, what="the key cap to record")
        self.assertEqual(self.cap()["text"], RECORDING)
        self.keyboard.play(steps)

    def seen(self):
        return json.loads(self.program.eval("main", "return JSON.stringify(window.__keys)"))

    def test_keys_pressed_on_the_keyboard_are_saved(self):
        # (what, key steps, saved shortcut, key cap afterwards)
        # No case presses the shortcut saved by the case before it: the
        # program holds that combination for itself, and the page never
        # sees it.
        cases = [
            ("right Super alone", ["+Super_R", "-Super_R"], "Solo:MetaRight", "Win droite"),
            ("right Super and J", ["+Super_R", "j", "-Super_R"], "Super+KeyJ", "Win + J"),
            ("Ctrl, Super and K", ["+Control_L", "+Super_L", "k", "-Super_L", "-Control_L"], "Control+Super+KeyK",
             "Ctrl + Win + K"),
            ("left Super and J", ["+Super_L", "j", "-Super_L"], "Super+KeyJ", "Win + J"),
            ("right Ctrl alone", ["+Control_R", "-Control_R"], "Solo:ControlRight", "Ctrl droite"),
            ("Ctrl and D", ["+Control_L", "d", "-Control_L"], "Control+KeyD", "Ctrl + D"),
            ("F9 alone", ["F9"], "F9", "F9"),
        ]
        for what, steps, shortcut, label in cases:
            with self.subTest(what):
                self.record(*steps)
                try:
                    wait_until(lambda: self.shortcut() == shortcut, 30, 0.1, what=f"{shortcut} to be saved")
                    wait_until(lambda: self.cap() == {"text": label, "recording": False}, 30, 0.1,
                               what=f"the key cap to read {label}")
                except AssertionError as failure:
                    raise AssertionError(f"{failure}; the page saw {self.seen()}, the cap is {self.cap()}") from None

    def test_a_lone_modifier_or_letter_keeps_recording_and_escape_ends_it(self):
        before = self.shortcut()
        self.record("Super_L", "a", "Shift_L")
        # The page has seen every key and still records; nothing was saved.
        wait_until(lambda: len(self.seen()) >= 6, 30, what="the keys to reach the page")
        self.assertEqual(self.cap(), {"text": RECORDING, "recording": True}, self.seen())
        self.keyboard.play(["Escape"])
        wait_until(lambda: not self.cap()["recording"], 30, what="Escape to end recording")
        self.assertEqual(self.shortcut(), before)


if __name__ == "__main__":
    unittest.main()
