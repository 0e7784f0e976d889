"""The clipboard when the program ends. On X11 the text that the program puts
on the clipboard lives in the program; before it exits it hands that text to
the desktop's clipboard manager, here a small one of the test's own
(clipboard_manager.py), so that the text is still there once the program is
gone. Without a manager, or with one that never answers, the program still
ends. Run inside scripts/desktop-session with the tests' build."""

import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dictation_support as ds
import oryn_desktop as desk
from commands_test import Watcher, bus_call
from gi.repository import GLib
from oryn_desktop import Program, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SPEECH = "Une phrase dictée juste avant de quitter."


class ClipboardManager:
    """The test's clipboard manager as a separate process, with the lines it printed."""

    def __init__(self, *args):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "clipboard_manager.py"), *args],
                                        stdout=subprocess.PIPE, text=True)
        # Read on a thread of their own, so that waiting for a line is bounded.
        self.incoming = queue.Queue()
        self.reader = threading.Thread(target=self.read_lines, daemon=True)
        self.reader.start()
        self.lines = []
        self.wait_line(lambda line: line == "ready", "the manager to own CLIPBOARD_MANAGER")

    def read_lines(self):
        for line in self.process.stdout:
            self.incoming.put(line.strip())
        self.incoming.put(None)

    def wait_line(self, accept, what, timeout=desk.PATIENCE):
        """The first line so far or to come that accept takes; the manager's
        own end, a line it refuses with, or silence past timeout fails."""
        for line in self.lines:
            if accept(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.incoming.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the manager said nothing of {what}: {self.lines}") from None
            if line is None:
                raise AssertionError(f"the manager ended before {what}: {self.lines}")
            self.lines.append(line)
            if accept(line):
                return line
            if line.startswith("refused"):
                raise AssertionError(f"the manager {line}")

    def saved_text(self):
        """The text the manager saved: it has answered by the time the program is gone."""
        line = self.wait_line(lambda line: line.startswith("saved"), "a save")
        return bytes.fromhex(line.split(" ", 1)[1] if " " in line else "").decode("utf-8")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(desk.PATIENCE)
        self.reader.join(desk.PATIENCE)
        self.process.stdout.close()


class ClipboardExitTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self, "oryn-dev-e2e")
        self.watcher = Watcher()
        self.addCleanup(self.watcher.stop)
        self.folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-clipboard-")
        self.addCleanup(self.folder.cleanup)
        # Whatever another client left on the clipboard is not the text under test.
        self.other = ds.ClipboardOwner("le texte d'un autre client")
        self.addCleanup(self.other.stop)

    def start(self, env=None):
        environment = {"XDG_CONFIG_HOME": os.path.join(self.folder.name, "config")}
        environment.update(env or {})
        known = len(self.watcher.lines)
        program = Program(env=environment)
        self.addCleanup(program.stop)
        program.wait_ready()
        self.item = self.new_item(known)
        return program

    def new_item(self, known):
        """The tray item that registers after the watcher's first known lines:
        the one of the program just started, not of one before it."""
        deadline = time.monotonic() + desk.PATIENCE
        while True:
            fresh = [line for line in self.watcher.lines[known:] if line.startswith("item ")]
            if fresh:
                return tuple(fresh[0].split()[1:3])
            if time.monotonic() > deadline:
                raise AssertionError("no tray item registered")
            self.watcher.read_line()

    def manager(self, *args):
        manager = ClipboardManager(*args)
        self.addCleanup(manager.stop)
        return manager

    def copy(self, program, text):
        """As the history's "Recopier" does: the page's copy_text command."""
        reply = program.command("copy_text", {"text": text})
        self.assertEqual((reply["ok"], reply["value"]), (True, True), reply)
        wait_until(lambda: ds.clipboard_text() == text, what="the program's text on the clipboard")

    def click_quit(self):
        name, path = self.item
        menu = bus_call(name, path, "org.freedesktop.DBus.Properties", "Get",
                        GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
        _, layout = bus_call(name, menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                             "(u(ia{sv}av))")
        (entry,) = [child for child, properties, _ in layout[2] if properties.get("label") == "Quitter Oryn"]
        bus_call(name, menu, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (entry, "clicked", GLib.Variant("i", 0), 0)))

    def ended(self, program):
        """The exit code, once the program has ended within the patience bound."""
        try:
            return program.process.wait(desk.PATIENCE)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still runs: " + program.error_output()) from None

    def quit_ways(self, program):
        return {"tray": self.click_quit, "SIGTERM": lambda: program.process.send_signal(signal.SIGTERM),
                "SIGINT": lambda: program.process.send_signal(signal.SIGINT)}

    def test_copied_text_outlives_the_program(self):
        for way in ("tray", "SIGTERM", "SIGINT"):
            with self.subTest(way=way):
                text = f"Texte recopié « {way} » … avant de quitter\nsur deux lignes"
                manager = ClipboardManager()
                try:
                    program = self.start()
                    try:
                        self.copy(program, text)
                        self.quit_ways(program)[way]()
                        self.assertEqual(self.ended(program), 0, program.error_output())
                        self.assertEqual(manager.saved_text(), text)
                        self.assertEqual(ds.clipboard_text(), text,
                                         "the manager serves the text once the program is gone")
                    finally:
                        program.stop()
                finally:
                    manager.stop()

    def test_a_dictated_answer_outlives_the_program(self):
        if not ds.DEV_SERVICE:
            self.skipTest("no development service")
        service = ds.DevService()
        self.addCleanup(service.stop)
        speech, _ = ds.speech_file(self.folder.name, SPEECH)
        answer = "Réponse dictée qui reste après la fin."
        service.queue(ds.answer(answer))
        manager = self.manager()
        known = len(self.watcher.lines)
        dictating = ds.DictationProgram()
        self.addCleanup(dictating.stop)
        self.item = self.new_item(known)
        dictating.sign_in()
        field = ds.TextField("Bloc-notes avant de quitter")
        self.addCleanup(field.stop)
        field.focus()

        ds.dictate(dictating, speech)
        dictating.wait_state("done")
        wait_until(lambda: ds.clipboard_text() == answer, what="the answer on the clipboard")
        self.click_quit()
        self.assertEqual(self.ended(dictating.program), 0, dictating.program.error_output())
        self.assertEqual(manager.saved_text(), answer)
        self.assertEqual(ds.clipboard_text(), answer)

    def test_the_update_hand_off_hands_the_clipboard_over(self):
        if not ds.DEV_SERVICE:
            self.skipTest("no development service")
        service = ds.DevService(args=("--demo",))
        self.addCleanup(service.stop)
        os.makedirs(os.path.join(self.folder.name, "tmp"))
        log = os.path.join(self.folder.name, "opened.log")
        manager = self.manager()
        program = self.start({"TMPDIR": os.path.join(self.folder.name, "tmp"), "ORYN_TEST_OPENER_LOG": log})
        text = "Texte recopié avant la mise à jour"
        self.copy(program, text)

        message = json.dumps({"id": 3, "cmd": "install_update", "args": {}})
        program.eval("main", f"window.webkit.messageHandlers.oryn.postMessage({json.dumps(message)}); return 'sent'")
        self.assertEqual(self.ended(program), 0, program.error_output())
        self.assertTrue(os.path.exists(log), "the package was handed to the installer")
        self.assertEqual(manager.saved_text(), text)
        self.assertEqual(ds.clipboard_text(), text)

    def test_without_a_manager_the_program_still_ends(self):
        for manager_args in (None, ("--silent",)):
            with self.subTest(manager=manager_args):
                manager = ClipboardManager(*manager_args) if manager_args is not None else None
                try:
                    program = self.start()
                    try:
                        self.copy(program, "Texte que personne ne garde")
                        self.click_quit()
                        self.assertEqual(self.ended(program), 0, program.error_output())
                        if manager is not None:
                            manager.wait_line(lambda line: line == "asked", "the program's request")
                    finally:
                        program.stop()
                finally:
                    if manager is not None:
                        manager.stop()


if __name__ == "__main__":
    unittest.main()
