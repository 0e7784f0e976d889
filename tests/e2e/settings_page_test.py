"""The main window's page as WebKitGTK draws it in the real program: messages
that stay in view, a layout that does not move, French form checks and a
focus ring in the page's colours. Each visual point is read from the
window's own pixels, before and after, through the X server.
Run inside scripts/desktop-session with the tests' build.
"""

import json
import unittest

import oryn_desktop as desk
from oryn_desktop import Program, wait_until
from picker_test import Keyboard
from webkit_pages_test import capture, save

WINDOW = (760, 640)
PAGE_BACKGROUND = (0x0B, 0x0F, 0x14)
CHANGE = 40
SCROLL_INDICATOR = 12  # px at the right edge

RECT = """
const el = document.querySelector(%s);
if (!el) return "null";
const r = el.getBoundingClientRect();
return JSON.stringify([Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)]);
"""


def changes_outside(before, after, *areas):
    """How many pixels differ outside the areas (left, top, right, bottom),
    each grown by a few pixels for anti-aliasing and rings."""
    grown = [(a[0] - 4, a[1] - 4, a[2] + 4, a[3] + 4) for a in areas]
    # WebKitGTK's overlay scroll indicator shows at the right edge for a
    # moment after the content changes, then fades by itself: it is not part
    # of the page's layout.
    grown.append((before.width - SCROLL_INDICATOR, 0, before.width, before.height))
    outside = []
    for y in range(before.height):
        row = y * before.width
        for x in range(before.width):
            a, b = before.pixels[row + x], after.pixels[row + x]
            # Re-rasterised tiles may shift anti-aliasing by a few levels;
            # anything that moved or appeared differs by far more.
            if max(abs(p - q) for p, q in zip(a, b)) > CHANGE:
                if not any(l <= x < r and t <= y < b for l, t, r, b in grown):
                    outside.append((x, y, before.pixels[row + x], after.pixels[row + x]))
    return Changes(outside)


class Changes(int):
    """A count of changed pixels that also says where they are."""

    def __new__(cls, where):
        changes = super().__new__(cls, len(where))
        changes.where = where
        return changes

    def __repr__(self):
        if not self.where:
            return "0"
        xs, ys = [w[0] for w in self.where], [w[1] for w in self.where]
        return f"{len(self.where)} pixels, first {self.where[:4]}, within ({min(xs)}, {min(ys)})-({max(xs)}, {max(ys)})"


def bluish(pixel):
    """The system's focus blue, or any saturated blue."""
    r, g, b, _ = pixel
    return b >= 150 and b - r >= 60 and b - g >= 30


def golden_ring(pixel):
    r, g, b, _ = pixel
    return r >= 150 and r > g > b and r - b >= 60


class MainPageLookTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)
        self.keyboard = Keyboard()
        self.addCleanup(self.keyboard.close)

    def start(self, signed_in):
        if signed_in:
            desk.store_token("e2e-token")
        program = Program()
        self.addCleanup(program.stop)
        program.wait_ready()
        if signed_in:
            code, _, stderr, _ = desk.second_launch()
            self.assertEqual(code, 0, stderr)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], 30, what="the main window")
        wait_until(lambda: desk.active_window() == main, 30, what="the main window to have the focus")
        return program, main

    def rect(self, program, selector):
        return json.loads(program.eval("main", RECT % json.dumps(selector)))

    def settled(self, program, main):
        """The window's pixels once the page has stopped moving and two
        captures in a row agree."""
        wait_until(lambda: program.eval("main", "await document.fonts.ready; "
                                        "return String(document.getAnimations().length)") == "0",
                   30, what="the page to stop moving")
        last = [capture(main)]
        def same():
            # The window shows the page's background alone until the web
            # view has drawn the page for the first time.
            image = capture(main)
            drawn = any(pixel[:3] != PAGE_BACKGROUND for pixel in image.pixels)
            stable = image.pixels == last[0].pixels and image.at(4, 4)[:3] == PAGE_BACKGROUND and drawn
            last[0] = image
            return image if stable else None
        return wait_until(same, 30, 0.1, what="two equal captures")

    def test_the_confirmation_shows_in_the_window_and_nothing_else_moves(self):
        program, main = self.start(signed_in=True)
        wait_until(lambda: self.rect(program, ".key-cap"), 30, what="the settings tab")
        self.assertEqual(program.eval("main", "return String(document.querySelector('.view').scrollTop)"), "0")
        before = self.settled(program, main)
        self.assertEqual((before.width, before.height), WINDOW)
        switch = self.rect(program, "[aria-label='Sons']")
        # The confirmation lasts 1,500 ms; the page's timer for it is held
        # back so that it stays for the captures.
        program.eval("main", """
            const later = window.setTimeout;
            window.setTimeout = (fn, ms, ...rest) => (ms === 1500 ? 0 : later(fn, ms, ...rest));
            document.querySelector("[aria-label='Sons']").click();
            return "";""")
        wait_until(lambda: program.eval("main", "return String(!!document.querySelector('.confirmation'))") == "true",
                   30, what="the confirmation")
        after = self.settled(program, main)
        save(after, "main-settings-saved")
        messages = self.rect(program, ".messages")
        confirmation = self.rect(program, ".confirmation")
        self.assertLessEqual(confirmation[3], WINDOW[1], f"the confirmation {confirmation} is inside the window")
        self.assertTrue(before.pixels != after.pixels, "the page changed")
        self.assertEqual(changes_outside(before, after, switch, messages), 0, "only the switch and the messages change")
        # The confirmation's gold is drawn where the page says it is.
        gold = sum(1 for p in after.region(*confirmation) if golden_ring(p))
        self.assertGreaterEqual(gold, 20, "the confirmation is drawn")

    def test_recording_leaves_the_row_as_it_is(self):
        program, main = self.start(signed_in=True)
        wait_until(lambda: self.rect(program, ".key-cap"), 30, what="the settings tab")
        before = self.settled(program, main)
        cap = self.rect(program, ".key-cap")
        program.eval("main", "document.querySelector('.key-cap').click(); return ''")
        wait_until(lambda: "recording" in program.eval("main", "return document.querySelector('.key-cap').className"),
                   30, what="recording")
        after = self.settled(program, main)
        save(after, "main-settings-recording")
        self.assertEqual(self.rect(program, ".key-cap"), cap, "the key cap keeps its size")
        self.assertTrue(before.pixels != after.pixels, "the page changed")
        self.assertEqual(changes_outside(before, after, cap), 0, "only the key cap changes")
        self.keyboard.play(["Escape"])

    def test_keyboard_focus_is_ringed_in_gold(self):
        program, main = self.start(signed_in=True)
        wait_until(lambda: self.rect(program, ".key-cap"), 30, what="the settings tab")
        before = self.settled(program, main)
        self.assertEqual(sum(1 for p in before.pixels if bluish(p)), 0, "no blue at rest")
        # The two tabs, "Ouvrir Oryn", the key cap.
        for count, selector in enumerate([".tab", ".tab:nth-child(2)", ".top-bar > .button", ".key-cap"], 1):
            self.keyboard.play(["Tab"])
            wait_until(lambda: program.eval("main", "return String(document.activeElement === "
                                            f"document.querySelector({json.dumps(selector)}))") == "true",
                       30, what=f"focus on {selector}")
            image = self.settled(program, main)
            save(image, f"main-focus-{count}")
            left, top, right, bottom = self.rect(program, selector)
            ring = [p for y in (top - 4, bottom + 3) for p in image.region(left, y, right, y + 1)]
            self.assertGreaterEqual(sum(1 for p in ring if golden_ring(p)), (right - left) // 2,
                                    f"a gold ring around {selector}")
            self.assertEqual(sum(1 for p in image.pixels if bluish(p)), 0, f"no blue with {selector} focused")

    def test_sign_in_checks_are_french_and_move_nothing(self):
        program, main = self.start(signed_in=False)
        wait_until(lambda: self.rect(program, ".sign-in-button"), 30, what="the sign-in screen")
        before = self.settled(program, main)
        button = self.rect(program, ".sign-in-button")
        for typed, message in (([], "Saisis ton e-mail."), (["l", "e", "a"], "Cette adresse e-mail n’est pas valide.")):
            self.keyboard.play(typed + ["Return"])
            wait_until(lambda: program.try_eval("main", "return document.querySelector('[role=alert]')?.textContent")
                       == message, 30, what=message)
            after = self.settled(program, main)
            save(after, "main-sign-in-check")
            self.assertEqual(self.rect(program, ".sign-in-button"), button, "the button stays in place")
            # Only the message line and the e-mail field (its text and its
            # border) change; a bubble of the web view would show beyond.
            self.assertEqual(changes_outside(before, after, self.rect(program, ".message-slot"),
                                             self.rect(program, "input[type=email]")), 0, "nothing else changes")


if __name__ == "__main__":
    unittest.main()
