"""Keys held on the X server's own keyboard device, as a user's physical
keyboard holds them. xdotool and the program both type through the XTEST
device, which shares its key state between them and hides what a key held
elsewhere does to the program's keystrokes; this goes through the XTEST
request aimed at the server's own keyboard (XTestFakeDeviceKeyEvent), by
ctypes over libXtst and libXi."""

import ctypes

_x11 = ctypes.CDLL("libX11.so.6")
_xi = ctypes.CDLL("libXi.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")


class _DeviceInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("type", ctypes.c_ulong), ("name", ctypes.c_char_p),
                ("num_classes", ctypes.c_int), ("use", ctypes.c_int), ("inputclassinfo", ctypes.c_void_p)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xi.XListInputDevices.restype = ctypes.POINTER(_DeviceInfo)
_xi.XListInputDevices.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
_xi.XOpenDevice.restype = ctypes.c_void_p
_xi.XOpenDevice.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XTestFakeDeviceKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.c_int, ctypes.c_ulong]

# XI 1 device uses: a slave keyboard attached to the core keyboard.
_IS_X_EXTENSION_KEYBOARD = 4


class ServerKeyboard:
    def __init__(self, name=b"Xvfb keyboard"):
        self.display = _x11.XOpenDisplay(None)
        if not self.display:
            raise AssertionError("cannot open the X display")
        count = ctypes.c_int(0)
        devices = _xi.XListInputDevices(self.display, ctypes.byref(count))
        found = [devices[i].id for i in range(count.value) if devices[i].name == name]
        if not found:
            raise AssertionError(f"the X server has no device {name!r}")
        self.device = _xi.XOpenDevice(self.display, found[0])
        if not self.device:
            raise AssertionError(f"cannot open the device {name!r}")

    def key(self, keysym, down):
        code = _x11.XKeysymToKeycode(self.display, _x11.XStringToKeysym(keysym.encode()))
        if not _xtst.XTestFakeDeviceKeyEvent(self.display, self.device, code, 1 if down else 0, None, 0, 0):
            raise AssertionError(f"the X server refused {keysym}")
        _x11.XSync(self.display, 0)

    def close(self):
        _x11.XCloseDisplay(self.display)
