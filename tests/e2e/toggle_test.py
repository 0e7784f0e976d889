"""Dictations in toggle mode with a chord trigger: one press starts, the next
press stops, and the copy and paste keystrokes that follow the stop must reach
the other client's field whether the stopping chord is tapped or still held.
Run inside scripts/desktop-session with the tests' build."""

import unittest

import oryn_desktop as desk
from oryn_desktop import wait_until
import dictation_support as ds

SPEECH = "Une phrase courte pour le mode bascule."
SELECTION = "la phrase choisie"
# (setting, the keys as xdotool names them)
TRIGGERS = [("Control+Shift+Space", "ctrl+shift+space"), ("Control+Space", "ctrl+space"), ("F9", "F9")]


class ToggleTest(unittest.TestCase):
    def setUp(self):
        self.speech, _, self.service = ds.prepare_dictation(self, SPEECH, "oryn-e2e-toggle-")


    def dictate(self, program, keys, held, answer, gate):
        """Taps the chord to start, plays the speech, then stops with a tap or
        with the chord held until the keystrokes that follow the stop meet it."""
        after = program.event_count()
        ds.key("key", keys)
        program.wait_state("listening", after=after)
        ds.speak_into_recording(program, self.speech)
        if not held:
            ds.key("key", keys)
            return program.wait_state("done", after=after)
        # The chord stays down until the program has stopped, so the copy of
        # the selection, which goes out from then on, meets it. Without a
        # selection the paste is what meets it: the service keeps its answer
        # (at the gate) until the upload is in, and the chord is let go once
        # the answer is on the clipboard, right before the paste.
        uploads_before = len(self.service.uploads())
        ds.key("keydown", keys)
        try:
            program.wait_state("thinking", after=after)
            if gate:
                wait_until(lambda: self.service.uploads()[uploads_before:], what="the upload")
                self.service.open_gate(gate)
                wait_until(lambda: ds.clipboard_text() == answer, what="the answer on the clipboard")
        finally:
            ds.key("keyup", keys)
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
        gate = f"{shortcut} held" if held and not use_selection else None
        self.service.queue(ds.answer(answer, **({"gate_before_head": gate} if gate else {})))
        field = ds.TextField(f"Bloc-notes bascule {shortcut} {held}", initial=SELECTION if use_selection else "")
        try:
            field.focus()
            done = self.dictate(program, keys, held, answer, gate)
            uploads = wait_until(lambda: self.service.uploads()[uploads_before:], what="the upload")
            self.assertEqual(ds.dictation_context(uploads[0])["selection"], SELECTION if use_selection else None)
            wait_until(lambda: field.text() == answer, what="the answer in the other client's field")
            self.assertTrue(done["pasted"])
        finally:
            field.stop()

    def test_the_selection_is_sent_and_replaced(self):
        self.run_cases(use_selection=True)

    def test_the_answer_is_pasted_without_a_selection(self):
        self.run_cases(use_selection=False)


if __name__ == "__main__":
    unittest.main()
