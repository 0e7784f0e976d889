"""Another X client with one text field: the application a dictation pastes into.

Usage: text_field_window.py TITLE OUT_FILE [INITIAL_TEXT]

The window is titled TITLE and holds one entry. Every change of the entry's
text rewrites OUT_FILE with it, and appends one line to OUT_FILE + ".log": the
system-wide monotonic clock in seconds, a tab, the text as JSON, so that a
benchmark can tell when a paste landed. With INITIAL_TEXT the entry starts
with that text, all of it selected. "ready" is printed on stdout once the
window is mapped.
"""

import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    title, out_file = sys.argv[1], sys.argv[2]
    initial = sys.argv[3] if len(sys.argv) > 3 else ""
    log = open(out_file + ".log", "a", encoding="utf-8", buffering=1)

    def changed(entry):
        stamp = time.monotonic()
        text = entry.get_text()
        with open(out_file + ".tmp", "w", encoding="utf-8") as file:
            file.write(text)
        # A rename, so a reader never sees a half-written file.
        os.replace(out_file + ".tmp", out_file)
        log.write(f"{stamp:.6f}\t{json.dumps(text)}\n")

    window = Gtk.Window(title=title)
    window.set_default_size(480, 80)
    entry = Gtk.Entry()
    entry.set_text(initial)
    entry.connect("changed", changed)
    window.add(entry)
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        entry.grab_focus()
        if initial:
            entry.select_region(0, -1)
        print("ready", flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.idle_add(mapped))
    window.show_all()
    changed(entry)
    Gtk.main()


if __name__ == "__main__":
    main()
