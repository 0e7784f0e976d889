"""The island as it lands on the screen, with and without a compositor
(xcompmgr): around the pill the screen keeps the desktop's own pixels, whether
the island is idle or shows a stage, and whether the compositor was there from
the start, arrives or leaves while the program runs. Clicks on the pill still
reach the window below. Run inside scripts/desktop-session with a development
build.

Screenshots of the screen are written to ORYN_TEST_SCREENSHOTS (PNG) for a
person to look at.
"""

import json
import subprocess
import unittest

from Xlib import X, Xatom, display

import oryn_desktop as desk
import x_display  # noqa: F401 (this namespace's own X server)
from oryn_desktop import Program, wait_until
from webkit_pages_test import (ISLAND_HEIGHT, ISLAND_WIDTH, MAIN_BACKGROUND, SHADOW_REACH, Image, capture, count,
                               golden, near, pill_dom, save)

DESKTOP = (0x3A, 0x6E, 0xA5)  # the wallpaper of these tests
LISTENING_PILL = (340, 62)
CORNER_RADIUS = 24


class Screen:
    """The root window: a wallpaper of one colour that a compositor paints
    too, and the screen's pixels as the user sees them."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        if self.display.display.info.image_byte_order != X.LSBFirst:
            raise AssertionError("the screen's images are not in the expected byte order")
        # A wallpaper as desktops set it: the root's background, and the
        # pixmap named by _XROOTPMAP_ID, which compositors draw. The pixmap
        # lasts as long as this connection.
        depth = self.display.screen().root_depth
        pixmap = self.root.create_pixmap(1, 1, depth)
        colour = (DESKTOP[0] << 16) | (DESKTOP[1] << 8) | DESKTOP[2]
        gc = pixmap.create_gc(foreground=colour)
        pixmap.fill_rectangle(gc, 0, 0, 1, 1)
        self.root.change_attributes(background_pixmap=pixmap)
        self.root.change_property(self.display.intern_atom("_XROOTPMAP_ID"), Xatom.PIXMAP, 32, [pixmap.id])
        self.root.clear_area(0, 0, 0, 0)
        self.display.sync()

    def grab(self, x, y, width, height):
        data = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        if len(data) != width * height * 4:
            raise AssertionError(f"screen capture of {len(data)} bytes for {width} x {height}")
        pixels = [(data[i + 2], data[i + 1], data[i], 255) for i in range(0, len(data), 4)]
        return Image(width, height, pixels)


def is_desktop(pixel):
    return all(abs(p - c) <= 2 for p, c in zip(pixel[:3], DESKTOP))


def is_black(pixel):
    return max(pixel[:3]) <= 16


class IslandOnScreenTest(unittest.TestCase):
    """A screen without a compositor."""
    composited = False

    def setUp(self):
        desk.set_up_session(self)
        self.screen = Screen()
        self.addCleanup(self.screen.display.close)
        self.compositor = desk.Compositor()
        self.addCleanup(self.compositor.close)
        if self.composited:
            self.start_compositor()

    def start_compositor(self):
        self.compositor.start()
        self.composited = True

    def stop_compositor(self):
        self.compositor.stop()
        self.composited = False

    def start(self):
        program = Program()
        self.addCleanup(program.stop)
        program.wait_ready(timeout=60)
        wait_until(lambda: (pill_dom(program) or {}).get("width") == 0, what="the idle pill of width 0")
        island = desk.geometry(program.windows()["island"])
        wait_until(lambda: desk.geometry(program.windows()["island"])["mapped"], what="the island to be mapped")
        return program, island

    def stage(self, program, state):
        payload = {"state": state, "label": None, "preview": None, "pasted": None, "sound": False, "placement": None}
        program.call("Emit", "island", "island", json.dumps(payload))

    def name(self, what):
        return f"{what}-{'composited' if self.composited else 'plain'}"

    def wait_screen(self, island, what, faults):
        """The screen over the island's box once `faults` finds nothing wrong
        in it; the last faults found otherwise."""
        last = [None, None]
        def clean():
            image = self.screen.grab(island["x"], island["y"], ISLAND_WIDTH, ISLAND_HEIGHT)
            last[:] = image, faults(image)
            return image if not last[1] else None
        try:
            image = wait_until(clean, desk.PATIENCE, 0.1, what=what)
        except AssertionError:
            if last[0] is not None:
                save(last[0], self.name(what.replace(" ", "-")) + "-unexpected")
            raise AssertionError(f"{what}: {last[1]}") from None
        save(image, self.name(what.replace(" ", "-")))
        return image

    def assert_idle(self, island):
        def faults(image):
            stray = [(i % image.width, i // image.width) for i, pixel in enumerate(image.pixels) if not is_desktop(pixel)]
            return f"{len(stray)} pixels are not the desktop's, first {stray[:3]}" if stray else None
        self.wait_screen(island, "the idle island", faults)

    def assert_stage(self, island, width, height):
        """The pill drawn at the top centre, and around it only the desktop,
        but for the shadow that a compositor blends in below it."""
        left = (ISLAND_WIDTH - width) // 2
        reach = SHADOW_REACH if self.composited else 1
        def faults(image):
            found = []
            # The bottom padding of the pill, away from its corners.
            bottom = list(image.region(left + CORNER_RADIUS, height - 4, left + width - CORNER_RADIUS, height))
            if not all(is_black(pixel) for pixel in bottom):
                found.append("the pill's bottom edge is not drawn black")
            if not (is_black(image.at(left, 0)) and is_black(image.at(left + width - 1, 0))):
                found.append("the pill's top corners are not black")
            # Its content: the orb's golden ring and spark at the left.
            if count(image.region(left, 0, left + 80, height), golden) < 20:
                found.append("the orb is not drawn in the pill")
            stray = []
            for y in range(image.height):
                for x in range(image.width):
                    inside = left - reach <= x < left + width + reach and y < height + reach
                    if not inside and not is_desktop(image.at(x, y)):
                        stray.append((x, y))
            if stray:
                found.append(f"{len(stray)} pixels around the pill are not the desktop's, first {stray[:3]}")
            if self.composited:
                # The compositor blends the page's shadow in below the pill.
                if not all(p < c - 8 for p, c in zip(image.at(ISLAND_WIDTH // 2, height + 2)[:3], DESKTOP)):
                    found.append(f"no shadow below the pill: {image.at(ISLAND_WIDTH // 2, height + 2)}")
            else:
                # The rounded lower corners let the desktop through.
                for x in (left, left + width - 1):
                    if not is_desktop(image.at(x, height - 1)):
                        found.append(f"the lower corner at {x} is {image.at(x, height - 1)}, not the desktop")
            return "; ".join(found)
        return self.wait_screen(island, f"the {width} x {height} pill", faults)

    def show_listening(self, program, island):
        self.stage(program, "listening")
        def at_rest():
            dom = pill_dom(program) or {}
            return "listening" in dom.get("classes", "").split() and (dom["width"], dom["height"]) == LISTENING_PILL
        wait_until(at_rest, what="the listening pill at rest")
        self.assert_stage(island, *LISTENING_PILL)

    def test_idle_island_draws_nothing(self):
        _, island = self.start()
        self.assert_idle(island)

    def test_a_stage_shows_only_the_pill(self):
        program, island = self.start()
        self.assert_idle(island)
        self.show_listening(program, island)
        self.stage(program, "idle")
        self.assert_idle(island)

    def test_the_pill_is_drawn_after_the_main_window_was_shown(self):
        # Signed in, the main window's page is first loaded when a second
        # launch shows it; the island draws its stages before, while and
        # after it is shown.
        desk.store_token("e2e-token")
        program, island = self.start()
        self.show_listening(program, island)
        self.stage(program, "idle")
        self.assert_idle(island)
        code, _, _, _ = desk.second_launch()
        self.assertEqual(code, 0)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="the main window to be mapped")
        def page_drawn():
            image = capture(main)
            return count(image.pixels, lambda p: not near(p, MAIN_BACKGROUND, 24)) > 2000
        wait_until(page_drawn, what="the main window's page to be drawn")
        self.show_listening(program, island)
        self.stage(program, "idle")
        self.assert_idle(island)
        subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True, timeout=desk.PATIENCE)
        wait_until(lambda: not desk.geometry(main)["mapped"], what="the main window to close")
        self.show_listening(program, island)
        self.stage(program, "idle")
        self.assert_idle(island)


class PlainScreenTest(IslandOnScreenTest):
    def test_clicks_pass_through_the_shown_pill(self):
        program, island = self.start()
        self.show_listening(program, island)
        below = subprocess.Popen(["xterm", "-geometry", "400x40+0+0", "-e", "sleep 120"])
        self.addCleanup(below.kill)
        xterm = wait_until(lambda: [int(w) for w in desk.run("xdotool", "search", "--pid", str(below.pid)).stdout.split()],
                           what="the xterm window")[-1]
        wait_until(lambda: desk.geometry(xterm)["mapped"], what="the xterm to be mapped")
        # The island stays above the xterm: where the click lands, the screen
        # shows the pill; beside it, the xterm.
        x, y = ISLAND_WIDTH // 2, LISTENING_PILL[1] - 3
        def over_the_xterm():
            image = self.screen.grab(island["x"], island["y"], ISLAND_WIDTH, ISLAND_HEIGHT)
            return image if is_black(image.at(x, y)) and not is_desktop(image.at(10, 10)) else None
        save(wait_until(over_the_xterm, what="the pill over the xterm"), self.name("over-the-xterm"))
        main = program.windows()["main"]
        subprocess.run(["wmctrl", "-i", "-a", hex(main)], capture_output=True, timeout=desk.PATIENCE)
        wait_until(lambda: desk.active_window() == main, what="the focus to move to main")
        subprocess.run(["xdotool", "mousemove", str(island["x"] + x), str(island["y"] + y), "click", "1"], check=True)
        wait_until(lambda: desk.active_window() == xterm, what="the click on the pill to reach the xterm")

    def test_the_shape_follows_the_compositor(self):
        program, island = self.start()
        self.show_listening(program, island)
        # A compositor arrives: the shadow is blended in below the pill.
        self.start_compositor()
        self.assert_stage(island, *LISTENING_PILL)
        self.stage(program, "idle")
        self.assert_idle(island)
        # It leaves again: back to the pill alone.
        self.stop_compositor()
        self.assert_idle(island)
        self.show_listening(program, island)


class CompositedScreenTest(IslandOnScreenTest):
    composited = True


del IslandOnScreenTest

if __name__ == "__main__":
    unittest.main()
