#!/usr/bin/env python3
"""Stands in for a D-Bus-activated package installer: owns the bus name given
as first argument, serves org.freedesktop.Application and appends every URI it
is asked to open to the file given as second argument. Prints "ready" once the
name is owned."""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>
"""

name, log = sys.argv[1], sys.argv[2]
path = "/" + name.replace(".", "/")
loop = GLib.MainLoop()


def on_call(connection, sender, object_path, interface, method, parameters, invocation):
    if method == "Open":
        with open(log, "a") as out:
            for uri in parameters.unpack()[0]:
                out.write(uri + "\n")
    invocation.return_value(None)


def on_bus(connection, _name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(path, info, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: loop.quit())
loop.run()
