"""Keys the user still holds while the program sends its copy and paste
keystrokes: they must neither turn the chord into another one nor be left
changed for the rest of the desktop. Run inside scripts/desktop-session with the
tests' build."""

import subprocess
import unittest

from oryn_desktop import wait_until
import dictation_support as ds
from server_keyboard import ServerKeyboard

SPEECH = "Une phrase pour les touches tenues."
SELECTION = "la phrase choisie"


class HeldKeysTest(unittest.TestCase):
    def setUp(self):
        self.speech, _, self.service = ds.prepare_dictation(self, SPEECH, "oryn-e2e-held-")

    def start(self, settings):
        program = ds.DictationProgram(settings)
        self.addCleanup(program.stop)
        program.sign_in()
        return program

    def field(self, title, initial=""):
        field = ds.TextField(title, initial)
        self.addCleanup(field.stop)
        field.focus()
        return field

    def check_pasted_and_captured(self, program, field, answer, done):
        upload = wait_until(self.service.uploads, what="the upload")[0]
        self.assertEqual(ds.dictation_context(upload)["selection"], SELECTION, "the selection is captured")
        wait_until(lambda: field.text() == answer, what="the answer in the field")
        self.assertTrue(done["pasted"])

    def test_a_solo_shift_stop_press_held_half_a_second(self):
        answer = "Réponse après un arrêt tenu."
        self.service.queue(ds.answer(answer))
        program = self.start({"mode": "toggle", "shortcut": "Solo:ShiftRight", "useSelection": True})
        field = self.field("Bloc-notes du solo tenu", initial=SELECTION)

        after = program.event_count()
        ds.key("key", "Shift_R")
        program.wait_state("listening", after=after)
        ds.speak_into_recording(program, self.speech)
        # One xdotool run presses, holds and lets go, so the hold lasts as
        # long however slowly a new process starts.
        subprocess.run(["xdotool", "keydown", "Shift_R", "sleep", "0.5", "keyup", "Shift_R"], check=True,
                       capture_output=True)
        done = program.wait_state("done", after=after)
        self.check_pasted_and_captured(program, field, answer, done)

    def test_control_and_shift_held_past_the_answer(self):
        answer = "Réponse avec les touches encore tenues."
        self.service.queue(ds.answer(answer))
        program = self.start({"useSelection": True})
        field = self.field("Bloc-notes aux touches tenues", initial=SELECTION)

        after = program.event_count()
        ds.key("keydown", ds.CHORD)
        try:
            program.wait_state("listening", after=after)
            ds.speak_into_recording(program, self.speech)
            # Space goes up and stops the recording; Control and Shift stay
            # down until the answer has been pasted.
            ds.key("keyup", "space")
            done = program.wait_state("done", after=after)
        finally:
            ds.key("keyup", ds.CHORD)
        self.check_pasted_and_captured(program, field, answer, done)

    def test_a_control_held_on_the_keyboard_stays_held(self):
        answer = "Réponse sous Contrôle tenu."
        self.service.queue(ds.answer(answer))
        program = self.start({"shortcut": "Control+Space"})
        field = self.field("Bloc-notes sous Contrôle")
        keyboard = ServerKeyboard()
        self.addCleanup(keyboard.close)

        keyboard.key("Control_L", True)
        try:
            after = program.event_count()
            ds.key("keydown", "space")
            try:
                program.wait_state("listening", after=after)
                ds.speak_into_recording(program, self.speech)
            finally:
                ds.key("keyup", "space")
            done = program.wait_state("done", after=after)
            wait_until(lambda: field.text() == answer, what="the answer in the field")
            self.assertTrue(done["pasted"])

            # Control is still down for the desktop: the next Space, the
            # user's finger never having left Control, is Ctrl+Space again.
            after = program.event_count()
            ds.key("keydown", "space")
            try:
                program.wait_state("listening", after=after)
            finally:
                ds.key("keyup", "space")
        finally:
            keyboard.key("Control_L", False)


if __name__ == "__main__":
    unittest.main()
