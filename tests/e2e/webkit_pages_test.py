"""The two pages as WebKitGTK draws them inside the real program: the island's
pill for each stage of a dictation, read back from the island window's own
pixels, and the main window's sign-in screen with its fonts and accents.
Run inside scripts/desktop-session with the tests' build.

Screenshots are written to ORYN_TEST_SCREENSHOTS (PNG) for a person to look at.
"""

import json
import os
import struct
import subprocess
import tempfile
import threading
import unittest
import zlib

import dictation_support as dictation
import oryn_desktop as desk
from oryn_desktop import Program, wait_until

SCREENSHOTS = os.environ.get("ORYN_TEST_SCREENSHOTS", "")
ISLAND_WIDTH, ISLAND_HEIGHT = 460, 150
# The shadow below the pill: 10 px down, 30 px of blur.
SHADOW_REACH = 10 + 30

ERROR_RED = (0xE8, 0x8A, 0x8A)
TEXT_WHITE = (0xFA, 0xF7, 0xF2)
PASTED_GREEN = (0x7F, 0xCB, 0xA4)
COPIED_GREY = (0xA3, 0x9A, 0x8F)
MAIN_BACKGROUND = (0x0B, 0x0F, 0x14)


# ---- Pixels ------------------------------------------------------------------

class Image:
    """Straight RGBA rows of one window, as the X server holds them."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def region(self, left, top, right, bottom):
        """Pixels of the half-open box, clipped to the image."""
        for y in range(max(top, 0), min(bottom, self.height)):
            row = y * self.width
            for x in range(max(left, 0), min(right, self.width)):
                yield self.pixels[row + x]

    def opaque_box(self):
        """(x, y, width, height) around the fully opaque pixels, or None."""
        xs, ys = [], []
        for y in range(self.height):
            row = self.pixels[y * self.width:(y + 1) * self.width]
            opaque = [x for x, pixel in enumerate(row) if pixel[3] == 255]
            if opaque:
                xs += (opaque[0], opaque[-1])
                ys.append(y)
        if not ys:
            return None
        return (min(xs), ys[0], max(xs) - min(xs) + 1, ys[-1] - ys[0] + 1)

    def write_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for r, g, b, a in self.pixels[y * self.width:(y + 1) * self.width]:
                raw += bytes((r, g, b, a))
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n")
            file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)))
            file.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
            file.write(chunk(b"IEND", b""))


def read_xwd(data):
    """An xwd dump of a TrueColor window of 24 or 32 bits per pixel."""
    fields = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if bits_per_pixel != 32 or masks != (0xFF0000, 0xFF00, 0xFF):
        raise AssertionError(f"unexpected xwd layout: {bits_per_pixel} bits, masks {masks}")
    body = data[header_size + colours * 12:]
    order = "<" if byte_order == 0 else ">"
    pixels = []
    for y in range(height):
        for value in struct.unpack_from(f"{order}{width}I", body, y * bytes_per_line):
            alpha = value >> 24 if depth == 32 else 255
            r, g, b = (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF
            if 0 < alpha < 255:
                # A window with an alpha channel holds premultiplied colour.
                r, g, b = (min(255, round(c * 255 / alpha)) for c in (r, g, b))
            pixels.append((r, g, b, alpha))
    return Image(width, height, pixels)


def capture_dump(window):
    return subprocess.run(["xwd", "-silent", "-id", str(window)], capture_output=True, check=True).stdout


def capture(window):
    return read_xwd(capture_dump(window))


LIGHT = bytes(1 if value >= 0xE0 else 0 for value in range(256))


class Frame:
    """One xwd dump of an opaque window (24 bits deep, 32 per pixel), read
    only as far as each check needs: decoding every pixel in Python takes
    seconds on a busy machine, and a frame that takes that long to read lets
    the first frames after the map go by unseen."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, depth, self.width, self.height = fields[0], fields[3], fields[4], fields[5]
        byte_order, bits_per_pixel, self.stride = fields[7], fields[11], fields[12]
        masks, colours = fields[14:17], fields[19]
        if depth != 24 or bits_per_pixel != 32 or masks != (0xFF0000, 0xFF00, 0xFF) or self.stride != 4 * self.width:
            raise AssertionError(f"unexpected xwd layout: depth {depth}, {bits_per_pixel} bits, masks {masks}")
        self.data = data
        start = header_size + colours * 12
        self.body = data[start:start + self.stride * self.height]
        # Where red, green and blue sit in each pixel's four bytes.
        self.channels = (2, 1, 0) if byte_order == 0 else (1, 2, 3)

    def at(self, x, y):
        offset = y * self.stride + 4 * x
        return tuple(self.body[offset + channel] for channel in self.channels) + (255,)

    def region(self, left, top, right, bottom):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                yield self.at(x, y)

    def light_count(self):
        """Pixels whose three channels are all at least 0xE0, every one counted."""
        masks = [int.from_bytes(self.body[channel::4].translate(LIGHT), "big") for channel in self.channels]
        return bin(masks[0] & masks[1] & masks[2]).count("1")

    def golden_count(self, step):
        """Golden pixels among one in step of each row and column."""
        return count((self.at(x, y) for y in range(0, self.height, step) for x in range(0, self.width, step)),
                     golden)

    def image(self):
        return read_xwd(self.data)


def near(pixel, colour, tolerance):
    return pixel[3] == 255 and all(abs(p - c) <= tolerance for p, c in zip(pixel, colour))


def count(pixels, test):
    return sum(1 for pixel in pixels if test(pixel))


def golden(pixel):
    """The warm gold of the level bars and the orb, at any brightness."""
    r, g, b, a = pixel
    return a == 255 and r >= 70 and r > g > b and r - b >= 0.3 * r


def save(image, name):
    if SCREENSHOTS:
        os.makedirs(SCREENSHOTS, exist_ok=True)
        image.write_png(os.path.join(SCREENSHOTS, name + ".png"))


LEVELS_ARRIVED = "return String([...document.querySelectorAll('.bar')].some((b) => b.style.height !== '5px'))"


def bar_heights(image, right):
    """Golden height of each level bar, left to right: the bars sit against
    the pill's right padding of 20 px, 3 px wide with 3 px gaps."""
    heights, run = [], 0
    for x in range(right - 20 - 120, right - 20 + 1):
        column = count(image.region(x, 0, x + 1, image.height), golden)
        if column:
            run = max(run, column)
        elif run:
            heights.append(run)
            run = 0
    return heights


def start_demo_service():
    try:
        return dictation.DevService(args=("--demo",))
    except AssertionError:
        return None


# ---- The island --------------------------------------------------------------

PILL = """
const pill = document.querySelector("#island .pill");
if (!pill) return "null";
const box = pill.getBoundingClientRect();
return JSON.stringify({classes: pill.className, width: box.width, height: box.height,
                       text: pill.textContent});
"""


def pill_dom(program):
    return json.loads(program.eval("island", PILL))


def wait_pill(program, island, state, width, height, timeout, looks=lambda image: True):
    """The island's pixels once the pill of that stage is drawn at rest.

    The page's own geometry says when the size transition is over; the
    pixels are then read until the drawn pill has caught up: its size, and
    for two stages of one size, what `looks` sees in it."""
    def settled():
        dom = pill_dom(program)
        return dom if dom and state in dom["classes"].split() and (dom["width"], dom["height"]) == (width, height) else None
    dom = wait_until(settled, timeout, 0.05, what=f"the {state} pill at {width} x {height}")
    expected = ((ISLAND_WIDTH - width) // 2, 0, width, height)
    last = [None]
    def drawn():
        image = capture(island)
        last[0] = image
        return image if image.opaque_box() == expected and looks(image) else None
    try:
        image = wait_until(drawn, what=f"the drawn {state} pill")
    except AssertionError:
        save(last[0], f"island-{state}-unexpected")
        raise AssertionError(f"{state}: drawn pill {last[0].opaque_box()}, expected {expected} "
                             "with its own content") from None
    save(image, f"island-{state}")
    return image, dom


class WebKitPagesTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)
        self.compositor = None

    def composite(self):
        """From now on a compositor blends the island in, its shadow included:
        on a screen without one the window is cut to the pill, and its shadow
        with it (island_screen_test.py looks at that screen)."""
        self.compositor = desk.Compositor()
        self.addCleanup(self.compositor.close)
        self.compositor.start()

    def start(self):
        program = Program()
        self.addCleanup(program.stop)
        program.wait_ready()
        # The placement from island_ready (no notch, width 0 on this system)
        # replaces the page's initial one (width 180): proof that the page
        # made the call and took the reply.
        wait_until(lambda: (pill_dom(program) or {}).get("width") == 0, what="the idle pill of width 0")
        return program

    def assert_pill(self, image, width, height):
        left = (ISLAND_WIDTH - width) // 2
        # Black throughout the bottom padding, away from the corners and from
        # the orb's glow, which may tint the black around it.
        bottom = list(image.region(left + 20 + 36 + 50, height - 4, left + width - 30, height))
        self.assertTrue(bottom and all(pixel[3] == 255 and max(pixel[:3]) <= 12 for pixel in bottom),
                        "the pill is black")
        # Only the lower corners are rounded: the top corners are square, the
        # bottom ones cut away.
        self.assertEqual(image.at(left, 0)[3], 255)
        self.assertEqual(image.at(left + width - 1, 0)[3], 255)
        self.assertLess(image.at(left, height - 1)[3], 255)
        self.assertLess(image.at(left + width - 1, height - 1)[3], 255)
        # Everything beyond the pill's shadow is see-through.
        below = list(image.region(0, height + SHADOW_REACH + 10, ISLAND_WIDTH, ISLAND_HEIGHT))
        self.assertTrue(below and all(pixel[3] == 0 for pixel in below), "transparent below the pill")
        if left > SHADOW_REACH + 10:
            beside = list(image.region(0, 0, left - SHADOW_REACH - 10, ISLAND_HEIGHT))
            self.assertTrue(all(pixel[3] == 0 for pixel in beside), "transparent beside the pill")
        if not self.compositor:
            return
        # The shadow itself is there just below the pill: black at 35 % at
        # most, fading out downwards.
        under = [image.at(ISLAND_WIDTH // 2, height + dy)[3] for dy in (1, 15, 30)]
        self.assertTrue(30 <= under[0] <= 90 and under[0] > under[1] > under[2] > 0, f"a soft shadow: {under}")

    def test_loads_from_the_embedded_files_and_starts_invisible(self):
        program = self.start()
        self.assertEqual(program.eval("island", "return location.href"), "oryn://app/island.html")
        loaded = json.loads(program.eval("island", """
            await document.fonts.ready;
            return JSON.stringify({
              // The page's own inline colours have no address.
              sheets: [...document.styleSheets].map((s) => s.href).filter((href) => href),
              scripts: [...document.scripts].map((s) => s.src),
              charset: document.characterSet,
              fonts: [...document.fonts].map((f) => [f.family.replace(/["']/g, ""), f.status]),
            });"""))
        self.assertEqual(loaded["sheets"], ["oryn://app/assets/island-CTr1UEJm.css"])
        self.assertIn("oryn://app/assets/island-DtEfwfqm.js", loaded["scripts"])
        self.assertEqual(loaded["charset"], "UTF-8")
        self.assertIn(["Satoshi", "loaded"], loaded["fonts"])
        # Idle on a screen without a notch: nothing at all is drawn.
        image = capture(program.windows()["island"])
        save(image, "island-idle")
        self.assertEqual((image.width, image.height), (ISLAND_WIDTH, ISLAND_HEIGHT))
        self.assertTrue(all(pixel[3] == 0 for pixel in image.pixels), "the idle island is fully transparent")

    def test_nothing_moves_while_idle(self):
        # An animation anywhere on the page keeps the web view drawing frames,
        # for as long as the island sits idle.
        program = self.start()
        animations = "return String(document.getAnimations().length)"
        orbit = "return String(document.getAnimations().some((a) => a.animationName === 'orbit'))"
        # The first idle state may still be fading in: a transition ends by
        # itself, an endless animation never does.
        wait_until(lambda: program.eval("island", animations) == "0", 30, what="stillness at start")
        for state, moving in (("listening", True), ("idle", False), ("thinking", True), ("idle", False)):
            payload = {"state": state, "label": None, "preview": None, "pasted": None, "sound": False,
                       "placement": None}
            program.call("Emit", "island", "island", json.dumps(payload))
            if moving:
                wait_until(lambda: program.eval("island", orbit) == "true", 30, what=f"the orbit in {state}")
            else:
                wait_until(lambda: program.eval("island", animations) == "0", 30, what="stillness once idle")

    def test_the_shortcut_signed_out_shows_the_error_pill(self):
        program = self.start()
        island = program.windows()["island"]
        # The message fades in once the pill has grown.
        red = lambda image: count(image.region(20, 0, 440, 70), lambda p: near(p, ERROR_RED, 24))
        expected = ((ISLAND_WIDTH - 420) // 2, 0, 420, 70)
        # The error shows for a few seconds only, and a loaded machine may
        # draw no frame for a second or more: when the pill went back to idle
        # before a capture caught it, the shortcut shows it again.
        pressed, seen = [False], [False]
        def caught():
            dom = pill_dom(program)
            if dom is None:
                return None
            if "error" not in dom["classes"].split():
                if not pressed[0] or seen[0]:
                    pressed[0], seen[0] = True, False
                    dictation.key("key", dictation.CHORD)
                return None
            seen[0] = True
            if (dom["width"], dom["height"]) != (420, 70):
                return None
            image = capture(island)
            return (image, dom) if image.opaque_box() == expected and red(image) >= 20 else None
        image, dom = wait_until(caught, 2 * desk.PATIENCE, 0.05, what="the error pill drawn at 420 x 70")
        self.assertEqual(dom["text"], "Connecte-toi d'abord")
        self.assert_pill(image, 420, 70)
        self.assertGreaterEqual(red(image), 20, "the message is drawn in red")
        # Right of the orb (whose spark keeps its gold) only the red message.
        message = list(image.region(20 + 22 + 36 + 14, 0, 440, 70))
        self.assertEqual(count(message, golden), 0, "no level bars in an error")
        self.assertEqual(count(message, lambda p: near(p, TEXT_WHITE, 40)), 0, "no white text in an error")
        # With no further event the pill goes back to idle and vanishes.
        wait_until(lambda: all(pixel[3] == 0 for pixel in capture(island).pixels), desk.PATIENCE, 0.2,
                   what="the island to become transparent again")

    def test_a_dictation_shows_listening_thinking_and_done(self):
        # The service's port is fixed by the build; another run may hold it a moment.
        service = wait_until(start_demo_service, 60, 1.0, what="the development service's port")
        self.addCleanup(service.stop)
        desk.store_token("oryn-dev-e2e")
        # Each stage of a dictation is seen with the pill's shadow.
        self.composite()
        program = self.start()
        island = program.windows()["island"]
        folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-speech-")
        self.addCleanup(folder.cleanup)
        speech, _ = dictation.speech_file(folder.name, "Bonjour, ceci est un essai de la pastille.")

        left, right = (ISLAND_WIDTH - 340) // 2, (ISLAND_WIDTH + 340) // 2
        dictation.key("keydown", dictation.CHORD)
        # The bars follow the voice while it plays. It plays again and again
        # until a capture has caught the bars moving: on a busy machine a
        # capture may take longer than the speech.
        talking = threading.Event()
        talking.set()
        def keep_talking():
            while talking.is_set():
                dictation.play_into_microphone(speech)
        player = threading.Thread(target=keep_talking, daemon=True)
        try:
            wait_until(lambda: "listening" in (pill_dom(program) or {}).get("classes", ""),
                       what="the listening stage")
            player.start()
            # The first level events: the bars leave their resting height.
            wait_until(lambda: program.eval("island", LEVELS_ARRIVED) == "true", what="level events")
            listening, _ = wait_pill(program, island, "listening", 340, 62, desk.PATIENCE,
                                     lambda image: len(set(bar_heights(image, right))) > 1)
        finally:
            talking.clear()
            if player.is_alive():
                player.join()
            dictation.key("keyup", dictation.CHORD)
        self.assert_pill(listening, 340, 62)
        self.assertEqual(len(bar_heights(listening, right)), 18, "18 golden level bars at the right")
        beside_orb = list(listening.region(left + 20 + 36 + 14, 0, right - 20 - 105 - 4, 62))
        self.assertEqual(count(beside_orb, lambda p: p[3] == 255 and max(p[:3]) > 40), 0,
                         "nothing between the orb and the bars")

        # Same size as the listening pill: the bars must be gone from the pixels.
        thinking, dom = wait_pill(program, island, "thinking", 340, 62, desk.PATIENCE,
                                  lambda image: count(image.region(right - 20 - 40, 0, right - 20, 62), golden) == 0)
        self.assertRegex(dom["text"], r"^(Transcription|Rédaction)\.{0,3}$")
        self.assert_pill(thinking, 340, 62)
        text = list(thinking.region(left + 20 + 36 + 14, 0, right - 20, 62))
        self.assertGreaterEqual(count(text, lambda p: near(p, TEXT_WHITE, 30)), 20, "the stage is written in white")

        done, dom = wait_pill(program, island, "done", 420, 70, desk.PATIENCE)
        pasted = "Collé" in dom["text"]
        self.assertEqual(dom["text"], "Bonjour, ceci est une dictée de démonstration." + ("Collé" if pasted else "Copié"))
        self.assert_pill(done, 420, 70)
        preview = list(done.region(20 + 22 + 36 + 14, 0, 300, 70))
        self.assertGreaterEqual(count(preview, lambda p: near(p, TEXT_WHITE, 30)), 40, "the preview is white")
        status = list(done.region(440 - 22 - 60, 0, 440 - 22, 70))
        colour = PASTED_GREEN if pasted else COPIED_GREY
        self.assertGreaterEqual(count(status, lambda p: near(p, colour, 24)), 8, "the status word in its colour")
        greenish = count(status, lambda p: p[3] == 255 and p[1] - p[0] > 40)
        if pasted:
            self.assertGreaterEqual(greenish, 8)
        else:
            self.assertEqual(greenish, 0, "a copied status is not green")


# ---- The main page -----------------------------------------------------------

MAIN_PAGE = """
await document.fonts.ready;
const face = (el) => getComputedStyle(el).fontFamily;
const canvas = document.createElement("canvas").getContext("2d");
const width = (font, text) => { canvas.font = font; return canvas.measureText(text).width; };
return JSON.stringify({
  charset: document.characterSet,
  // The page's own inline colours have no address.
              sheets: [...document.styleSheets].map((s) => s.href).filter((href) => href),
  fonts: [...document.fonts].map((f) => [f.family.replace(/["']/g, ""), f.status]),
  heading: face(document.querySelector("h1")),
  intro: document.querySelector(".intro").innerText.replace(/\\s+/g, " ").trim(),
  introFace: face(document.querySelector(".intro")),
  button: document.querySelector("button[type=submit]").textContent,
  buttonBox: (({ left, top, right, bottom }) => [left, top, right, bottom].map(Math.round))(
    document.querySelector("button[type=submit]").getBoundingClientRect()),
  satoshi: width("40px Satoshi", "Oryn dicte"), sans: width("40px sans-serif", "Oryn dicte"),
  cormorant: width("40px Cormorant", "Oryn dicte"), serif: width("40px Georgia, serif", "Oryn dicte"),
  accents: ["é", "è", "à", "â", "ù", "ç", "’", "«"].map((c) => [c, width("20px Satoshi", c)]),
  plain: ["e", "e", "a", "a", "u", "c"].map((c) => width("20px Satoshi", c)),
});
"""


class MainPageTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)

    def test_the_sign_in_screen_renders_with_its_fonts_and_accents(self):
        program = Program()
        self.addCleanup(program.stop)
        program.wait_ready()
        main = program.windows()["main"]
        # Signed out, the set-up shows the main window on the sign-in screen.
        wait_until(lambda: desk.geometry(main)["mapped"], what="the main window")
        wait_until(lambda: program.eval("main", "return String(!!document.querySelector('.sign-in'))") == "true",
                   what="the sign-in screen")
        page = json.loads(program.eval("main", MAIN_PAGE))
        self.assertEqual(page["charset"], "UTF-8")
        self.assertEqual(page["sheets"], ["oryn://app/assets/main-CLBK_Xzt.css"])
        self.assertIn(["Satoshi", "loaded"], page["fonts"])
        self.assertIn(["Cormorant", "loaded"], page["fonts"])
        self.assertTrue(page["heading"].startswith("Cormorant"), page["heading"])
        self.assertTrue(page["introFace"].startswith("Satoshi"), page["introFace"])
        # The faces are really in use: each draws the text to another width
        # than the system fallback would.
        self.assertNotAlmostEqual(page["satoshi"], page["sans"], delta=0.5)
        self.assertNotAlmostEqual(page["cormorant"], page["serif"], delta=0.5)
        self.assertEqual(page["intro"], "Maintiens ton raccourci, parle, relâche : tes mots s’écrivent là où est ton "
                                        "curseur. Connecte-toi avec ton compte Oryn.")
        self.assertEqual(page["button"], "Se connecter")
        # Accented letters have their own glyph in the face: the same advance
        # as their base letter, not a missing-glyph box.
        for (letter, advance), base in zip(page["accents"], page["plain"]):
            self.assertAlmostEqual(advance, base, delta=0.01, msg=letter)
        for letter, advance in page["accents"]:
            self.assertGreater(advance, 0, letter)

        # The pixels are read once the drawing has settled: two captures in a
        # row alike, with the page's dark background in place and the page
        # drawn over it (the window shows the background alone before).
        last = [None]
        def settled():
            image = capture(main)
            previous, last[0] = last[0], image
            drawn = any(pixel[:3] != MAIN_BACKGROUND for pixel in image.pixels)
            alike = previous is not None and image.pixels == previous.pixels
            return image if alike and drawn and image.pixels[0][:3] == MAIN_BACKGROUND else None
        image = wait_until(settled, interval=0.2, what="the sign-in screen to be drawn")
        save(image, "main-sign-in")
        self.assertEqual((image.width, image.height), (760, 640))
        corner = list(image.region(0, 0, 40, 40))
        self.assertTrue(all(pixel[:3] == MAIN_BACKGROUND for pixel in corner), "the page's dark background")
        # The heading "Oryn" in light ink, and the golden button below it.
        heading_ink = count(image.region(280, 170, 480, 225), lambda p: min(p[:3]) > 200)
        self.assertGreaterEqual(heading_ink, 150, "the heading is drawn")
        # The button is read where the page lays it out, inset from its
        # rounded ends; it is 340 px wide and about 44 px high.
        left, top, right, bottom = page["buttonBox"]
        button = image.region(left + 20, top + 4, right - 20, bottom - 4)
        self.assertGreaterEqual(count(button, golden), 5000, "the golden button")

    def test_the_main_window_shows_its_dark_background_from_its_first_frame(self):
        # Signed out, the set-up shows the main window at start. Every frame
        # from its first map until the sign-in screen is drawn is read back:
        # none may show the toolkit's or the web view's light default.
        program = Program()
        self.addCleanup(program.stop)
        main = wait_until(lambda: program.windows().get("main"), interval=0.005, what="the main window")
        wait_until(lambda: desk.geometry(main)["mapped"], interval=0.005, what="the main window to be mapped")
        frames, wrong = [0], []
        def sign_in_drawn():
            try:
                image = Frame(capture_dump(main))
            except subprocess.CalledProcessError:
                return None
            frames[0] += 1
            light = image.light_count()
            corner = list(image.region(0, 0, 40, 40))
            if not wrong and (light > image.width * image.height // 20 or any(max(p[:3]) > 0x20 for p in corner)):
                wrong.append(f"frame {frames[0]}: {light} light pixels, corner {corner[0]}")
                save(image.image(), "main-first-wrong-frame")
            # The golden button alone has over 5000 pixels once drawn; one
            # pixel in 16 of them is plenty to tell.
            return image if image.golden_count(4) >= 5000 // 16 else None
        wait_until(sign_in_drawn, interval=0, what="the sign-in screen to be drawn")
        self.assertEqual(wrong, [], f"of {frames[0]} frames")

        # Before the toolkit has drawn anything, a frame shows the X window's
        # own background, or, without one, whatever the screen held there
        # before (another window, the window manager's frame). Clearing the
        # window behind the program's back, without an expose, shows that
        # background; a redraw of the page in between only means a retry.
        import x_display  # noqa: F401 (this namespace's own X server)
        from Xlib import display
        connection = display.Display()
        self.addCleanup(connection.close)
        window = connection.create_resource_object("window", main)
        def cleared():
            window.clear_area(x=0, y=0, width=0, height=0, exposures=False)
            connection.sync()
            image = Frame(capture_dump(main))
            return image if image.golden_count(4) == 0 else None
        image = wait_until(cleared, what="a cleared window without the page's drawing")
        self.assertEqual({image.at(x, y) for x, y in ((0, 0), (image.width // 2, image.height // 2),
                                                      (image.width - 1, image.height - 1))},
                         {(0x0B, 0x0F, 0x14, 255)}, "the page's background")


if __name__ == "__main__":
    unittest.main()
