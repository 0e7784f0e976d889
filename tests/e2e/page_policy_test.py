"""The program's own views keep to the program's own pages, in the real
program in a headless desktop: a link or a file dropped on the main window by
another X client, a cross-origin frame put into the main page, and the
content security policy the pages are served with. The web window, which has
no bridge, still opens the service's page.
Run inside scripts/desktop-session with the tests' build.
"""

import json
import os
import subprocess
import tempfile
import unittest

import dictation_support as dictation
import oryn_desktop as desk
from oryn_desktop import Program, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
FOREIGN_PAGE = "/foreign.html"
PROBE_PAGE = "/probe.html"

# A page of another origin that tries every way to a command that a page
# inside the program's view could try, and tells its parent what it got.
PROBE = """<!doctype html><meta charset="utf-8"><title>probe</title><script>
const report = (what) => parent.postMessage(JSON.stringify(what), "*");
const call = JSON.stringify({ id: 9, cmd: "history", args: { q: "" } });
async function attempt(name, reach) {
  try {
    const port = reach();
    if (!port) return report({ way: name, got: "no handler" });
    report({ way: name, got: "reply", reply: await port.postMessage(call) });
  } catch (error) {
    report({ way: name, got: "error", error: String(error) });
  }
}
attempt("own", () => window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.oryn);
attempt("top", () => top.webkit.messageHandlers.oryn);
</script>"""

FOREIGN = """<!doctype html><meta charset="utf-8"><title>foreign</title><p id="foreign">foreign page</p>"""

# Collects what a frame put into the main page reports, and the policy's
# refusals, into window.__probe.
WATCH = """
if (!window.__probe) {
  window.addEventListener("message", (e) => window.__probe.messages.push(e.data));
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__probe.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
}
window.__probe = { messages: [], violations: [] };
return "ok";
"""

PROBE_STATE = "return JSON.stringify(window.__probe)"

EXPECTED_POLICY = {
    "default-src": ["'self'"],
    "script-src": ["'self'"],
    "connect-src": ["'self'"],
    "img-src": ["'self'"],
    "font-src": ["'self'"],
    "media-src": ["'self'"],
    "object-src": ["'none'"],
    "frame-src": ["'none'"],
    "child-src": ["'none'"],
    "worker-src": ["'none'"],
    "frame-ancestors": ["'none'"],
    "form-action": ["'none'"],
    "base-uri": ["'none'"],
}


def policy_directives(text):
    directives = {}
    for part in text.split(";"):
        words = part.split()
        if words:
            directives[words[0]] = words[1:]
    return directives


class PagePolicyTest(unittest.TestCase):
    def start(self, token=None, service_args=()):
        desk.set_up_session(self, token)
        self.assertTrue(dictation.DEV_SERVICE, "ORYN_TEST_DEV_SERVICE names the development service")
        self.service = dictation.DevService(args=service_args)
        self.addCleanup(self.service.stop)
        program = Program()
        self.addCleanup(program.stop)
        return program.wait_ready()

    def serve(self, path, text):
        request = dictation.urllib.request.Request(
            f"http://127.0.0.1:{self.service.port}/_control/files?path={path}&type=text/html;%20charset=utf-8",
            data=text.encode("utf-8"), method="PUT")
        with dictation.urllib.request.urlopen(request, timeout=desk.PATIENCE) as reply:
            reply.read()

    def assert_own_page_works(self, program, label="main"):
        page = {"main": "index.html", "island": "island.html"}[label]
        self.assertEqual(program.eval(label, "return location.href"), "oryn://app/" + page)
        reply = program.command("app_state", label=label)
        self.assertTrue(reply["ok"], reply)

    # ---- Drops ---------------------------------------------------------------

    def test_dropping_a_link_or_a_file_changes_nothing(self):
        # Signed out: the main window shows at start.
        program = self.start()
        self.serve(FOREIGN_PAGE, FOREIGN)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be mapped")
        folder = tempfile.TemporaryDirectory(prefix="oryn-drop-")
        self.addCleanup(folder.cleanup)
        dropped_file = os.path.join(folder.name, "dropped.html")
        with open(dropped_file, "w", encoding="utf-8") as file:
            file.write(FOREIGN)
        cases = [
            ("link", dictation.SERVICE_URL + FOREIGN_PAGE),
            ("file", "file://" + dropped_file),
        ]
        for name, uri in cases:
            with self.subTest(name):
                box = desk.geometry(main)
                x, y = box["x"] + box["width"] // 2, box["y"] + box["height"] // 2
                result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "xdnd_drop.py"), str(main), str(x),
                                         str(y), uri], capture_output=True, text=True, timeout=2 * desk.PATIENCE)
                self.assertEqual(result.returncode, 0, result.stderr + program.error_output())
                outcome = json.loads(result.stdout)
                # The view takes no drop at all: it never reads the dragged
                # data, never accepts it, and nothing is dropped.
                self.assertFalse(outcome["accepted"], outcome)
                self.assertFalse(outcome["dropped"], outcome)
                self.assertEqual(outcome["requested"], [], outcome)
                self.assert_own_page_works(program)
        self.assertEqual(self.service.requests(FOREIGN_PAGE), [], "the foreign page was never loaded")

    # ---- Navigation ----------------------------------------------------------

    def test_the_own_views_stay_on_the_own_pages(self):
        program = self.start(token="oryn-dev-e2e")
        self.serve(FOREIGN_PAGE, FOREIGN)
        foreign = dictation.SERVICE_URL + FOREIGN_PAGE
        redirect = dictation.SERVICE_URL + "/redirect/1" + FOREIGN_PAGE
        link = "const a = document.createElement('a'); a.href = %s; %s document.body.append(a); a.click();"
        # Every way a page can leave for another address, and the address
        # that is refused; the service's redirect is refused at its first hop.
        ways = [
            ("location", f"location.href = {json.dumps(foreign)};", foreign),
            ("link click", link % (json.dumps(foreign), ""), foreign),
            ("link to a new window", link % (json.dumps(foreign), "a.target = '_blank';"), foreign),
            ("form post", "const f = document.createElement('form'); f.method = 'post'; f.action = %s;"
             " document.body.append(f); f.submit();" % json.dumps(foreign), foreign),
            ("redirect", f"location.href = {json.dumps(redirect)};", redirect),
            ("other host of the scheme", "location.href = 'oryn://other/index.html';", "oryn://other/index.html"),
        ]
        for label in ("main", "island"):
            for name, script, refused in ways:
                with self.subTest(f"{label}: {name}"):
                    # The view's refusal is written to the error stream; a
                    # form post is refused by the page's policy first.
                    line = f"oryn: window {label} refused to load {refused}"
                    before = program.error_output().count(line)
                    program.eval(label, WATCH)
                    program.eval(label, "window.__still = 'here'; " + script + " return 'ok';")
                    refused_by_policy = lambda: json.loads(program.eval(label, PROBE_STATE))["violations"]
                    wait_until(lambda: program.error_output().count(line) > before or refused_by_policy(),
                               what=f"the refusal: {line}")
                    # The refused load leaves the same document: the mark
                    # set before it is still there, and the page still works.
                    self.assert_own_page_works(program, label)
                    self.assertEqual(program.eval(label, "return window.__still"), "here")
        self.assertEqual(set(program.windows()), {"main", "island"}, "no new window")
        self.assertEqual(self.service.requests(FOREIGN_PAGE), [], "the foreign page was never loaded")

    def test_a_window_the_user_clicks_open_is_refused(self):
        # Without a click WebKit opens no window for a script at all; with the
        # user's own click it asks the view, which refuses. Signed out, so the
        # main window shows and takes a real click from the X server.
        program = self.start()
        self.serve(FOREIGN_PAGE, FOREIGN)
        main = program.windows()["main"]
        wait_until(lambda: desk.geometry(main)["mapped"], what="main to be mapped")
        foreign = dictation.SERVICE_URL + FOREIGN_PAGE
        program.eval("main", """
            const cover = document.createElement("div");
            cover.style.cssText = "position:fixed;inset:0;z-index:2147483647";
            cover.addEventListener("click", () => { window.__opened = String(window.open(%s, "_blank")); });
            document.body.append(cover);
            return "ok";""" % json.dumps(foreign))
        box = desk.geometry(main)
        line = f"oryn: window main refused to load {foreign}"
        subprocess.run(["xdotool", "mousemove", "--sync", str(box["x"] + box["width"] // 2),
                        str(box["y"] + box["height"] // 2), "click", "1"], check=True)
        wait_until(lambda: program.try_eval("main", "return String(window.__opened)") != "undefined",
                   what="the click to reach the page")
        wait_until(lambda: line in program.error_output(), what=f"the refusal: {line}")
        self.assertEqual(program.eval("main", "return window.__opened"), "null")
        self.assert_own_page_works(program)
        self.assertEqual(set(program.windows()), {"main", "island"}, "no new window")
        self.assertEqual(self.service.requests(FOREIGN_PAGE), [])

    # ---- Frames --------------------------------------------------------------

    def test_a_cross_origin_frame_gets_no_command(self):
        program = self.start(token="oryn-dev-e2e", service_args=("--demo",))
        self.serve(PROBE_PAGE, PROBE)
        program.eval("main", WATCH)
        program.eval("main", """
            const frame = document.createElement("iframe");
            frame.src = %s;
            document.body.append(frame);
            return "ok";""" % json.dumps(dictation.SERVICE_URL + PROBE_PAGE))
        # Either the frame reports what each of its two ways got, or the
        # page's policy refused the frame.
        state = lambda: json.loads(program.eval("main", PROBE_STATE))
        wait_until(lambda: len(state()["messages"]) >= 2 or state()["violations"], what="the frame's fate")
        got = state()
        replies = [json.loads(m) for m in got["messages"]]
        self.assertEqual([r for r in replies if r["got"] == "reply"], [], got)
        # A frame that needs no load, an empty one of the page's own origin,
        # has no way to a command either: the handler is the top frame's.
        inner = program.eval("main", """
            const frame = document.createElement("iframe");
            document.body.append(frame);
            const port = frame.contentWindow.webkit?.messageHandlers?.oryn;
            if (!port) return "no handler";
            return await port.postMessage(JSON.stringify({ id: 3, cmd: "history", args: { q: "" } }));""")
        self.assertEqual(inner, "no handler")
        # The page's own top frame still reaches the command.
        reply = program.command("history", {"q": ""})
        self.assertTrue(reply["ok"], reply)
        self.assertGreater(len(reply["value"]), 0, reply)

    # ---- Content security policy ---------------------------------------------

    def test_pages_are_served_with_their_policy(self):
        program = self.start(token="oryn-dev-e2e")
        for label in ("main", "island"):
            for path in ("/index.html", "/island.html"):
                text = program.eval(label, "return (await fetch(%s)).headers.get('content-security-policy') ?? ''"
                                    % json.dumps(path))
                directives = policy_directives(text)
                style = directives.pop("style-src", [])
                self.assertEqual(directives, EXPECTED_POLICY, f"{label} {path}: {text}")
                self.assertEqual(style[0], "'self'", text)
                self.assertTrue(all(s.startswith("'sha256-") for s in style[1:]), text)
        # What the pages are built from still works under it: their inline
        # first-paint style and their fonts.
        for label in ("main", "island"):
            self.assertEqual(program.eval(label, "return String([...document.querySelectorAll('style')].every((s) => s.sheet))"), "true")
            fonts = program.eval(label, """
                const faces = [...document.fonts];
                await Promise.allSettled(faces.map((f) => f.load()));
                return JSON.stringify(faces.map((f) => f.status));""")
            statuses = json.loads(fonts)
            self.assertTrue(statuses, label)
            self.assertEqual(set(statuses), {"loaded"}, label)

    def test_the_policy_refuses_injected_content(self):
        program = self.start(token="oryn-dev-e2e")
        self.serve(FOREIGN_PAGE, FOREIGN)
        cases = [
            ("own page in a frame", "frame-src",
             "const f = document.createElement('iframe'); f.src = '/island.html'; document.body.append(f);"),
            ("foreign page in a frame", "frame-src",
             "const f = document.createElement('iframe'); f.src = %s; document.body.append(f);"
             % json.dumps(dictation.SERVICE_URL + FOREIGN_PAGE)),
            ("inline frame", "frame-src",
             "const f = document.createElement('iframe'); f.src = 'data:text/html,<p>x</p>'; document.body.append(f);"),
            ("inline script", "script-src",
             "const s = document.createElement('script'); s.textContent = 'window.__ran = 1'; document.body.append(s);"),
            ("foreign script", "script-src",
             "const s = document.createElement('script'); s.src = %s; document.body.append(s);"
             % json.dumps(dictation.SERVICE_URL + "/x.js")),
            ("object", "object-src",
             "const o = document.createElement('object'); o.data = %s; document.body.append(o);"
             % json.dumps(dictation.SERVICE_URL + FOREIGN_PAGE)),
        ]
        for name, directive, script in cases:
            with self.subTest(name):
                program.eval("main", WATCH)
                program.eval("main", script + " return 'ok';")
                state = lambda: json.loads(program.eval("main", PROBE_STATE))
                wait_until(lambda: state()["violations"], what=f"the refusal of the {name}")
                directives = [v["directive"] for v in state()["violations"]]
                self.assertTrue(any(d.startswith(directive) for d in directives), state())
                self.assertEqual(program.eval("main", "return String(window.__ran)"), "undefined")
        self.assertEqual(self.service.requests(FOREIGN_PAGE), [])

    # ---- The web window ------------------------------------------------------

    def test_web_window_still_opens_the_service_page(self):
        program = self.start(token="oryn-dev-e2e")
        reply = program.command("open_oryn")
        self.assertTrue(reply["ok"], reply)
        wait_until(lambda: "web" in program.windows(), what="the web window")
        page = dictation.SERVICE_URL + "/accueil"
        wait_until(lambda: program.try_eval("web", "return location.href + ' ' + document.readyState")
                   == page + " complete", what="the web page")
        self.assertEqual(program.eval("web", "return typeof window.webkit?.messageHandlers?.oryn"), "undefined")
        # Its page may go where it likes: the policy is the program's own views'.
        self.serve(FOREIGN_PAGE, FOREIGN)
        program.eval("web", "location.href = %s; return 'ok';" % json.dumps(dictation.SERVICE_URL + FOREIGN_PAGE))
        wait_until(lambda: program.try_eval("web", "return document.getElementById('foreign')?.textContent")
                   == "foreign page", what="the web window to follow its link")


if __name__ == "__main__":
    unittest.main()
