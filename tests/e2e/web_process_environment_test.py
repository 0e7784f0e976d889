"""The program's web processes start with CPU painting and with two malloc
arenas, the program's own settings, unless the user's environment already
holds a value, which they keep; JavaScript's JIT is left as it is. Read from
the real web processes: their environment, and the painting threads WebKit
gave them. Run inside scripts/desktop-session with the tests' build."""

import os
import unittest

import oryn_desktop as desk
from oryn_desktop import Program, wait_until

SETTINGS = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1", "MALLOC_ARENA_MAX": "2"}
USERS_OWN = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0", "MALLOC_ARENA_MAX": "4"}


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii") as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, queue = [], list(children.get(pid, []))
    while queue:
        current = queue.pop()
        found.append(current)
        queue += children.get(current, [])
    return found


def name(path):
    with open(f"{path}/comm", encoding="utf-8") as file:
        return file.read().strip()


def web_processes(program):
    return [pid for pid in descendants(program.pid) if name(f"/proc/{pid}").startswith("WebKitWebProces")]


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as file:
        entries = file.read().decode("utf-8", "replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def thread_names(pid):
    return {name(f"/proc/{pid}/task/{task}") for task in os.listdir(f"/proc/{pid}/task")}


class WebProcessEnvironmentTest(unittest.TestCase):
    def setUp(self):
        desk.set_up_session(self)
        # Whatever the session brings, these cases decide the variables.
        self.saved = {key: os.environ.pop(key) for key in [*SETTINGS, "JSC_useJIT"] if key in os.environ}
        self.addCleanup(os.environ.update, self.saved)

    def start(self, env):
        program = Program(env=env)
        self.addCleanup(program.stop)
        program.wait_ready(timeout=60)
        # Signed out, both pages are loaded: the island's and the main window's.
        return wait_until(lambda: len(web_processes(program)) >= 2 and web_processes(program),
                          what="the two web processes")

    def test_the_web_processes_get_the_programs_settings(self):
        for pid in self.start({}):
            found = environment(pid)
            self.assertEqual({key: found.get(key) for key in SETTINGS}, SETTINGS)
            self.assertNotIn("JSC_useJIT", found)
            # WebKit's painting worker, once the page has painted.
            wait_until(lambda: "SkiaCPUWorker" in thread_names(pid), what="WebKit to paint on the CPU")
            self.assertNotIn("SkiaGPUWorker", thread_names(pid))

    def test_values_the_user_set_are_kept(self):
        for pid in self.start(dict(USERS_OWN)):
            found = environment(pid)
            self.assertEqual({key: found.get(key) for key in USERS_OWN}, USERS_OWN)
            wait_until(lambda: "SkiaGPUWorker" in thread_names(pid), what="WebKit to paint through GL as asked")


if __name__ == "__main__":
    unittest.main()
