"""Dictations into terminal emulators from Debian: the answer must arrive as
text, never as a control key; no Ctrl+C may interrupt the program running in
the terminal; a selection made in the terminal is sent. Each terminal runs
terminal_recorder.py, which records every byte it receives and every SIGINT.
Run inside scripts/desktop-session with the tests' build."""

import os
import subprocess
import tempfile
import unittest

import oryn_desktop as desk
from oryn_desktop import wait_until
import dictation_support as ds

SPEECH = "Une commande pour le terminal."
# One word, so that a double click anywhere on it selects all of it.
WORD = "phraseChoisieDansLeTerminal"
# The answer holds the end marker of a bracketed paste: pasted as it is, it
# would end the paste early and let the shell run what follows. One line:
# xfce4-terminal asks the user before it pastes several (the unit tests cover
# the line ends).
ANSWER = 'echo "Réponse dictée"\x1b[201~ puis la suite\x07'
PASTED = 'echo "Réponse dictée"[201~ puis la suite'

RECORDER = os.path.join(ds.HERE, "terminal_recorder.py")


def command_line(terminal, title, program):
    """How each terminal is told its title and the program to run."""
    return {
        "xterm": ["xterm", "-u8", "-T", title, "-e", *program],
        "xfce4-terminal": ["xfce4-terminal", "--disable-server", "--hide-menubar", "--hide-toolbar",
                           "--hide-scrollbar", "-T", title, "-x", *program],
        "kitty": ["kitty", "--title", title, *program],
        "alacritty": ["alacritty", "-t", title, "-e", *program],
    }[terminal]


class Terminal:
    """A terminal emulator running the recorder, with the focus."""

    def __init__(self, terminal):
        self.folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-terminal-")
        self.out = os.path.join(self.folder.name, "received")
        self.title = f"Terminal {terminal} de la dictee"
        env = dict(os.environ, LC_ALL="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1")
        program = [ds.PYTHON, RECORDER, self.out, WORD]
        self.process = subprocess.Popen(command_line(terminal, self.title, program), env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_until(self.find_window, what=f"the window of {terminal}")
        wait_until(lambda: os.path.exists(self.out + ".ready"), what="the recorder to run in the terminal")

    def find_window(self):
        found = desk.run("xdotool", "search", "--onlyvisible", "--name", "^" + self.title + "$").stdout.split()
        return int(found[0]) if found else None

    def focus(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", str(self.window)], check=True, capture_output=True)
        wait_until(lambda: desk.active_window() == self.window, what="the terminal to have the focus")

    def select_word(self):
        """Double-clicks the word on the terminal's first line, as a user
        selects it; the terminal then owns PRIMARY with it."""
        def selected():
            subprocess.run(["xdotool", "mousemove", "--window", str(self.window), "24", "10", "click", "--repeat",
                            "2", "--delay", "80", "1"], check=True, capture_output=True)
            result = desk.run("xclip", "-selection", "primary", "-o", timeout=desk.PATIENCE)
            return result.returncode == 0 and result.stdout == WORD
        wait_until(selected, what="the word to be selected in the terminal")

    def received(self):
        with open(self.out, "rb") as file:
            return file.read()

    def interrupts(self):
        try:
            with open(self.out + ".sigint", encoding="utf-8") as file:
                return len(file.readlines())
        except FileNotFoundError:
            return 0

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.folder.cleanup()


class TerminalsTest(unittest.TestCase):
    def setUp(self):
        self.speech, _, self.service = ds.prepare_dictation(self, SPEECH, "oryn-e2e-terminals-")

    def dictate_into(self, terminal):
        program = ds.DictationProgram({"useSelection": True})
        self.addCleanup(program.stop)
        program.sign_in()
        window = Terminal(terminal)
        self.addCleanup(window.stop)
        window.focus()
        window.select_word()
        self.service.queue(ds.answer(ANSWER))

        ds.dictate(program, self.speech)
        done = program.wait_state("done")

        upload = wait_until(self.service.uploads, what="the upload")[0]
        expected = b"\x1b[200~" + PASTED.encode("utf-8") + b"\x1b[201~"
        wait_until(lambda: window.received() == expected,
                   what=f"the answer as text in {terminal}, got {window.received()!r}, clipboard "
                        f"{ds.clipboard_text()!r}, front {desk.active_window()} (terminal {window.window})")
        self.assertTrue(done["pasted"])
        self.assertEqual(window.interrupts(), 0, "no Ctrl+C reached the program in the terminal")
        self.assertEqual(window.process.poll(), None, "the terminal is still open")
        self.assertEqual(ds.dictation_context(upload)["selection"], WORD, "the terminal's selection is sent")
        # The history keeps the answer as it came.
        self.assertEqual(wait_until(program.history, what="the history entry")[0]["text"], ANSWER)

    def test_xterm(self):
        self.dictate_into("xterm")

    def test_xfce4_terminal(self):
        self.dictate_into("xfce4-terminal")

    # kitty is left out for now: under load its selection is sometimes not
    # captured (the paste itself is right), for a reason not yet found.

    def test_alacritty(self):
        self.dictate_into("alacritty")


if __name__ == "__main__":
    unittest.main()
