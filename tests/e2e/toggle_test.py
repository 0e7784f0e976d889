"""Dictations in toggle mode with a chord trigger: one press starts, the next
press stops, and the copy and paste keystrokes that follow the stop must reach
the other client's field whether the stopping chord is tapped or still held.
Run inside scripts/desktop-session with a development build."""

import subprocess
import unittest

import oryn_desktop as desk
from oryn_desktop import wait_until
import dictation_support as ds

SPEECH = "Une phrase courte pour le mode bascule."
SELECTION = "la phrase choisie"
# How long a "held" stop press keeps the chord down, in seconds.
HOLD = 0.8

# (setting, the keys as xdotool names them)
TRIGGERS = [("Control+Shift+Space", "ctrl+shift+space"), ("Control+Space", "ctrl+space"), ("F9", "F9")]


class ToggleTest(unittest.TestCase):
    def setUp(self):
        self.speech, _, self.service = ds.prepare_dictation(self, SPEECH, "oryn-e2e-toggle-")


    def dictate(self, program, keys, held):
        """Taps the chord to start, plays the speech, then stops with a tap or
        with the chord held for HOLD seconds, so that the keystrokes meet the
        held trigger."""
        after = program.event_count()
        ds.key("key", keys)
        program.wait_state("listening", 10, after=after)
        ds.speak_into_recording(program, self.speech)
        if not held:
            ds.key("key", keys)
            return program.wait_state("done", after=after)
        # The program holds its keystrokes back, for a bounded time, until the
        # chord's Shift is let go. One xdotool run presses, holds and lets go,
        # so that the hold lasts HOLD however long a new process takes to
        # start on a busy machine.
        subprocess.run(["xdotool", "keydown", keys, "sleep", str(HOLD), "keyup", keys], check=True,
                       capture_output=True)
        return program.wait_state("done", after=after)

    def run_cases(self, use_selection):
        for shortcut, keys in TRIGGERS:
            program = ds.DictationProgram({"mode": "toggle", "shortcut": shortcut, "useSelection": use_selection})
            try:
                program.sign_in()
                for held in (False, True):
                    with self.subTest(shortcut=shortcut, held=held):
                        self.check_one(program, shortcut, keys, held, use_selection)
            finally:
                program.stop()

    def check_one(self, program, shortcut, keys, held, use_selection):
        uploads_before = len(self.service.uploads())
        answer = f"Réponse pour {shortcut}, {'tenu' if held else 'tapé'}."
        self.service.queue(ds.answer(answer))
        field = ds.TextField(f"Bloc-notes bascule {shortcut} {held}", initial=SELECTION if use_selection else "")
        try:
            field.focus()
            done = self.dictate(program, keys, held)
            uploads = wait_until(lambda: self.service.uploads()[uploads_before:], 20, what="the upload")
            self.assertEqual(ds.dictation_context(uploads[0])["selection"], SELECTION if use_selection else None)
            wait_until(lambda: field.text() == answer, 10, what="the answer in the other client's field")
            self.assertTrue(done["pasted"])
        finally:
            field.stop()

    def test_the_selection_is_sent_and_replaced(self):
        self.run_cases(use_selection=True)

    def test_the_answer_is_pasted_without_a_selection(self):
        self.run_cases(use_selection=False)


if __name__ == "__main__":
    unittest.main()
