"""What a whole dictation needs around the real program: the development
service, speech in the virtual microphone, another X client with a text field,
the clipboard and the island's events. Shared by the desktop tests and the
latency benchmark; run inside scripts/desktop-session."""

import base64
import io
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.request
import wave

import oryn_desktop as desk
from oryn_desktop import Program, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the system interpreter, which has the GTK bindings
DEV_SERVICE = os.environ.get("ORYN_TEST_DEV_SERVICE", "")
SERVICE_URL = os.environ.get("ORYN_TEST_SERVICE_URL", "https://localhost:47443")
SERVICE_PORT = int(SERVICE_URL.rsplit(":", 1)[1])
DEMO_EMAIL, DEMO_PASSWORD = "demo@oryn.test", "oryn-demo"
DICTATE_PATH = "/api/m/dictate"


# ---- The development service -------------------------------------------------

class DevService:
    """The stand-in service on the port the tests' build calls, driven
    through its control API over plain HTTP."""

    def __init__(self, port=SERVICE_PORT, args=(), wait_for_port=30.0):
        self.port = port
        # The port is fixed by the build, and other desktop sessions on this
        # machine may hold it for a while: wait for it rather than fail at once.
        deadline = time.monotonic() + wait_for_port
        while True:
            self.process = subprocess.Popen([DEV_SERVICE, "--port", str(port), *args],
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            first = self.process.stdout.readline()
            if "listening" in first:
                return
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
            if time.monotonic() > deadline:
                raise AssertionError(f"the development service did not start on port {port}: {first!r}")
            time.sleep(0.5)

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/_control/{path}", data=data, method=method)
        with urllib.request.urlopen(request, timeout=desk.PATIENCE) as reply:
            text = reply.read().decode()
        return json.loads(text) if text[:1] in "[{" else text

    def queue(self, reply):
        self.control("POST", "replies", reply)

    def open_gate(self, name):
        """Lets the replies held at this gate (a reply's gate_before_head or
        gate_before_body) go on, and every later one pass it."""
        self.control("POST", "gates", {"open": name})

    def requests(self, path=None):
        found = self.control("GET", "requests")
        return [r for r in found if path is None or r["path"] == path]

    def uploads(self):
        return [r for r in self.requests(DICTATE_PATH) if r["method"] == "POST"]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()


def header(request, name):
    values = [v for n, v in request["headers"] if n.lower() == name.lower()]
    return values[0] if len(values) == 1 else None


def dictation_context(request):
    """The X-Dictation header of an upload, decoded (URL-safe Base64 of JSON)."""
    text = header(request, "X-Dictation")
    if text is None:
        return None
    return json.loads(base64.urlsafe_b64decode(text + "=" * (-len(text) % 4)).decode("utf-8"))


def upload_body(request):
    return base64.b64decode(request["body_base64"])


def wav_facts(data):
    """Rate, channels, sample width, seconds and the highest absolute sample
    of a PCM WAV file's bytes."""
    with wave.open(io.BytesIO(data)) as file:
        rate, channels, width, frames = (file.getframerate(), file.getnchannels(), file.getsampwidth(),
                                         file.getnframes())
        samples = file.readframes(frames)
    peak = 0
    if width == 2:
        values = memoryview(samples).cast("h")
        peak = max((abs(v) for v in values), default=0)
    return {"rate": rate, "channels": channels, "width": width, "seconds": frames / rate if rate else 0.0,
            "peak": peak, "data_bytes": len(samples)}


def answer(output, mode="dictation", title="Dictée", identifier=4242, **extra):
    """A scripted dictation answer of the service."""
    reply = {"path": DICTATE_PATH, "method": "POST",
             "json": {"id": identifier, "transcript": output, "mode": mode, "title": title, "output": output}}
    reply.update(extra)
    return reply


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---- Audio -------------------------------------------------------------------

def speech_file(folder, text, name="speech.wav"):
    path = os.path.join(folder, name)
    subprocess.run(["espeak-ng", "-v", "fr", "-w", path, text], check=True, capture_output=True)
    return path, speech_seconds(path)


def prepare_dictation(test, text, prefix):
    """The start every dictation test shares: the program and the service are
    named, no session token is stored before or after the test, `text` is
    spoken into a WAV file in a temporary folder of the test's own, and the
    development service runs. Returns the file, its length in seconds and the
    service; the test's clean-ups undo the rest."""
    desk.set_up_session(test)
    test.assertTrue(DEV_SERVICE, "ORYN_TEST_DEV_SERVICE names the development service")
    folder = tempfile.TemporaryDirectory(prefix=prefix)
    test.addCleanup(folder.cleanup)
    speech, seconds = speech_file(folder.name, text)
    service = DevService()
    test.addCleanup(service.stop)
    return speech, seconds, service


def speech_seconds(path):
    with wave.open(path) as file:
        return file.getnframes() / file.getframerate()


def play_into_microphone(path):
    """Plays a file into the virtual microphone's sink, to its end."""
    subprocess.run(["paplay", "-d", "mic", path], check=True, capture_output=True)


# ---- Another X client --------------------------------------------------------

class TextField:
    """A GTK window of another process holding one entry; its text is mirrored
    to a file."""

    def __init__(self, title, initial=""):
        self.title = title
        self.folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-field-")
        self.path = os.path.join(self.folder.name, "text")
        self.process = subprocess.Popen([PYTHON, os.path.join(HERE, "text_field_window.py"), title, self.path,
                                         *([initial] if initial else [])],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            raise AssertionError("the text field window did not start")
        self.window = wait_until(self.find_window, what="the text field's window")

    def find_window(self):
        for window in desk.run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", self.title).stdout.split():
            return int(window)
        return None

    def focus(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", str(self.window)], check=True, capture_output=True)
        wait_until(lambda: desk.active_window() == self.window, what="the text field to have the focus")

    def text(self):
        try:
            with open(self.path, encoding="utf-8") as file:
                return file.read()
        except FileNotFoundError:
            return None

    def changes(self):
        """(monotonic seconds, text) of every change of the entry."""
        found = []
        with open(self.path + ".log", encoding="utf-8") as file:
            for line in file:
                stamp, text = line.rstrip("\n").split("\t", 1)
                found.append((float(stamp), json.loads(text)))
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
        self.process.stdout.close()
        self.folder.cleanup()


# ---- The clipboard, as another client sees it ---------------------------------

class ClipboardOwner:
    """Another client owning the clipboard with one text, until someone else
    takes it."""

    def __init__(self, text):
        self.process = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process.stdin.write(text.encode("utf-8"))
        self.process.stdin.close()
        wait_until(lambda: clipboard_text() == text, what="the clipboard to hold the user's text")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


class ClipboardFormatsOwner:
    """Another client owning the clipboard in several formats at once, as a
    browser does after a copy: {target: bytes}, served until someone else
    takes the clipboard."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "clipboard_owner.py")

    def __init__(self, formats):
        self.folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-clipboard-")
        arguments = []
        for index, (target, payload) in enumerate(formats.items()):
            path = os.path.join(self.folder.name, f"format-{index}")
            with open(path, "wb") as out:
                out.write(payload)
            arguments.append(f"{target}={path}")
        self.process = subprocess.Popen(["/usr/bin/python3", self.SCRIPT, *arguments], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready = self.process.stdout.readline()
        if ready.strip() != b"ready":
            raise RuntimeError("the clipboard owner did not start")

    def stop(self):
        # Closing its input ends the owner; it ends by itself once it lost
        # the clipboard.
        self.process.stdin.close()
        try:
            self.process.wait(desk.PATIENCE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.folder.cleanup()


def clipboard_bytes(target):
    """The clipboard's contents in one target, as another client reads them;
    None when the clipboard does not hold that target."""
    result = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True,
                            timeout=desk.PATIENCE)
    return result.stdout if result.returncode == 0 else None


def clipboard_text():
    result = desk.run("xclip", "-selection", "clipboard", "-o", timeout=desk.PATIENCE)
    return result.stdout if result.returncode == 0 else None


# ---- The program -------------------------------------------------------------

class DictationProgram:
    """The real program with its own data and configuration folders, the
    island's events recorded from the start."""

    def __init__(self, settings=None):
        self.folder = tempfile.TemporaryDirectory(prefix="oryn-e2e-dictation-")
        self.data_home = os.path.join(self.folder.name, "data")
        self.app_dir = os.path.join(self.data_home, desk.APP_ID)
        os.makedirs(self.app_dir)
        os.makedirs(os.path.join(self.folder.name, "config"))
        if settings is not None:
            with open(os.path.join(self.app_dir, "settings.json"), "w", encoding="utf-8") as file:
                json.dump(settings, file)
        self.program = Program(env={"XDG_DATA_HOME": self.data_home,
                                    "XDG_CONFIG_HOME": os.path.join(self.folder.name, "config")})
        try:
            self.program.wait_ready()
            # The page's bridge module may still be loading when the document is.
            for label in ("island", "main"):
                wait_until(lambda: self.program.try_eval(label, "return typeof window.__ORYN__?.emit") == "function",
                           10, what=f"the {label} page's bridge")
            self.record_events()
        except BaseException:
            self.stop()
            raise

    def record_events(self):
        for label in ("island", "main"):
            self.program.record_events(label, ignored=("level",))
        # The levels apart: the recorder sends one for each block of audio the
        # microphone hands it, so their count tells how much audio it has had.
        self.program.eval("island", """
            window.__levels = [];
            if (!window.__levelsKept) {
                window.__levelsKept = true;
                const bridge = window.__ORYN__;
                const emit = bridge.emit;
                bridge.emit = function (name, payload) {
                    if (name === "level") window.__levels.push(payload);
                    return emit.apply(this, arguments);
                };
            }
            return "ok";""")

    def levels(self):
        """The level of every block of audio recorded so far, oldest first."""
        return json.loads(self.program.eval("island", "return JSON.stringify(window.__levels)"))

    def events(self, label):
        """(name, payload) of the events that page received so far, but "level"."""
        return [tuple(e) for e in self.program.seen_events(label)]

    def island_states(self):
        return [payload for name, payload in self.events("island") if name == "island"]

    def event_count(self):
        return len(self.island_states())

    def wait_state(self, state, timeout=30.0, after=0):
        """The first payload of that state among the events from index after on."""
        return wait_until(lambda: [p for p in self.island_states()[after:] if p["state"] == state], timeout,
                          interval=0.02, what=f"the island state {state!r}")[0]

    def command(self, name, args=None, label="main"):
        return self.program.command(name, args, label)

    def sign_in(self):
        """Through the main page's bridge, as the sign-in form does."""
        reply = self.command("sign_in", {"email": DEMO_EMAIL, "password": DEMO_PASSWORD})
        if not reply.get("ok"):
            raise AssertionError(f"sign-in failed: {reply}")
        return reply["value"]

    def windows(self):
        return self.program.windows()

    def history(self):
        try:
            with open(os.path.join(self.app_dir, "history.json"), encoding="utf-8") as file:
                return json.load(file)
        except FileNotFoundError:
            return None

    def stop(self):
        self.program.stop()
        self.folder.cleanup()


def key(direction, keys):
    subprocess.run(["xdotool", direction, keys], check=True, capture_output=True)


CHORD = "ctrl+shift+space"

# The recorder sends one level per 1920 frames of the test desktop's 48 kHz
# microphone: 25 levels for each second of audio, 640 samples of the 16 kHz
# recording for each level.
LEVELS_PER_SECOND = 25
SAMPLES_PER_LEVEL = 640
# The virtual microphone is silent (level 0) but for what is played into it.
SPEECH_LEVEL = 0.01
# Audio kept after the speech's end, in levels (half a second).
TAIL_LEVELS = 12


def speak_into_recording(program, speech):
    """Plays the speech into the microphone of a recording under way, then
    waits until the recorder has had all of it and a little silence after it.

    The virtual microphone hands its audio over late and in bursts, and how
    late depends on the machine's load: this waits for the audio itself,
    counted in levels from the speech's first loud block, rather than for a
    time."""
    earlier = len(program.levels())
    play_into_microphone(speech)
    length = int(speech_seconds(speech) * LEVELS_PER_SECOND) + TAIL_LEVELS

    def speech_recorded():
        levels = program.levels()
        loud = [i for i in range(earlier, len(levels)) if levels[i] > SPEECH_LEVEL]
        return bool(loud) and len(levels) >= loud[0] + length

    wait_until(speech_recorded, what="the recorder to have the whole speech")


def dictate(program, speech, keys=CHORD):
    """Holds the trigger while the speech flows into the microphone, until the
    recorder has had all of it; returns the seconds between the island's
    "listening" and the release."""
    after = program.event_count()
    key("keydown", keys)
    try:
        program.wait_state("listening", after=after)
        started = time.monotonic()
        speak_into_recording(program, speech)
    finally:
        key("keyup", keys)
    return time.monotonic() - started
