"""Another X client that owns the CLIPBOARD selection in several formats at once,
as a browser or an image viewer does after a copy.

Usage: clipboard_owner.py TYPE=FILE [TYPE=FILE ...]

Each argument offers the bytes of FILE under the target TYPE (8-bit format, the
type being the target itself). "ready" is printed on stdout once the selection
is owned; the program serves requests until it loses the selection or its
standard input is closed.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    formats = []
    for argument in sys.argv[1:]:
        target, path = argument.split("=", 1)
        with open(path, "rb") as source:
            formats.append((target, source.read()))

    # A widget of its own owns the selection: GTK answers TARGETS and
    # TIMESTAMP itself and sends large formats in INCR pieces.
    owner = Gtk.Invisible()
    selection = Gdk.SELECTION_CLIPBOARD
    for index, (target, _) in enumerate(formats):
        Gtk.selection_add_target(owner, selection, Gdk.Atom.intern(target, False), index)

    def serve(_widget, data, info, _time):
        target, payload = formats[info]
        data.set(Gdk.Atom.intern(target, False), 8, payload)

    owner.connect("selection-get", serve)
    owner.connect("selection-clear-event", lambda *_: Gtk.main_quit())
    if not Gtk.selection_owner_set(owner, selection, Gdk.CURRENT_TIME):
        print("could not own the clipboard", file=sys.stderr)
        return 1
    Gdk.Display.get_default().sync()

    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit())
    print("ready", flush=True)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
