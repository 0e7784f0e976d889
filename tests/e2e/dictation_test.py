"""Whole dictations with the real program in a headless desktop: the trigger
held while speech flows into the virtual microphone, the upload at the
development service, the answer pasted into another client's text field, the
local history and the island's stages. Run inside scripts/desktop-session with
the tests' build."""

import math
import os
import time
import unittest

import oryn_desktop as desk
from oryn_desktop import wait_until
import dictation_support as ds

SPEECH = "Bonjour, je dicte une phrase pour vérifier la transcription de bout en bout."
SIGNED_OUT_TEXT = "Connecte-toi d'abord"


class DictationTest(unittest.TestCase):
    def setUp(self):
        self.speech, self.speech_seconds, self.service = ds.prepare_dictation(self, SPEECH, "oryn-e2e-speech-")

    def start(self, settings=None, signed_in=True):
        program = ds.DictationProgram(settings)
        self.addCleanup(program.stop)
        if signed_in:
            program.sign_in()
        return program

    def field(self, title, initial=""):
        field = ds.TextField(title, initial)
        self.addCleanup(field.stop)
        field.focus()
        return field

    def the_upload(self):
        # Called once the island shows the task's end: its uploads are all made.
        uploads = wait_until(self.service.uploads, what="the upload")
        self.assertEqual(len(uploads), 1, "one dictation makes one upload")
        return uploads[0]

    def check_recording(self, upload, program):
        """As the microphone's own test checks a recording: 16 kHz mono, all of
        the speech and audible. How long it lasts against the time the trigger
        was held depends on the load (bench/desktop_timings measures it); what
        it must match is the audio the microphone delivered, counted in the
        levels the island received, one per block."""
        self.assertEqual(ds.header(upload, "Content-Type"), "audio/wav")
        facts = ds.wav_facts(ds.upload_body(upload))
        self.assertEqual((facts["rate"], facts["channels"], facts["width"]), (16000, 1, 2), facts)
        self.assertGreaterEqual(facts["seconds"], self.speech_seconds, facts)
        samples = facts["data_bytes"] // 2
        blocks = len(program.levels())
        self.assertLessEqual(abs(samples - blocks * ds.SAMPLES_PER_LEVEL), 2 * ds.SAMPLES_PER_LEVEL,
                             f"{samples} samples for {blocks} levels")
        # Speech, not silence, reached the recording.
        self.assertGreater(facts["peak"], 2000, facts)

    def states(self, program):
        return [(p["state"], p.get("label")) for p in program.island_states()]

    def test_a_held_shortcut_dictates_into_the_focused_field(self):
        self.service.queue(ds.answer("Texte dicté de bout en bout.\nDeuxième ligne.", identifier=9001))
        program = self.start()
        field = self.field("Bloc-notes de la dictée")

        before = time.time()
        ds.dictate(program, self.speech)
        done = program.wait_state("done")

        upload = self.the_upload()
        self.check_recording(upload, program)
        self.assertEqual(ds.header(upload, "Authorization")[:len("Bearer oryn-dev-")], "Bearer oryn-dev-")
        self.assertEqual(ds.dictation_context(upload), {"app": "Bloc-notes de la dictée", "selection": None})

        wait_until(lambda: field.text() == "Texte dicté de bout en bout.\nDeuxième ligne.",
                   what="the answer in the other client's field")
        self.assertEqual(ds.clipboard_text(), "Texte dicté de bout en bout.\nDeuxième ligne.",
                         "the clipboard keeps the answer")

        # The answer is pasted first and stored after.
        history = wait_until(program.history, what="history.json to be written")
        first = history[0]
        self.assertEqual((first["id"], first["text"], first["title"], first["mode"], first["app"]),
                         (9001, "Texte dicté de bout en bout.\nDeuxième ligne.", "Dictée", "dictation",
                          "Bloc-notes de la dictée"))
        # Stamped with the time of day while the dictation ran.
        self.assertLessEqual(math.floor(before * 1000), first["at"])
        self.assertLessEqual(first["at"], math.ceil(time.time() * 1000))

        self.assertEqual(self.states(program),
                         [("listening", None), ("thinking", "Transcription…"), ("done", "")])
        self.assertEqual((done["preview"], done["pasted"], done["sound"]),
                         ("Texte dicté de bout en bout.", True, False))
        self.assertEqual(program.events("main"), [("history-updated", None)])

    def test_signed_out_a_press_shows_the_error_and_opens_main(self):
        program = self.start(signed_in=False)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown at start")
        desk.run("wmctrl", "-i", "-c", hex(main))
        wait_until(lambda: not desk.geometry(main)["mapped"], what="main to be hidden")
        self.field("Bloc-notes hors session")

        ds.key("keydown", ds.CHORD)
        try:
            error = program.wait_state("error")
        finally:
            ds.key("keyup", ds.CHORD)
        self.assertEqual(error["label"], SIGNED_OUT_TEXT)
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be shown again")
        # The island's states come in order: a recording would have shown
        # "listening" before the error.
        self.assertNotIn("listening", [s for s, _ in self.states(program)])
        self.assertEqual(self.service.uploads(), [])
        self.assertFalse(program.history())

    def test_a_service_failure_shows_the_error_and_stores_nothing(self):
        self.service.queue({"path": ds.DICTATE_PATH, "status": 500})
        program = self.start()
        owner = ds.ClipboardOwner("presse-papiers de l'utilisateur")
        self.addCleanup(owner.stop)
        field = self.field("Bloc-notes en échec")

        ds.dictate(program, self.speech)
        error = program.wait_state("error")

        self.assertEqual(len(self.service.uploads()), 1)
        self.assertEqual(error["label"], "Erreur du serveur (500 Internal Server Error).")
        self.assertEqual(self.states(program),
                         [("listening", None), ("thinking", "Transcription…"),
                          ("error", "Erreur du serveur (500 Internal Server Error).")])
        # The error is the task's last step; the second dictation below shows
        # that nothing was stored late either.
        self.assertFalse(program.history(), "no history entry after a failed upload")
        self.assertEqual(program.events("main"), [], "no history-updated after a failed upload")
        self.assertEqual(field.text(), "")
        self.assertEqual(ds.clipboard_text(), "presse-papiers de l'utilisateur")

        # The task is over: a second dictation goes through.
        self.service.queue(ds.answer("Deuxième essai réussi.", identifier=77))
        ds.dictate(program, self.speech)
        wait_until(lambda: field.text() == "Deuxième essai réussi.", what="the second answer")
        self.assertEqual([item["id"] for item in wait_until(program.history, what="the second entry")], [77])

    def test_a_solo_key_dictation(self):
        self.service.queue(ds.answer("Ouvre le calendrier.", mode="command", title="Calendrier", identifier=12))
        program = self.start(settings={"shortcut": "Solo:ControlRight"})
        field = self.field("Bloc-notes du solo")

        ds.dictate(program, self.speech, keys="Control_R")
        done = program.wait_state("done")

        self.check_recording(self.the_upload(), program)
        wait_until(lambda: field.text() == "Ouvre le calendrier.", what="the answer in the field")
        self.assertEqual((done["label"], done["preview"], done["pasted"]),
                         ("Calendrier", "Ouvre le calendrier.", True))
        self.assertEqual(wait_until(program.history, what="the history entry")[0]["mode"], "command")

    def test_the_selection_is_sent_and_the_clipboard_given_back(self):
        # The service holds its answer until the label has switched, so the
        # clipboard can be read between the capture and the paste.
        self.service.queue(ds.answer("Texte reformulé.", identifier=5, gate_before_head="answer"))
        program = self.start(settings={"useSelection": True})
        owner = ds.ClipboardOwner("ce que l'utilisateur avait copié")
        self.addCleanup(owner.stop)
        field = self.field("Bloc-notes avec sélection", initial="  la phrase choisie ")

        ds.dictate(program, self.speech)
        upload = wait_until(self.service.uploads, what="the upload")[0]
        self.assertEqual(ds.dictation_context(upload),
                         {"app": "Bloc-notes avec sélection", "selection": "  la phrase choisie "})
        self.assertEqual(ds.clipboard_text(), "ce que l'utilisateur avait copié",
                         "the user's clipboard text is back while the upload runs")
        wait_until(lambda: ("thinking", "Rédaction…") in self.states(program), what="the label's switch")
        self.service.open_gate("answer")

        done = program.wait_state("done")
        wait_until(lambda: field.text() == "Texte reformulé.", what="the answer over the selection")
        self.assertTrue(done["pasted"])
        self.assertEqual(self.states(program),
                         [("listening", None), ("thinking", "Transcription…"), ("thinking", "Rédaction…"),
                          ("done", "")])
        self.assertEqual(len(self.service.uploads()), 1)

    def test_the_selection_is_sent_and_every_format_of_the_clipboard_given_back(self):
        # What a browser leaves after copying an image: the picture and its
        # text. Both come back, byte for byte, once the selection is read.
        # The service holds its answer until another client has read them
        # back, so the paste cannot replace them before the reads.
        image = bytes((index * 7 + index // 251) % 256 for index in range(600_000))
        text = "légende de l'image copiée".encode("utf-8")
        self.service.queue(ds.answer("Texte reformulé.", identifier=6, gate_before_head="answer"))
        program = self.start(settings={"useSelection": True})
        owner = ds.ClipboardFormatsOwner({"image/png": image, "UTF8_STRING": text})
        self.addCleanup(owner.stop)
        field = self.field("Bloc-notes et image", initial="la phrase choisie")

        ds.dictate(program, self.speech)
        upload = wait_until(self.service.uploads, what="the upload")[0]
        self.assertEqual(ds.dictation_context(upload), {"app": "Bloc-notes et image", "selection": "la phrase choisie"})
        targets = (ds.clipboard_bytes("TARGETS") or b"").decode().split()
        self.assertIn("image/png", targets)
        self.assertEqual(ds.clipboard_bytes("image/png"), image, "the image is back while the upload runs")
        self.assertEqual(ds.clipboard_bytes("UTF8_STRING"), text)
        self.service.open_gate("answer")

        done = program.wait_state("done")
        wait_until(lambda: field.text() == "Texte reformulé.", what="the answer over the selection")
        self.assertTrue(done["pasted"])


if __name__ == "__main__":
    unittest.main()
