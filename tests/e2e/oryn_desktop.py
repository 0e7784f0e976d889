"""Drives the real program inside scripts/desktop-session.

The tests' build answers a small D-Bus interface (app.oryn.DevHook on the
application's object path) that runs script in one of its pages; everything
else is read from the X server the way a user's desktop sees it.
"""

import ast
import faulthandler
import json
import os
import queue
import re
import signal
import subprocess
import tempfile
import threading
import time

BINARY = os.environ.get("ORYN_TEST_BINARY", "")
ASSETS = os.environ.get("ORYN_TEST_ASSETS", "")
APP_ID = os.environ.get("ORYN_TEST_APP_ID", "app.oryn.desktop.dictate")
OBJECT_PATH = "/" + APP_ID.replace(".", "/") + "/DevHook"


# How long any wait may last before it counts as failed. Generous, because a
# busy machine makes everything slow; a wait ends as soon as its condition
# holds, so the bound costs nothing when all goes well.
PATIENCE = 30.0


# CTest kills a case that outlives its limit without a word; say first where
# each thread stood, so that a hang names its wait.
if os.environ.get("ORYN_TEST_TIMEOUT"):
    faulthandler.dump_traceback_later(max(1.0, float(os.environ["ORYN_TEST_TIMEOUT"]) - 5.0))


class LineReader:
    """The lines of a child's text output, read by a thread of their own so
    that a wait for the next one has a bound."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self.pump, args=(stream,), daemon=True).start()

    def pump(self, stream):
        try:
            for line in stream:
                self.lines.put(line.strip())
        except (OSError, ValueError):
            pass
        self.lines.put(None)

    def next(self, timeout=PATIENCE):
        """The next line; "" once the output has ended."""
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line from the child in {timeout} s") from None
        if line is None:
            self.lines.put(None)
            return ""
        return line


def wait_until(predicate, timeout=PATIENCE, interval=0.05, what="condition"):
    """Until predicate returns something true, which it returns; fails after
    timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


# ---- X server ----------------------------------------------------------------

def xprop(window, prop):
    """The raw xprop line of one property, or None when the window lacks it."""
    out = run("xprop", "-id", str(window), prop).stdout.strip()
    if "not found" in out or "no such atom" in out or not out:
        return None
    return out


def root_prop(prop):
    return run("xprop", "-root", prop).stdout.strip()


def _values(window, prop):
    """The comma-separated values after the "=" of a property's xprop line."""
    line = xprop(window, prop)
    if line is None or "=" not in line:
        return []
    return [v.strip() for v in line.split("=", 1)[1].split(",") if v.strip()]


def atoms(window, prop):
    return _values(window, prop)


def cardinals(window, prop):
    return [int(v, 0) for v in _values(window, prop)]


def geometry(window):
    """Map state, inner size, position of the client area and colour depth."""
    out = run("xwininfo", "-id", str(window)).stdout
    def field(name):
        m = re.search(rf"{re.escape(name)}:\s+(\S+)", out)
        return m.group(1) if m else None
    return {
        "mapped": field("Map State") == "IsViewable",
        "width": int(field("Width")),
        "height": int(field("Height")),
        "x": int(field("Absolute upper-left X")),
        "y": int(field("Absolute upper-left Y")),
        "depth": int(field("Depth")),
    }


def size_hints(window):
    out = run("xprop", "-id", str(window), "WM_NORMAL_HINTS").stdout
    hints = {}
    for name in ("minimum size", "maximum size"):
        m = re.search(rf"program specified {name}: (\d+) by (\d+)", out)
        if m:
            hints[name.split()[0]] = (int(m.group(1)), int(m.group(2)))
    return hints


def active_window():
    m = re.search(r"window id # (0x[0-9a-f]+)", root_prop("_NET_ACTIVE_WINDOW"))
    return int(m.group(1), 16) if m else 0


def windows_by_role(pid):
    """The program's top-level windows, keyed by their role ("main", "island", "web")."""
    found = {}
    ids = run("xdotool", "search", "--pid", str(pid)).stdout.split()
    for window in ids:
        line = xprop(int(window), "WM_WINDOW_ROLE")
        if line is None:
            continue
        m = re.search(r'"(.*)"', line)
        if m:
            found[m.group(1)] = int(window)
    return found


# ---- Secret Service ----------------------------------------------------------

def store_token(token):
    """A signed-in user: the session token as the program stores it (UTF-16LE)."""
    subprocess.run(["secret-tool", "store", "--label", f"session.{APP_ID}", "service", APP_ID, "account", "session"],
                   input=token.encode("utf-16-le"), check=True, capture_output=True)


def clear_token():
    subprocess.run(["secret-tool", "clear", "service", APP_ID, "account", "session"], capture_output=True)


def set_up_session(test, token=None):
    """The start every desktop test shares: the program under test is named,
    and the stored session token is `token` (none: signed out) until the test
    ends, when it is cleared."""
    test.assertTrue(BINARY, "ORYN_TEST_BINARY names the program under test")
    if token is None:
        clear_token()
    else:
        store_token(token)
    test.addCleanup(clear_token)


# ---- The program -------------------------------------------------------------

def gvariant_string(text):
    """A text as a GVariant string literal, so that gdbus takes it as it is."""
    escaped = text.replace("\\", "\\\\").replace("'", "\\'")
    escaped = escaped.replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")
    return "'" + escaped + "'"


def name_has_owner():
    result = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID)
    return "true" in result.stdout


class Program:
    """One running instance with its own data folder."""

    def __init__(self, args=(), env=None):
        self.data_home = tempfile.TemporaryDirectory(prefix="oryn-e2e-")
        self.stderr = tempfile.TemporaryFile()
        environment = dict(os.environ)
        environment["XDG_DATA_HOME"] = self.data_home.name
        environment.update(env or {})
        self.environment = environment
        self.process = subprocess.Popen([BINARY, *args], stdout=subprocess.DEVNULL, stderr=self.stderr,
                                        env=environment)

    @property
    def pid(self):
        return self.process.pid

    def wait_ready(self, timeout=PATIENCE):
        """Until both configured windows exist and both pages answer script."""
        wait_until(lambda: {"main", "island"} <= set(windows_by_role(self.pid)), timeout, what="the two windows")
        for label in ("main", "island"):
            wait_until(lambda: self.try_eval(label, "return document.readyState") == "complete", timeout,
                       what=f"the {label} page")
        return self

    def windows(self):
        return windows_by_role(self.pid)

    def call(self, method, *args):
        """One method of the test hook; its results as a tuple."""
        result = run("gdbus", "call", "--session", "--dest", APP_ID, "--object-path", OBJECT_PATH,
                     "--method", f"app.oryn.DevHook.{method}", "--", *map(gvariant_string, args), timeout=PATIENCE)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.strip())
        # gdbus prints the result tuple in GVariant text form, which reads as
        # a Python literal for strings and empty tuples.
        return ast.literal_eval(result.stdout.strip())

    def eval(self, label, body):
        """Runs body as an async function in the page; returns its result as text."""
        return self.call("Eval", label, body)[0]

    def try_eval(self, label, body):
        try:
            return self.eval(label, body)
        except (RuntimeError, subprocess.TimeoutExpired):
            return None

    def post_message(self, label, text, **decode):
        """What the page's bridge does: one message, and its reply decoded
        (decode goes to json.loads)."""
        body = f"return await window.webkit.messageHandlers.oryn.postMessage({json.dumps(text)})"
        return json.loads(self.eval(label, body), **decode)

    def command(self, name, args=None, label="main", identifier=1, **decode):
        """One command through the page's bridge, and its decoded reply."""
        message = json.dumps({"id": identifier, "cmd": name, "args": args or {}})
        return self.post_message(label, message, **decode)

    def record_events(self, label, ignored=()):
        """From now on, keeps every event the page receives, but those named
        in ignored. The native side calls window.__ORYN__.emit for each event
        it sends to a page, so wrapping it sees them as the page does."""
        self.eval(label, """
            const ignored = %s;
            const bridge = window.__ORYN__;
            const emit = bridge.emit;
            window.__seen = [];
            bridge.emit = function (name, payload) {
                if (!ignored.includes(name)) window.__seen.push([name, payload]);
                return emit.apply(this, arguments);
            };
            return "ok";""" % json.dumps(list(ignored)))

    def seen_events(self, label):
        """[name, payload] of the events kept since record_events."""
        return json.loads(self.eval(label, "return JSON.stringify(window.__seen)"))

    def running(self):
        return self.process.poll() is None

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # The next instance must not find this one still on the bus.
        wait_until(lambda: not name_has_owner(), what="the bus name to go")
        self.stderr.close()
        self.data_home.cleanup()


def second_launch(args=(), timeout=PATIENCE):
    """Runs another instance to its end: exit code, seconds taken, its error
    output and the roles of any window it made while it ran."""
    started = time.monotonic()
    process = subprocess.Popen([BINARY, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = set()
    while process.poll() is None and time.monotonic() - started < timeout:
        seen |= set(windows_by_role(process.pid))
        time.sleep(0.01)
    seconds = time.monotonic() - started
    if process.poll() is None:
        process.kill()
        process.communicate()
        raise AssertionError(f"the second launch still ran after {timeout} s; it made {sorted(seen)}")
    _, stderr = process.communicate()
    return process.returncode, seconds, stderr.decode("utf-8", "replace"), seen


class Compositor:
    """xcompmgr as the desktop's compositing manager: it blends windows with
    an alpha channel over what lies below them."""

    def __init__(self):
        from Xlib import display
        import x_display  # noqa: F401 (this namespace's own X server)
        self.display = display.Display()
        self.selection = self.display.intern_atom("_NET_WM_CM_S0")
        self.process = None

    def running(self):
        """A compositing manager owns the selection _NET_WM_CM_S0."""
        return self.display.get_selection_owner(self.selection) != 0

    def start(self):
        self.process = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self.running, what="the compositor to own the screen")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(PATIENCE)
        wait_until(lambda: not self.running(), what="the compositor to leave")

    def close(self):
        self.stop()
        self.display.close()
