"""The update flow of the tests' build against the development service's
demo release: the check finds the release, and the install downloads the
test-signed package, verifies it and hands it to the development opener, which
only records it. Run inside scripts/desktop-session with the tests' build.
"""

import json
import os
import tempfile
import unittest

import dictation_support as ds
import oryn_desktop as desk
from oryn_desktop import Program, wait_until

FIXTURE_PACKAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "update", "tiny.deb")


class UpdateTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)
        if not ds.DEV_SERVICE:
            self.skipTest("no development service")
        self.service = ds.DevService(args=("--demo",))
        self.addCleanup(self.service.stop)
        self.work = tempfile.TemporaryDirectory(prefix="oryn-e2e-update-")
        self.addCleanup(self.work.cleanup)
        os.makedirs(os.path.join(self.work.name, "tmp"))
        self.log = os.path.join(self.work.name, "opened.log")
        self.program = Program(env={"TMPDIR": os.path.join(self.work.name, "tmp"), "ORYN_TEST_OPENER_LOG": self.log})
        self.addCleanup(self.program.stop)
        self.program.wait_ready()

    def reply(self, name):
        reply = self.program.command(name)
        self.assertTrue(reply["ok"], reply)
        return reply["value"]

    def next_version(self):
        major, minor, patch = self.reply("app_state")["version"].split(".")
        return f"{major}.{minor}.{int(patch) + 1}"

    def test_the_check_finds_the_demo_release(self):
        # The update endpoint is the development service: its CA and the
        # release's signing key are both trusted by this build.
        self.assertEqual(self.reply("check_update"), self.next_version())
        self.assertEqual(self.reply("check_update"), self.next_version())
        self.assertFalse(os.path.exists(self.log))

    def test_the_install_hands_the_verified_package_to_the_opener_and_ends(self):
        # No reply comes after a hand-off: the message is sent without waiting.
        message = json.dumps({"id": 3, "cmd": "install_update", "args": {}})
        self.program.eval("main", f"window.webkit.messageHandlers.oryn.postMessage({json.dumps(message)}); "
                                  "return 'sent'")
        wait_until(lambda: not self.program.running(), 60, what="the program to end after the hand-off")
        self.assertEqual(self.program.process.returncode, 0, self.program.error_output())
        with open(self.log, encoding="utf-8") as file:
            opened = file.read().splitlines()
        self.assertEqual(len(opened), 1)
        with open(opened[0], "rb") as handed, open(FIXTURE_PACKAGE, "rb") as fixture:
            self.assertEqual(handed.read(), fixture.read())


if __name__ == "__main__":
    unittest.main()
