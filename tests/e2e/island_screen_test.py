"""The island as it lands on the screen, with and without a compositor: the
screen's own pixels around the pill stay the desktop's, whether the island is
idle or shows a stage. Run inside scripts/desktop-session with a development
build; xcompmgr stands for the compositor.

Screenshots are written to ORYN_TEST_SCREENSHOTS (PNG) for a person to look at.
"""

import os
import shutil
import subprocess
import unittest

import dictation_support as dictation
import oryn_desktop as desk
from oryn_desktop import Program, wait_until
from webkit_pages_test import ISLAND_HEIGHT, ISLAND_WIDTH, SHADOW_REACH, Image, pill_dom, save

DESKTOP = (0x3A, 0x6E, 0xA5)  # the root window's colour for these tests
ERROR_PILL = (420, 70)


def screen(x, y, width, height):
    """The screen's pixels in that box, as the user sees them."""
    data = subprocess.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                           "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    if len(data) != width * height * 3:
        raise AssertionError(f"screen capture of {len(data)} bytes for {width} x {height}")
    pixels = [(data[i], data[i + 1], data[i + 2], 255) for i in range(0, len(data), 3)]
    return Image(width, height, pixels)


def desktop_colour():
    """The desktop as drawn now, far from the island: a compositor paints the
    root window in a colour of its own."""
    return screen(0, 600, 1, 1).at(0, 0)


def is_desktop(pixel, desktop):
    return all(abs(p - c) <= 2 for p, c in zip(pixel[:3], desktop[:3]))


class IslandOnScreenTest(unittest.TestCase):
    composited = False

    def setUp(self):
        self.assertTrue(desk.BINARY, "ORYN_TEST_BINARY names the program under test")
        desk.clear_token()
        self.addCleanup(desk.clear_token)
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP], check=True)
        self.compositor = None
        if self.composited:
            self.start_compositor()

    def start_compositor(self):
        self.assertTrue(shutil.which("xcompmgr"), "xcompmgr is installed")
        self.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_compositor)
        wait_until(self.screen_is_composited, 30, 0.1, what="the compositor to own the screen")

    def stop_compositor(self):
        if self.compositor and self.compositor.poll() is None:
            self.compositor.terminate()
            self.compositor.wait(10)

    @staticmethod
    def screen_is_composited():
        # A compositing manager owns the selection _NET_WM_CM_S0 of screen 0.
        probe = ("import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
                 "sys.exit(0 if Gdk.Screen.get_default().is_composited() else 1)")
        return subprocess.run(["/usr/bin/python3", "-c", probe], capture_output=True).returncode == 0

    def start(self):
        program = Program()
        self.addCleanup(program.stop)
        program.wait_ready(timeout=60)
        wait_until(lambda: (pill_dom(program) or {}).get("width") == 0, 30, what="the idle pill of width 0")
        island = program.windows()["island"]
        wait_until(lambda: desk.geometry(island)["mapped"], 30, what="the island to be mapped")
        return program, island

    def island_box(self, island):
        geometry = desk.geometry(island)
        return geometry["x"], geometry["y"]

    def assert_only_desktop(self, image, what, keep_out=None):
        """Every pixel outside keep_out (x, y, width, height) is the desktop's."""
        desktop = desktop_colour()
        stray = []
        for y in range(image.height):
            for x in range(image.width):
                if keep_out and keep_out[0] <= x < keep_out[0] + keep_out[2] and keep_out[1] <= y < keep_out[1] + keep_out[3]:
                    continue
                if not is_desktop(image.at(x, y), desktop):
                    stray.append((x, y, image.at(x, y)))
        self.assertEqual(stray[:5], [], f"{what}: {len(stray)} pixels are not the desktop's")

    def idle_island_draws_nothing(self, island):
        x, y = self.island_box(island)
        # Until the screen shows nothing but the desktop where the island lies.
        def clean():
            desktop = desktop_colour()
            image = screen(x, y, ISLAND_WIDTH, ISLAND_HEIGHT)
            return image if all(is_desktop(pixel, desktop) for pixel in image.pixels) else None
        try:
            wait_until(clean, 30, 0.2, what="the idle island to leave the screen as it was")
        finally:
            save(screen(x, y, ISLAND_WIDTH, ISLAND_HEIGHT), f"screen-idle-{self.suffix()}")

    def stage_shows_only_the_pill(self, island):
        x, y = self.island_box(island)
        dictation.key("key", dictation.CHORD)
        width, height = ERROR_PILL
        left = (ISLAND_WIDTH - width) // 2
        # The pill, grown to its full size: black across its bottom padding.
        last = [None]
        def drawn():
            image = last[0] = screen(x, y, ISLAND_WIDTH, ISLAND_HEIGHT)
            bottom = image.region(left + 100, height - 4, left + width - 30, height)
            return image if all(max(p[:3]) <= 16 for p in bottom) else None
        try:
            image = wait_until(drawn, 30, 0.05, what="the error pill on the screen")
        except AssertionError:
            save(last[0], f"screen-error-{self.suffix()}-unexpected")
            raise
        save(image, f"screen-error-{self.suffix()}")
        # Beside and below the pill (and its shadow, where a compositor draws
        # one) the desktop shows through.
        reach = SHADOW_REACH if self.composited else 1
        self.assert_only_desktop(image, "around the error pill",
                                 keep_out=(left - reach, 0, width + 2 * reach, height + reach))
        self.idle_island_draws_nothing(island)

    def suffix(self):
        return "composited" if self.composited else "plain"

    def test_idle_island_draws_nothing(self):
        _, island = self.start()
        self.idle_island_draws_nothing(island)

    def test_a_stage_shows_only_the_pill(self):
        _, island = self.start()
        self.stage_shows_only_the_pill(island)


class CompositedIslandOnScreenTest(IslandOnScreenTest):
    composited = True

    def test_the_compositor_leaving_keeps_the_island_clean(self):
        _, island = self.start()
        self.stage_shows_only_the_pill(island)
        self.stop_compositor()
        wait_until(lambda: not self.screen_is_composited(), 30, 0.1, what="the compositor to leave")
        # The same program, now on a plain screen.
        self.composited = False
        self.idle_island_draws_nothing(island)
        self.stage_shows_only_the_pill(island)


if __name__ == "__main__":
    unittest.main()
