"""The commands, the set-up, the tray and the web window of the real program in
a headless desktop. The test plays the notification area: it owns the
StatusNotifierWatcher name, reads the item and its D-Bus menu, and clicks menu
items the way a panel does. Run inside scripts/desktop-session with the
tests' build."""

import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from gi.repository import Gio, GLib

import dictation_support as ds
import oryn_desktop as desk
from oryn_desktop import Program, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SNAPSHOT_KEYS = ["signedIn", "settings", "server", "canType", "notch", "version", "platform", "tab", "misplaced"]
SETTINGS_KEYS = ["shortcut", "mode", "useSelection", "sounds", "autostart", "email", "name"]


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_call(name, path, interface, method, parameters, reply_type=None):
    result = session_bus().call_sync(name, path, interface, method, parameters,
                                     GLib.VariantType.new(reply_type) if reply_type else None,
                                     Gio.DBusCallFlags.NONE, int(desk.PATIENCE * 1000), None)
    return result.unpack() if result is not None else None


class Watcher:
    """The notification area's watcher, as a separate process printing one line
    per item that registers."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "sni_watcher.py")],
                                        stdout=subprocess.PIPE, text=True)
        self.reader = desk.LineReader(self.process.stdout)
        self.lines = []
        wait_until(lambda: self.read_line() == "ready", what="the watcher to own its name")

    def read_line(self, timeout=desk.PATIENCE):
        line = self.reader.next(timeout)
        self.lines.append(line)
        return line

    def wait_item(self, timeout=desk.PATIENCE):
        """The bus name and object path of the first item that registers."""
        deadline = time.monotonic() + timeout
        for line in self.lines:
            if line.startswith("item "):
                return tuple(line.split()[1:3])
        while time.monotonic() < deadline:
            try:
                line = self.read_line(max(0.1, deadline - time.monotonic()))
            except AssertionError:
                break
            if line.startswith("item "):
                return tuple(line.split()[1:3])
        raise AssertionError("no tray item registered")

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()


# ---- The tray icon as a panel draws it ----------------------------------------

RENDER_SYMBOLIC = """
import struct, sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
folder, name, colour = sys.argv[1:4]
theme = Gtk.IconTheme.new()
theme.set_search_path([folder])
info = theme.lookup_icon(name, 44, Gtk.IconLookupFlags.FORCE_SIZE)
text = Gdk.RGBA()
text.parse(colour)
pixbuf, _ = info.load_symbolic(text, None, None, None)
pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
width, height, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
data = pixbuf.get_pixels()
sys.stdout.buffer.write(struct.pack("<II", width, height))
for y in range(height):
    sys.stdout.buffer.write(data[y * stride:y * stride + width * 4])
"""


def render_symbolic(folder, name, colour):
    """The icon loaded as GTK loads a symbolic icon for a panel whose text has
    this colour: width, height and rows of (r, g, b, a)."""
    out = subprocess.run(["/usr/bin/python3", "-c", RENDER_SYMBOLIC, folder, name, colour], capture_output=True,
                         check=True).stdout
    width, height = struct.unpack_from("<II", out)
    body = out[8:]
    rows = [[tuple(body[(y * width + x) * 4:(y * width + x) * 4 + 4]) for x in range(width)] for y in range(height)]
    return width, height, rows


# ---- PNG reading, enough for the icon the tray writes ------------------------

def read_png(path):
    with open(path, "rb") as file:
        data = file.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, f"unexpected layout {header}"
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, [[tuple(row[x * 4:x * 4 + 4]) for x in range(width)] for row in rows]


class CommandsTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)
        self.watcher = Watcher()
        self.addCleanup(self.watcher.stop)
        self.config_home = tempfile.TemporaryDirectory(prefix="oryn-e2e-config-")
        self.addCleanup(self.config_home.cleanup)

    def start(self, signed_in, settings=None, env=None):
        if signed_in:
            desk.store_token("oryn-dev-e2e")
        else:
            desk.clear_token()
        environment = {"XDG_CONFIG_HOME": self.config_home.name}
        if settings is not None:
            data_home = tempfile.TemporaryDirectory(prefix="oryn-e2e-data-")
            self.addCleanup(data_home.cleanup)
            os.makedirs(os.path.join(data_home.name, desk.APP_ID))
            with open(os.path.join(data_home.name, desk.APP_ID, "settings.json"), "w", encoding="utf-8") as file:
                json.dump(settings, file)
            environment["XDG_DATA_HOME"] = data_home.name
        environment.update(env or {})
        program = Program(env=environment)
        self.addCleanup(program.stop)
        program.wait_ready()
        self.item = self.watcher.wait_item()
        return program

    # The tray item over D-Bus.

    def item_properties(self):
        name, path = self.item
        return bus_call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                        GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]

    def menu_entries(self):
        """(id, label or "—" for a separator) of each top-level menu entry."""
        name, _ = self.item
        menu_path = self.item_properties()["Menu"]
        _, layout = bus_call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                             GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child_id, properties, _ in layout[2]:
            if properties.get("visible", True) is False:
                continue
            if properties.get("type") == "separator":
                entries.append((child_id, "—"))
            else:
                entries.append((child_id, properties.get("label", "")))
        return entries

    def click(self, label):
        name, _ = self.item
        menu_path = self.item_properties()["Menu"]
        (entry_id,) = [i for i, text in self.menu_entries() if text == label]
        bus_call(name, menu_path, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)))

    def command(self, program, name, args=None, label="main"):
        return program.command(name, args, label, identifier=7, object_pairs_hook=lambda pairs: pairs)

    def ok_value(self, reply):
        reply = dict(reply)
        self.assertTrue(reply["ok"], reply)
        return reply["value"]

    # Set-up.

    def test_signed_out_the_main_window_is_shown(self):
        program = self.start(signed_in=False)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown")
        wait_until(lambda: desk.active_window() == main, what="main to have the focus")

    def test_signed_in_the_main_window_stays_hidden(self):
        program = self.start(signed_in=True)
        # The tray, the set-up's last step but one, has registered; the main
        # thread answers a command only once the set-up, its last step
        # included, has returned.
        self.assertIs(dict(self.ok_value(self.command(program, "app_state")))["signedIn"], True)
        self.assertFalse(desk.geometry(program.windows()["main"])["mapped"])
        self.assertTrue(program.running())

    def test_a_solo_key_from_the_settings_file_reaches_the_main_thread(self):
        program = self.start(signed_in=False, settings={"shortcut": "Solo:ControlRight"})
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown")
        subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True)
        wait_until(lambda: not desk.geometry(main)["mapped"], what="main to be hidden")
        program.record_events("island")

        # Signed out, a press of the solo key asks for a sign-in: the island
        # says so and the main window comes back.
        subprocess.run(["xdotool", "keydown", "Control_R"], check=True)
        try:
            wait_until(lambda: ["island", "error"] in [[name, payload["state"]] for name, payload
                                                       in program.seen_events("island") if name == "island"],
                       what="the press to be answered")
        finally:
            subprocess.run(["xdotool", "keyup", "Control_R"], check=True)
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown again")
        states = [payload["state"] for name, payload in program.seen_events("island") if name == "island"]
        self.assertIn("error", states)

    def test_a_refused_shortcut_is_reported_and_start_up_goes_on(self):
        program = self.start(signed_in=False, settings={"shortcut": "Ctrl+Shift+NoSuchKey"})
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown")
        lines = [line for line in program.error_output().splitlines() if line.startswith("Raccourci impossible (")]
        self.assertEqual(len(lines), 1, program.error_output())
        self.assertTrue(lines[0].endswith("). Choisis une autre combinaison."), lines[0])
        snapshot = dict(self.ok_value(self.command(program, "app_state")))
        self.assertIn(("shortcut", "Ctrl+Shift+NoSuchKey"), snapshot["settings"])

    def test_a_tray_that_cannot_be_built_ends_start_up_with_101(self):
        desk.store_token("oryn-dev-e2e")
        blocker = tempfile.NamedTemporaryFile(prefix="oryn-e2e-runtime-")
        self.addCleanup(blocker.close)
        # The icon's folder would go under the runtime folder, which is a file here.
        program = Program(env={"XDG_CONFIG_HOME": self.config_home.name, "XDG_RUNTIME_DIR": blocker.name})
        self.addCleanup(program.stop)
        self.assertEqual(program.process.wait(30), 101, program.error_output())
        self.assertIn(blocker.name, program.error_output(), "the tray's own failure is reported")

    def test_the_island_sits_at_the_top_centre(self):
        program = self.start(signed_in=True)
        island = desk.geometry(program.windows()["island"])
        self.assertTrue(island["mapped"])
        self.assertEqual((island["x"], island["y"], island["width"]), ((1920 - 460) // 2, 0, 460))

    def test_clicks_pass_through_the_island(self):
        program = self.start(signed_in=False)
        island = desk.geometry(program.windows()["island"])
        # A window below the island, then a click in the middle of the island.
        below = subprocess.Popen(["xterm", "-geometry", "200x30+0+0", "-e", "sleep 60"])
        self.addCleanup(below.kill)
        xterm = wait_until(lambda: [int(w) for w in desk.run("xdotool", "search", "--pid", str(below.pid)).stdout.split()],
                           10, what="the xterm window")[-1]
        wait_until(lambda: desk.geometry(xterm)["mapped"], what="the xterm to be mapped")
        main = program.windows()["main"]
        # The control: a click on a bare part of the xterm gives it the focus.
        subprocess.run(["wmctrl", "-i", "-a", hex(main)], capture_output=True, timeout=desk.PATIENCE)
        wait_until(lambda: desk.active_window() == main, what="the focus to move to main")
        subprocess.run(["xdotool", "mousemove", "40", "300", "click", "1"], check=True)
        wait_until(lambda: desk.active_window() == xterm, what="a click to focus the xterm")

        subprocess.run(["wmctrl", "-i", "-a", hex(main)], capture_output=True, timeout=desk.PATIENCE)
        wait_until(lambda: desk.active_window() == main, what="the focus to move to main")
        x = island["x"] + island["width"] // 2
        y = island["y"] + island["height"] // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        wait_until(lambda: desk.active_window() == xterm, what="the click to reach the window below the island")

    def test_island_ready_replies_the_placement(self):
        program = self.start(signed_in=True)
        self.assertEqual(self.ok_value(self.command(program, "island_ready", label="island")),
                         [("notch", False), ("notchWidth", 0.0)])

    # Commands from the page.

    def test_app_state_has_the_snapshot_keys_in_order(self):
        program = self.start(signed_in=False)
        snapshot = self.ok_value(self.command(program, "app_state"))
        self.assertEqual([key for key, _ in snapshot], SNAPSHOT_KEYS)
        values = dict(snapshot)
        self.assertEqual([key for key, _ in values["settings"]], SETTINGS_KEYS)
        self.assertIs(values["signedIn"], False)
        self.assertEqual(values["platform"], "linux")
        self.assertEqual(values["server"], ds.SERVICE_URL)
        self.assertRegex(values["version"], r"^\d+\.\d+\.\d+$")
        self.assertIs(values["canType"], True)
        self.assertIs(values["misplaced"], False)
        self.assertIsNone(values["tab"])

    def test_app_state_sees_a_stored_token(self):
        program = self.start(signed_in=True)
        self.assertIs(dict(self.ok_value(self.command(program, "app_state")))["signedIn"], True)

    def test_copy_text_keeps_serving_the_clipboard(self):
        program = self.start(signed_in=True)
        text = "Déjà « vu » … ’"
        self.assertIs(self.ok_value(self.command(program, "copy_text", {"text": text})), True)
        for _ in range(2):
            pasted = desk.run("xclip", "-selection", "clipboard", "-o", timeout=desk.PATIENCE).stdout
            self.assertEqual(pasted, text)
            # The main thread goes on with other work between the two requests.
            self.ok_value(self.command(program, "app_state"))

    def test_save_settings_switches_start_at_login(self):
        program = self.start(signed_in=True)
        entry = os.path.join(self.config_home.name, "autostart", desk.APP_ID + ".desktop")
        stored = self.ok_value(self.command(program, "save_settings", {"next": {"autostart": True}}))
        self.assertIn(("autostart", True), stored)
        with open(entry, encoding="utf-8") as file:
            text = file.read()
        self.assertIn("[Desktop Entry]", text)
        exec_line = [line for line in text.splitlines() if line.startswith("Exec=")]
        self.assertEqual(exec_line, ['Exec="%s"' % os.path.realpath(desk.BINARY)])

        self.ok_value(self.command(program, "save_settings", {"next": {"autostart": False}}))
        self.assertFalse(os.path.exists(entry))

    # The tray.

    def test_the_tray_registers_with_its_icon_and_menu(self):
        self.start(signed_in=True)
        properties = self.item_properties()
        self.assertEqual(properties["Id"], "tray")
        self.assertEqual(properties["Title"], "Oryn")
        self.assertEqual(properties["Status"], "Active")
        self.assertEqual([text for _, text in self.menu_entries()],
                         ["Ouvrir Oryn", "Historique", "Réglages", "—", "Quitter Oryn"])

        # A symbolic icon, which desktops draw in the panel's text colour.
        self.assertTrue(properties["IconName"].endswith("-symbolic"), properties["IconName"])
        for panel, text in (((0x20, 0x22, 0x25), "#f2f2f2"), ((0xF2, 0xF2, 0xF2), "#202225")):
            width, height, pixels = render_symbolic(properties["IconThemePath"], properties["IconName"], text)
            self.assertEqual((width, height), (44, 44))
            alpha = [[p[3] for p in row] for row in pixels]
            self.assertEqual(alpha[22][22], 0, "the centre is transparent")
            self.assertEqual(alpha[0][0], 0, "the corners are transparent")
            self.assertGreater(alpha[22][38], 200, "the ring, 16 px right of the centre")
            self.assertGreater(alpha[6][22], 200, "the ring, 16 px above the centre")
            self.assertTrue(any(0 < a < 255 for row in alpha for a in row), "antialiased edges")
            upper_right = sum(a for row in alpha[:22] for a in row[22:])
            lower_left = sum(a for row in alpha[22:] for a in row[:22])
            self.assertGreater(upper_right, lower_left * 1.1, "the stroke is thicker at the upper right")
            # On its panel the ring stands out: drawn over the panel's colour,
            # the ring's pixels are far from it.
            ring = pixels[22][38]
            drawn = [round(c * ring[3] / 255 + b * (255 - ring[3]) / 255) for c, b in zip(ring[:3], panel)]
            self.assertGreater(max(abs(d - b) for d, b in zip(drawn, panel)), 150, f"visible on {panel}: {drawn}")

    def test_history_and_settings_show_the_main_window_on_their_tab(self):
        program = self.start(signed_in=True)
        main = program.windows()["main"]
        self.assertFalse(desk.geometry(main)["mapped"])
        program.record_events("main")

        self.click("Historique")
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown")
        wait_until(lambda: ["open-tab", "history"] in program.seen_events("main"), what="the history tab")

        self.click("Réglages")
        wait_until(lambda: ["open-tab", "settings"] in program.seen_events("main"), what="the settings tab")

    def open_web_window(self, program):
        self.click("Ouvrir Oryn")
        web = wait_until(lambda: program.windows().get("web"), what="the web window")
        wait_until(lambda: program.try_eval("web", "return document.readyState") == "complete",
                   what="the web page")
        return web

    def test_open_gives_one_web_window_without_commands(self):
        if not ds.DEV_SERVICE:
            self.skipTest("no development service")
        service = ds.DevService()
        self.addCleanup(service.stop)
        program = self.start(signed_in=True)

        web = self.open_web_window(program)
        self.assertIn('"Oryn"', desk.xprop(web, "WM_NAME") or "")
        self.assertEqual(program.eval("web", "return `${innerWidth}x${innerHeight}`"), "1180x820")
        self.assertEqual(desk.size_hints(web).get("minimum"), (420, 560))
        geometry = desk.geometry(web)
        self.assertLess(abs(geometry["x"] + 590 - 960), 20, "centred across")
        self.assertLess(abs(geometry["y"] + 410 - 540), 40, "centred down")
        # The page reaches no command, neither through the bridge nor by name.
        self.assertEqual(program.eval("web", "return typeof window.webkit?.messageHandlers?.oryn"), "undefined")
        self.assertEqual(program.eval("web", "return typeof window.__ORYN__"), "undefined")

        # A second choice, and the main page's own button, bring the same window forward.
        self.click("Ouvrir Oryn")
        self.assertIsNone(self.ok_value(self.command(program, "open_oryn")))
        # Both choices have been handled on the main thread once it answers again.
        self.ok_value(self.command(program, "app_state"))
        roles = [desk.xprop(int(w), "WM_WINDOW_ROLE") or ""
                 for w in desk.run("xdotool", "search", "--pid", str(program.pid)).stdout.split()]
        self.assertEqual(sum('"web"' in role for role in roles), 1)
        self.assertEqual(program.windows()["web"], web)

    def test_the_web_window_shows_the_service_page(self):
        if not ds.DEV_SERVICE:
            self.skipTest("no development service")
        service = ds.DevService()
        self.addCleanup(service.stop)
        program = self.start(signed_in=True)
        self.open_web_window(program)
        wait_until(lambda: program.try_eval("web", "return location.href") == ds.SERVICE_URL + "/accueil",
                   what="the service page")

    def test_quit_ends_the_program_with_code_zero(self):
        program = self.start(signed_in=True)
        self.click("Quitter Oryn")
        self.assertEqual(program.process.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
