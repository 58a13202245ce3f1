"""What a window manager sees of a top-level X window, and its close box.

xwindow.py find TITLE        prints the id of the mapped top-level window named TITLE (exit 1: none)
xwindow.py hints ID          prints the window's name and whether its hints ask for a title bar,
                             a close box and the WM_DELETE_WINDOW protocol
xwindow.py close ID          asks the window to close as a window manager's close box does
                             (ICCCM: a WM_PROTOCOLS client message with WM_DELETE_WINDOW)
"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Attributes)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                   Atom, ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
x11.XGetWMProtocols.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.POINTER(Atom)),
                                ctypes.POINTER(ctypes.c_int)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)


def atom(name):
    return x11.XInternAtom(display, name.encode(), 0)


def name_of(w):
    name = ctypes.c_char_p()
    if x11.XFetchName(display, w, ctypes.byref(name)) and name.value:
        return name.value.decode(errors="replace")
    return None


def find(title):
    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    for i in range(count.value):
        w = children[i]
        attributes = Attributes()
        x11.XGetWindowAttributes(display, w, ctypes.byref(attributes))
        if attributes.map_state == 2 and name_of(w) == title:  # IsViewable
            return w
    return None


def motif_hints(w):
    """(flags, functions, decorations) of _MOTIF_WM_HINTS, or None."""
    hints = atom("_MOTIF_WM_HINTS")
    actual, fmt = Atom(), ctypes.c_int()
    items, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x11.XGetWindowProperty(display, w, hints, 0, 5, 0, hints, ctypes.byref(actual), ctypes.byref(fmt),
                              ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) != 0 or items.value < 3:
        return None
    values = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))
    return values[0], values[1], values[2]


def protocols(w):
    atoms = ctypes.POINTER(Atom)()
    count = ctypes.c_int()
    if not x11.XGetWMProtocols(display, w, ctypes.byref(atoms), ctypes.byref(count)):
        return []
    return [atoms[i] for i in range(count.value)]


MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_CLOSE = 1, 32
MWM_DECOR_ALL, MWM_DECOR_TITLE, MWM_DECOR_MENU = 1, 8, 16

def main():
    if not display:
        sys.exit("xwindow.py: cannot open the display")
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "find":
        w = find(sys.argv[2])
        if not w:
            sys.exit(1)
        print(w)
    elif command == "hints":
        w = int(sys.argv[2])
        print("name:", name_of(w))
        hints = motif_hints(w)
        # Without hints a window manager decorates fully; with them, as they say.
        if hints is None:
            title = close = True
        else:
            flags, functions, decorations = hints
            # The ALL bits mean everything but what is listed beside them.
            title = not flags & MWM_HINTS_DECORATIONS or (
                bool(decorations & MWM_DECOR_TITLE) != bool(decorations & MWM_DECOR_ALL))
            close = not flags & MWM_HINTS_FUNCTIONS or (
                bool(functions & MWM_FUNC_CLOSE) != bool(functions & MWM_FUNC_ALL))
        print("title bar:", "yes" if title else "no")
        print("close box:", "yes" if close else "no")
        print("WM_DELETE_WINDOW:", "yes" if atom("WM_DELETE_WINDOW") in protocols(w) else "no")
    elif command == "close":
        w = int(sys.argv[2])
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = w
        event.client.message_type = atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, w, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
