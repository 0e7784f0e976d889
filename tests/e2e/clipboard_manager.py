#!/usr/bin/python3
"""A small clipboard manager for tests, as desktops run one: it owns the
CLIPBOARD_MANAGER selection and answers the SAVE_TARGETS request that an
application makes before it exits. On such a request it asks the clipboard's
owner for its TARGETS and its UTF8_STRING text, takes the CLIPBOARD selection
itself and serves the saved text from then on.

It prints one line per step on stdout: "ready" once it owns CLIPBOARD_MANAGER,
"asked" when a SAVE_TARGETS request comes, then "saved <hex of the text>" or
"refused <why>". With --silent it owns CLIPBOARD_MANAGER but never answers a
request, as a manager that hangs would. Ends on SIGTERM."""

import select
import signal
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

import x_display  # noqa: F401 (this namespace's own X server)

# How long the manager waits for the clipboard's owner to answer one of its
# own requests, in milliseconds, before it gives up on that save.
OWNER_PATIENCE_MS = 30_000


def say(*words):
    print(*words, flush=True)


class Manager:
    def __init__(self, silent):
        self.silent = silent
        self.display = display.Display()
        self.window = self.display.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                               event_mask=X.PropertyChangeMask)
        atom = self.display.intern_atom
        self.manager_atom = atom("CLIPBOARD_MANAGER")
        self.save_targets = atom("SAVE_TARGETS")
        self.clipboard = atom("CLIPBOARD")
        self.targets = atom("TARGETS")
        self.utf8 = atom("UTF8_STRING")
        self.text_targets = {self.utf8, atom("TEXT"), Xatom.STRING, atom("text/plain;charset=utf-8")}
        self.incoming = atom("ORYN_TEST_SAVED")
        self.saved = None
        # Requests read while waiting for the owner's answer, handled after.
        self.pending = []

    def own(self, selection):
        self.window.set_selection_owner(selection, X.CurrentTime)
        self.display.flush()
        return self.display.get_selection_owner(selection) == self.window

    def run(self):
        if not self.own(self.manager_atom):
            say("refused", "CLIPBOARD_MANAGER is owned by another client")
            return 1
        say("ready")
        while True:
            request = self.pending.pop(0) if self.pending else self.display.next_event()
            if request.type == X.SelectionRequest:
                self.answer(request)
            elif request.type == X.SelectionClear and request.atom == self.clipboard:
                self.saved = None

    def reply(self, request, prop):
        notify = event.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                       target=request.target, property=prop)
        request.requestor.send_event(notify, event_mask=0, propagate=False)
        self.display.flush()

    def answer(self, request):
        # A requestor that names no property is an old one: the target is the
        # property it reads.
        prop = request.property if request.property != X.NONE else request.target
        if request.selection == self.manager_atom:
            if request.target == self.targets:
                request.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets, self.save_targets])
                self.reply(request, prop)
            elif request.target == self.save_targets:
                say("asked")
                if self.silent:
                    return
                saved = self.save(request.time)
                self.reply(request, prop if saved else X.NONE)
            else:
                self.reply(request, X.NONE)
        elif request.selection == self.clipboard and self.saved is not None:
            if request.target == self.targets:
                request.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets, *sorted(self.text_targets)])
                self.reply(request, prop)
            elif request.target in self.text_targets:
                kind = Xatom.STRING if request.target == Xatom.STRING else self.utf8
                request.requestor.change_property(prop, kind, 8, self.saved)
                self.reply(request, prop)
            else:
                self.reply(request, X.NONE)
        else:
            self.reply(request, X.NONE)

    def convert(self, target, time):
        """The clipboard owner's data for one target, or None."""
        self.window.convert_selection(self.clipboard, target, self.incoming, time)
        self.display.flush()
        while True:
            if not self.wait_for_event():
                return None
            incoming = self.display.next_event()
            if incoming.type == X.SelectionNotify and incoming.selection == self.clipboard:
                break
            if incoming.type in (X.SelectionRequest, X.SelectionClear):
                self.pending.append(incoming)
        if incoming.property == X.NONE:
            return None
        value = self.window.get_full_property(self.incoming, X.AnyPropertyType)
        self.window.delete_property(self.incoming)
        return value

    def wait_for_event(self):
        if self.display.pending_events():
            return True
        ready, _, _ = select.select([self.display.fileno()], [], [], OWNER_PATIENCE_MS / 1000)
        return bool(ready)

    def save(self, time):
        offered = self.convert(self.targets, time)
        if offered is None:
            say("refused", "no TARGETS")
            return False
        if self.utf8 not in list(offered.value):
            say("refused", "no UTF8_STRING among the targets")
            return False
        text = self.convert(self.utf8, time)
        if text is None:
            say("refused", "no UTF8_STRING")
            return False
        data = bytes(text.value) if not isinstance(text.value, str) else text.value.encode("utf-8")
        self.saved = data
        if not self.own(self.clipboard):
            say("refused", "could not take CLIPBOARD")
            return False
        say("saved", data.hex())
        return True


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    return Manager(silent="--silent" in sys.argv[1:]).run()


if __name__ == "__main__":
    sys.exit(main())
