"""python-xlib on the X server of this network namespace: importing this
module makes every display connection take the abstract socket first."""

import socket

from Xlib.support import unix_connect


def connect_abstract_first(dname, protocol, host, dno, connect=unix_connect.get_socket):
    """A local display's abstract socket first, as libxcb tries it. The socket
    file in /tmp/.X11-unix that python-xlib would take first is shared by
    every network namespace, so with several headless desktops running it may
    belong to another one's X server; the abstract socket is this
    namespace's own."""
    if not host and protocol in (None, "unix"):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(f"\0/tmp/.X11-unix/X{dno}")
            sock.set_inheritable(False)
            return sock
        except OSError:
            sock.close()
    return connect(dname, protocol, host, dno)


unix_connect.get_socket = connect_abstract_first
