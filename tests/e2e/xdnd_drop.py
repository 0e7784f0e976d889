"""Another X client that drops URIs on a window, speaking XDND itself.

Usage: xdnd_drop.py TARGET_WINDOW ROOT_X ROOT_Y URI...

Offers the URIs as text/uri-list (and as text/plain, one per line) at the
given point of the screen over TARGET_WINDOW, the way a file manager or a
browser does when the user lets go of a dragged link or file there. Each step
waits for the target's own answer, so the outcome never depends on timing:

- the target is not XDND-aware: nothing can be dropped on it;
- the target answers XdndStatus: accepted or refused; when accepted the URIs
  are dropped and the target's XdndFinished is awaited; when refused the drag
  leaves, as a drag source does when the user lets go over a refusing target.

Prints one JSON object: {"aware", "accepted", "dropped", "finished",
"requested"}, where requested lists the types the target asked for.
"""

import json
import select
import sys
import time

import x_display  # noqa: F401 (this namespace's own X server)
from Xlib import X, Xatom, display
from Xlib.protocol import event

PATIENCE = 30.0
XDND_VERSION = 5


def main():
    target_id, root_x, root_y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    uris = sys.argv[4:]
    uri_list = "".join(uri + "\r\n" for uri in uris).encode("utf-8")
    plain = "\n".join(uris).encode("utf-8")

    d = display.Display()
    atom = lambda name: d.intern_atom(name)
    aware_atom, selection = atom("XdndAware"), atom("XdndSelection")
    names = {name: atom(name) for name in ("XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                                            "XdndFinished", "XdndActionCopy", "text/uri-list", "text/plain",
                                            "text/plain;charset=utf-8", "UTF8_STRING", "TARGETS")}
    offered = {names["text/uri-list"]: uri_list, names["text/plain"]: plain,
               names["text/plain;charset=utf-8"]: plain, names["UTF8_STRING"]: plain}

    root = d.screen().root
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
                                event_mask=X.PropertyChangeMask)
    target = d.create_resource_object("window", target_id)
    result = {"aware": False, "accepted": False, "dropped": False, "finished": False, "requested": []}

    aware = target.get_full_property(aware_atom, Xatom.ATOM)
    if aware is None or not aware.value:
        print(json.dumps(result))
        return
    result["aware"] = True
    version = min(XDND_VERSION, aware.value[0])

    # A real server time for the selection and the messages.
    source.change_property(atom("ORYN_XDND_TIME"), Xatom.STRING, 8, b"t")
    d.flush()
    stamp = X.CurrentTime
    while stamp == X.CurrentTime:
        e = d.next_event()
        if e.type == X.PropertyNotify and e.window.id == source.id:
            stamp = e.time
    source.set_selection_owner(selection, stamp)

    def send(kind, data):
        message = event.ClientMessage(window=target, client_type=names[kind], data=(32, data))
        target.send_event(message, event_mask=X.NoEventMask)
        d.flush()

    def answer_request(e):
        """The target reads the dragged data from the XdndSelection."""
        result["requested"].append(d.get_atom_name(e.target))
        prop = e.property if e.property != X.NONE else e.target
        if e.target == names["TARGETS"]:
            e.requestor.change_property(prop, Xatom.ATOM, 32, list(offered) + [names["TARGETS"]])
        elif e.target in offered:
            e.requestor.change_property(prop, e.target, 8, offered[e.target])
        else:
            prop = X.NONE
        notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                                       property=prop)
        e.requestor.send_event(notify)
        d.flush()

    def wait_for(kind):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if not d.pending_events():
                # Block in the X connection for a while, never spin.
                select.select([d.fileno()], [], [], 0.5)
                continue
            e = d.next_event()
            if e.type == X.SelectionRequest:
                answer_request(e)
            elif e.type == X.ClientMessage and e.client_type == names[kind]:
                return e
        raise SystemExit(f"no {kind} from the target")

    types = [names["text/uri-list"], names["text/plain"], names["UTF8_STRING"]]
    send("XdndEnter", [source.id, version << 24, *types])
    send("XdndPosition", [source.id, 0, (root_x << 16) | root_y, stamp, names["XdndActionCopy"]])
    status = wait_for("XdndStatus")
    result["accepted"] = bool(status.data[1][1] & 1)
    if not result["accepted"]:
        send("XdndLeave", [source.id, 0, 0, 0, 0])
        print(json.dumps(result))
        return
    send("XdndDrop", [source.id, 0, stamp, 0, 0])
    result["dropped"] = True
    wait_for("XdndFinished")
    result["finished"] = True
    print(json.dumps(result))


if __name__ == "__main__":
    main()
