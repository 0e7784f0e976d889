"""The shell of the real program in a headless desktop: its windows, the hand-over
of a second launch, close-to-hide, the built-in page files and the page bridge.
Run inside scripts/desktop-session with the tests' build."""

import hashlib
import json
import os
import re
import subprocess
import unittest

import dictation_support as ds
import oryn_desktop as desk
from oryn_desktop import Program, wait_until

# The page files are named once, in the list that the page build, the
# embedding step and the program's table of paths all read.
PAGE_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "frontend", "scripts", "page-files.json")

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".ttf": "font/ttf",
    ".woff2": "font/woff2",
}


def asset_types():
    """Each request path of the page files, with the content type it is served with."""
    with open(PAGE_FILES, encoding="utf-8") as listing:
        files = json.load(listing)
    return {"/" + name: CONTENT_TYPES[os.path.splitext(name)[1]] for name in files}


ASSET_TYPES = asset_types()

FETCH_DIGEST = """
const response = await fetch(%s);
const bytes = await response.arrayBuffer();
const digest = await crypto.subtle.digest("SHA-256", bytes);
return JSON.stringify({
  status: response.status,
  type: response.headers.get("content-type"),
  sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join(""),
});
"""


# What GLib, GDK and GTK print when a call breaks their rules.
TOOLKIT_COMPLAINT = re.compile(r"\b(GLib|GLib-GObject|GLib-GIO|Gdk|Gtk|GdkPixbuf|Pango|cairo)-(CRITICAL|WARNING)\b")


class ShellTest(unittest.TestCase):
    def setUp(self):
        # Signed in, so the set-up leaves the main window hidden.
        desk.set_up_session(self, "e2e-token")

    def start(self, args=()):
        program = Program(args)
        self.addCleanup(program.stop)
        return program.wait_ready()

    def assert_main_shown_and_focused(self, program):
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be mapped")
        wait_until(lambda: desk.active_window() == main, what="main to have the focus")

    def assert_started_state(self, program):
        windows = program.windows()
        main, island = windows["main"], windows["island"]

        main_geometry = desk.geometry(main)
        self.assertFalse(main_geometry["mapped"], "main stays hidden at start")
        self.assertNotIn("_NET_WM_STATE_ABOVE", desk.atoms(main, "_NET_WM_STATE"))

        island_geometry = desk.geometry(island)
        self.assertTrue(island_geometry["mapped"])
        self.assertEqual((island_geometry["width"], island_geometry["height"]), (460, 150))
        # Not resizable: the window manager is told the one size it may have.
        self.assertEqual(desk.size_hints(island), {"minimum": (460, 150), "maximum": (460, 150)})
        state = desk.atoms(island, "_NET_WM_STATE")
        for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            self.assertIn(atom, state)
        self.assertEqual(desk.cardinals(island, "_NET_WM_DESKTOP"), [0xFFFFFFFF], "on every workspace")
        # Motif hints: flags, functions, decorations; decorations 0 means no frame.
        self.assertEqual(desk.cardinals(island, "_MOTIF_WM_HINTS")[2], 0)
        # A transparent background needs a visual with an alpha channel.
        self.assertEqual(island_geometry["depth"], 32)
        self.assertEqual(main_geometry["depth"], 24)
        return main, island

    def test_windows_at_start(self):
        program = self.start()
        main, _ = self.assert_started_state(program)
        self.assertEqual(program.eval("main", "return location.href"), "oryn://app/index.html")
        self.assertEqual(program.eval("island", "return location.href"), "oryn://app/island.html")

        # Once shown, main has its configured inner size, centred, with a frame.
        self.assertEqual(desk.second_launch()[0], 0)
        self.assert_main_shown_and_focused(program)
        geometry = desk.geometry(main)
        self.assertEqual((geometry["width"], geometry["height"]), (760, 640))
        self.assertLessEqual(abs(geometry["x"] + 380 - 960), 2)
        # The title bar shifts the client area down by its height.
        self.assertLessEqual(abs(geometry["y"] + 320 - 540), 40)
        self.assertEqual(desk.size_hints(main).get("minimum"), (620, 520))
        motif = desk.cardinals(main, "_MOTIF_WM_HINTS")
        self.assertTrue(not motif or motif[2] != 0, "main keeps its frame")

    def test_start_prints_no_toolkit_complaints(self):
        # Signed in (main stays hidden) and signed out (main is shown at start).
        for signed_in in (True, False):
            with self.subTest(signed_in=signed_in):
                if not signed_in:
                    desk.clear_token()
                program = Program()
                try:
                    program.wait_ready()
                    main = program.windows()["main"]
                    if not signed_in:
                        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown")
                    # Both pages have drawn once the island's page answers a
                    # frame callback and main's too when it is shown.
                    for label in ("island",) + (() if signed_in else ("main",)):
                        program.eval(label, "await new Promise((r) => requestAnimationFrame(() => r())); return ''")
                    complaints = [line for line in program.error_output().splitlines()
                                  if TOOLKIT_COMPLAINT.search(line)]
                    self.assertEqual(complaints, [])
                finally:
                    program.stop()

    def test_island_does_not_take_focus(self):
        # Every window that is active from before the start until a window of
        # the test's own has taken the focus, after the island is mapped and
        # has drawn: the window manager handles focus requests in order, so one
        # of the island's would have been seen before that.
        spy = subprocess.Popen(["xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(spy.stdout.close)
        self.addCleanup(spy.wait, 5)
        self.addCleanup(spy.terminate)
        lines = desk.LineReader(spy.stdout)
        active = []

        def take_lines():
            while not lines.lines.empty():
                line = lines.lines.get()
                if line is None:
                    raise AssertionError("xprop -spy ended early")
                match = re.search(r"window id # (0x[0-9a-f]+)", line)
                active.append(int(match.group(1), 16) if match else 0)
            return active

        wait_until(take_lines, what="the active window as first reported")
        program = self.start()
        island = program.windows()["island"]
        wait_until(lambda: desk.geometry(island)["mapped"], what="the island to be mapped")
        program.eval("island", "await new Promise((r) => requestAnimationFrame(() => r())); return ''")
        field = ds.TextField("Fenêtre témoin du focus")
        self.addCleanup(field.stop)
        field.focus()
        wait_until(lambda: field.window in take_lines(), what="the test's window in the spy's report")
        self.assertNotIn(island, active)

    def test_second_launch_hands_over(self):
        program = self.start()
        before = program.windows()
        # How long the hand-over takes is measured by bench/desktop_timings.
        code, _, stderr, made = desk.second_launch()
        self.assertEqual(code, 0, stderr)
        self.assertEqual(made, set(), "the second launch shows nothing of its own")
        self.assert_main_shown_and_focused(program)
        self.assertEqual(program.windows(), before, "the first instance made no new window")

        # A minimised main window is restored and focused again.
        main = before["main"]
        subprocess.run(["xdotool", "windowminimize", str(main)], check=True)
        wait_until(lambda: not desk.geometry(main)["mapped"], what="main to be minimised")
        self.assertEqual(desk.second_launch()[0], 0)
        self.assert_main_shown_and_focused(program)

    def test_arguments_change_nothing(self):
        # Options that the application class would otherwise act on.
        program = self.start(["--gapplication-service", "--help", "history"])
        self.assert_started_state(program)
        code, _, stderr, made = desk.second_launch(["--help", "--gapplication-app-id=other.app", "settings"])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(made, set())
        self.assertEqual(stderr.strip(), "")
        self.assert_main_shown_and_focused(program)

    def test_closing_main_hides_it(self):
        program = self.start()
        self.assertEqual(desk.second_launch()[0], 0)
        self.assert_main_shown_and_focused(program)
        main = program.windows()["main"]
        program.eval("main", "window.__kept = 'still here'; return ''")

        subprocess.run(["wmctrl", "-i", "-c", hex(main)], check=True)
        wait_until(lambda: not desk.geometry(main)["mapped"], what="main to be hidden")
        self.assertTrue(program.running())
        self.assertEqual(program.windows()["main"], main, "the same window, not destroyed")
        self.assertTrue(desk.geometry(program.windows()["island"])["mapped"])

        # Shown again, with its page and its state as they were.
        self.assertEqual(desk.second_launch()[0], 0)
        self.assert_main_shown_and_focused(program)
        self.assertEqual(program.eval("main", "return window.__kept"), "still here")

    def test_page_files_are_served_byte_for_byte(self):
        program = self.start()
        for path, content_type in ASSET_TYPES.items():
            with open(os.path.join(desk.ASSETS, path.lstrip("/")), "rb") as built:
                expected = hashlib.sha256(built.read()).hexdigest()
            for label in ("main", "island"):
                served = json.loads(program.eval(label, FETCH_DIGEST % json.dumps(path)))
                self.assertEqual(served, {"status": 200, "type": content_type, "sha256": expected}, f"{label} {path}")

    def test_unknown_path_is_not_found(self):
        program = self.start()
        for path in ("/nope.js", "/assets/", "/index.html/x", "/INDEX.HTML"):
            served = json.loads(program.eval("main", FETCH_DIGEST % json.dumps(path)))
            self.assertEqual(served["status"], 404, path)

    def test_unknown_command_gets_not_found_error(self):
        program = self.start()
        for label in ("main", "island"):
            reply = program.post_message(label, json.dumps({"id": 41, "cmd": "no_such_command", "args": {}}))
            self.assertEqual(reply, {"id": 41, "ok": False, "error": "command no_such_command not found"})

    def test_known_command_replies_with_its_value(self):
        program = self.start()
        reply = program.post_message("main", json.dumps({"id": 7, "cmd": "app_state", "args": {}}))
        self.assertEqual((reply["id"], reply["ok"]), (7, True), reply)
        self.assertEqual(reply["value"]["version"], "1.0.4")
        self.assertEqual(reply["value"]["platform"], "linux")

    def test_malformed_messages_get_an_error(self):
        program = self.start()
        cases = [
            ("not json", None),
            (json.dumps([1, 2]), None),
            (json.dumps({"id": 5, "args": {}}), 5),
            (json.dumps({"id": 6, "cmd": "app_state", "args": [1]}), 6),
        ]
        for text, reply_id in cases:
            reply = program.post_message("main", text)
            self.assertEqual(reply["id"], reply_id, text)
            self.assertFalse(reply["ok"], text)
            self.assertTrue(reply["error"].startswith("invalid message"), reply)

    def test_script_runs_only_in_the_loaded_page(self):
        # From the start on, the test hook answers a window's script only once
        # that window's page has loaded: never from the view's initial empty
        # document, which reports itself complete too, nor before the page's
        # bridge module has run. The island's page loads at start, main's at
        # the first script for it.
        program = Program()
        self.addCleanup(program.stop)
        probe = "return [location.href, document.readyState, typeof window.__ORYN__?.emit].join(' ')"
        for label, page in (("island", "island.html"), ("main", "index.html")):
            with self.subTest(label=label):
                first = wait_until(lambda: program.try_eval(label, probe), interval=0.005, what=f"the {label} page")
                self.assertEqual(first, f"oryn://app/{page} complete function")

    def test_events_reach_only_their_window(self):
        program = self.start()
        capture = "window.__seen = []; window.__ORYN__ = { emit: (e, p) => window.__seen.push([e, p]) }; return ''"
        program.eval("main", capture)
        program.eval("island", capture)
        program.call("Emit", "main", "open-tab", '"réglages \\"x\\""')
        program.call("Emit", "island", "level", '{"level":0.5}')
        # Not JSON: never run as script.
        program.call("Emit", "main", "open-tab", "alert(1)")
        seen = lambda label: json.loads(program.eval(label, "return JSON.stringify(window.__seen)"))
        wait_until(lambda: seen("main") and seen("island"), what="the events")
        self.assertEqual(seen("main"), [["open-tab", 'réglages "x"']])
        self.assertEqual(seen("island"), [["level", {"level": 0.5}]])

    def test_web_window_has_no_bridge_and_closes(self):
        program = self.start()
        program.call("OpenWebWindow", "oryn://app/index.html")
        web = wait_until(lambda: program.windows().get("web"), what="the web window")
        wait_until(lambda: program.try_eval("web", "return document.readyState") == "complete",
                   what="the web page")
        self.assertEqual(program.eval("web", "return typeof window.webkit?.messageHandlers?.oryn"), "undefined")

        subprocess.run(["wmctrl", "-i", "-c", hex(web)], check=True)
        wait_until(lambda: "web" not in program.windows(), what="the web window to be destroyed")
        self.assertIsNone(program.try_eval("web", "return 1"))
        self.assertTrue(program.running())

    def test_no_display_fails_start(self):
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([desk.BINARY], capture_output=True, env=environment, timeout=desk.PATIENCE)
        self.assertEqual(result.returncode, 101)
        lines = result.stderr.decode("utf-8").strip().splitlines()
        self.assertIn("Oryn n'a pas pu démarrer: cannot open display", lines)


if __name__ == "__main__":
    unittest.main()
