"""A small Wayland client that speaks the wire protocol itself (no bindings, nothing to build), for
what the desktop suites do as a player or a launcher would: a pointer that moves, clicks and turns
its wheel (wlroots' zwlr_virtual_pointer_v1, KWin's org_kde_kwin_fake_input), and an activation
token asked of the compositor (xdg_activation_v1), as a launcher asks for one before it starts a
program.

The wire format is the one of the Wayland protocol's documentation: each message is the object's id,
then one 32-bit word holding the message's size (upper 16 bits) and opcode (lower 16), then its
arguments, each 32-bit aligned (https://wayland.freedesktop.org/docs/html/ch04.html#sect-Protocol-Wire-Format).
Opcodes are the order of the requests and events in each interface's XML.

As a command:
  wayland_client.py pointer click X Y [BUTTON]      a click at output coordinates X, Y
  wayland_client.py pointer wheel X Y STEPS         wheel steps there (negative: away from the player)
  wayland_client.py token [APP_ID]                  prints an activation token
  wayland_client.py serve-fake-input                KWin's fake input, commands on stdin
Each takes the compositor from WAYLAND_DISPLAY and XDG_RUNTIME_DIR, as every client does."""

import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110  # linux/input-event-codes.h
WHEEL_STEP = 15.0  # the axis value of one wheel step that wlroots and KWin give for a real mouse


class ProtocolError(RuntimeError):
    pass


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _fixed(value):
    return struct.pack("=i", int(round(value * 256)))


def _uint(value):
    return struct.pack("=I", value)


def _int(value):
    return struct.pack("=i", value)


class Connection:
    """One client connection: the registry's globals, new object ids, requests, and events read until
    a sync's answer."""

    DISPLAY = 1

    def __init__(self, display=None, runtime_dir=None):
        display = display or os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        runtime_dir = runtime_dir or os.environ["XDG_RUNTIME_DIR"]
        path = display if display.startswith("/") else os.path.join(runtime_dir, display)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.handlers = {}  # object id -> function(opcode, payload)
        self.globals = {}  # interface -> (name, version)
        registry = self.new_id()
        self.handlers[registry] = self._registry_event
        self.send(self.DISPLAY, 1, _uint(registry))  # wl_display.get_registry
        self.registry = registry
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, object_id, opcode, *arguments):
        body = b"".join(arguments)
        self.socket.sendall(struct.pack("=II", object_id, ((8 + len(body)) << 16) | opcode) + body)

    def bind(self, interface, version):
        if interface not in self.globals:
            raise ProtocolError(f"the compositor offers no {interface}")
        name, offered = self.globals[interface]
        object_id = self.new_id()
        # wl_registry.bind with an untyped new_id: interface and version travel with the id.
        self.send(self.registry, 0, _uint(name), _string(interface), _uint(min(version, offered)), _uint(object_id))
        return object_id

    def roundtrip(self, timeout=10.0):
        """Sends wl_display.sync and handles every event until its answer."""
        callback = self.new_id()
        done = []
        self.handlers[callback] = lambda opcode, payload: done.append(True)
        self.send(self.DISPLAY, 0, _uint(callback))
        deadline = time.monotonic() + timeout
        while not done:
            self._read_one(deadline)
        del self.handlers[callback]

    def wait_for(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            self._read_one(deadline)

    def _read_one(self, deadline):
        while len(self.buffer) < 8 or len(self.buffer) < (struct.unpack_from("=I", self.buffer, 4)[0] >> 16):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("the compositor did not answer")
            self.socket.settimeout(remaining)
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ProtocolError("the compositor closed the connection")
            self.buffer += chunk
        object_id, word = struct.unpack_from("=II", self.buffer)
        size, opcode = word >> 16, word & 0xFFFF
        payload, self.buffer = self.buffer[8:size], self.buffer[size:]
        if object_id == self.DISPLAY:
            if opcode == 0:  # wl_display.error: object, code, message
                failing, code = struct.unpack_from("=II", payload)
                raise ProtocolError(f"protocol error {code} on object {failing}: {read_string(payload, 8)[0]}")
            return  # delete_id
        handler = self.handlers.get(object_id)
        if handler is not None:
            handler(opcode, payload)

    def _registry_event(self, opcode, payload):
        if opcode == 0:  # global: name, interface, version
            name = struct.unpack_from("=I", payload)[0]
            interface, offset = read_string(payload, 4)
            self.globals[interface] = (name, struct.unpack_from("=I", payload, offset)[0])

    def close(self):
        self.socket.close()


def read_string(payload, offset):
    length = struct.unpack_from("=I", payload, offset)[0]
    text = payload[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


def _now_ms():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


class VirtualPointer:
    """wlroots' zwlr_virtual_pointer_v1 (sway): absolute motion over the output layout, buttons and
    wheel steps, each followed by a frame."""

    def __init__(self, connection, width, height):
        self.connection, self.width, self.height = connection, width, height
        manager = connection.bind("zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = connection.new_id()
        connection.send(manager, 0, _uint(0), _uint(self.pointer))  # create_virtual_pointer(seat: none)
        connection.roundtrip()

    def move(self, x, y):
        self.connection.send(self.pointer, 1, _uint(_now_ms()), _uint(x), _uint(y), _uint(self.width),
                             _uint(self.height))  # motion_absolute
        self.connection.send(self.pointer, 4)  # frame

    def button(self, button, pressed):
        self.connection.send(self.pointer, 2, _uint(_now_ms()), _uint(button), _uint(1 if pressed else 0))
        self.connection.send(self.pointer, 4)

    def click(self, x, y, button=BTN_LEFT):
        self.move(x, y)
        self.connection.roundtrip()
        self.button(button, True)
        self.button(button, False)
        self.connection.roundtrip()

    def wheel(self, x, y, steps):
        self.move(x, y)
        self.connection.roundtrip()
        self.connection.send(self.pointer, 5, _uint(0))  # axis_source: wheel
        self.connection.send(self.pointer, 7, _uint(_now_ms()), _uint(0), _fixed(WHEEL_STEP * steps),
                             _int(steps))  # axis_discrete, vertical
        self.connection.send(self.pointer, 4)
        self.connection.roundtrip()


class FakeInput:
    """KWin's org_kde_kwin_fake_input: KWin grants it to programs whose desktop file names the
    interface in X-KDE-Wayland-Interfaces. Absolute motion (version 3), buttons, axes and keys
    (version 4, evdev key codes)."""

    def __init__(self, connection):
        self.connection = connection
        self.input = connection.bind("org_kde_kwin_fake_input", 4)
        connection.send(self.input, 0, _string("Dovrenna tests"), _string("the desktop suite's player"))  # authenticate
        connection.roundtrip()

    def move(self, x, y):
        self.connection.send(self.input, 9, _fixed(x), _fixed(y))  # pointer_motion_absolute
        self.connection.roundtrip()

    def button(self, button, pressed):
        self.connection.send(self.input, 2, _uint(button), _uint(1 if pressed else 0))

    def click(self, x, y, button=BTN_LEFT):
        self.move(x, y)
        self.button(button, True)
        self.button(button, False)
        self.connection.roundtrip()

    def wheel(self, x, y, steps):
        self.move(x, y)
        self.connection.send(self.input, 3, _uint(0), _fixed(WHEEL_STEP * steps))  # axis: vertical
        self.connection.roundtrip()

    def key(self, code, pressed):
        self.connection.send(self.input, 10, _uint(code), _uint(1 if pressed else 0))  # keyboard_key
        self.connection.roundtrip()


def us_keymap():
    """The text of an XKB keymap for a US keyboard (evdev rules, pc105), from libxkbcommon, as a
    desktop makes it from its keyboard settings."""
    import ctypes

    class RuleNames(ctypes.Structure):
        _fields_ = [(name, ctypes.c_char_p) for name in ("rules", "model", "layout", "variant", "options")]

    xkb = ctypes.CDLL("libxkbcommon.so.0")
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(RuleNames), ctypes.c_int]
    xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xkb.xkb_keymap_unref.argtypes = [ctypes.c_void_p]
    xkb.xkb_context_unref.argtypes = [ctypes.c_void_p]
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [ctypes.c_void_p]
    context = xkb.xkb_context_new(0)
    names = RuleNames(b"evdev", b"pc105", b"us", b"", b"")
    keymap = xkb.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
    text_pointer = xkb.xkb_keymap_get_as_string(keymap, 1)  # XKB_KEYMAP_FORMAT_TEXT_V1
    text = ctypes.string_at(text_pointer)
    libc.free(text_pointer)
    xkb.xkb_keymap_unref(keymap)
    xkb.xkb_context_unref(context)
    return text


# Linux evdev key codes (linux/input-event-codes.h) of the keys the suites press.
KEYS = {"Escape": 1, "minus": 12, "equal": 13, "0": 11, "r": 19, "Control_L": 29, "Shift_L": 42, "F5": 63,
        "F11": 87}


MODIFIER_MASKS = {"Shift_L": 1 << 0, "Control_L": 1 << 2}  # Shift, Lock, Control, Mod1 ... in XKB's order


class VirtualKeyboard:
    """A keyboard for the whole test (zwp_virtual_keyboard_v1, sway): a seat whose keyboard comes and
    goes makes a toolkit take the focus away and back each time, so one stays, as a player's does.
    Keys are Linux key codes under a US keymap."""

    def __init__(self, connection):
        self.connection = connection
        seat = connection.bind("wl_seat", 1)
        manager = connection.bind("zwp_virtual_keyboard_manager_v1", 1)
        self.keyboard = connection.new_id()
        self.modifiers = 0
        connection.send(manager, 0, _uint(seat), _uint(self.keyboard))  # create_virtual_keyboard
        keymap = us_keymap() + b"\0"
        memory = os.memfd_create("keymap")
        os.write(memory, keymap)
        # keymap(format: xkb_v1, fd, size); the descriptor travels beside the message.
        body = _uint(1) + _uint(len(keymap))
        message = struct.pack("=II", self.keyboard, ((8 + len(body)) << 16) | 0) + body
        connection.socket.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("=i", memory))])
        os.close(memory)
        connection.roundtrip()

    def key(self, name, pressed):
        self.connection.send(self.keyboard, 1, _uint(_now_ms()), _uint(KEYS[name]), _uint(1 if pressed else 0))
        if name in MODIFIER_MASKS:
            # wlroots passes a virtual keyboard's keys on as they come and takes its modifiers from
            # the client: the mask of the held ones, in the keymap's modifier order.
            self.modifiers = (self.modifiers | MODIFIER_MASKS[name]) if pressed else (
                self.modifiers & ~MODIFIER_MASKS[name])
            self.connection.send(self.keyboard, 2, _uint(self.modifiers), _uint(0), _uint(0), _uint(0))

    def press(self, *names):
        """Presses the keys in order and lets them go in reverse, as a chord (Control_L, equal)."""
        for name in names:
            self.key(name, True)
        for name in reversed(names):
            self.key(name, False)
        self.connection.roundtrip()

    def hold(self, name, pressed):
        self.key(name, pressed)
        self.connection.roundtrip()


def activation_token(connection, app_id=None):
    """A token from xdg_activation_v1, asked for without a seat's serial or a surface (a launcher
    started by a key binding, or a desktop's own launcher, has none of ours to give): whatever the
    compositor answers, valid or not, as a launcher would hand it on."""
    activation = connection.bind("xdg_activation_v1", 1)
    token = connection.new_id()
    answer = []
    connection.handlers[token] = lambda opcode, payload: answer.append(read_string(payload, 0)[0])
    connection.send(activation, 1, _uint(token))  # get_activation_token
    if app_id:
        connection.send(token, 1, _string(app_id))  # set_app_id
    connection.send(token, 3)  # commit
    connection.wait_for(lambda: answer)
    connection.send(token, 4)  # destroy
    connection.roundtrip()
    return answer[0]


def serve_fake_input():
    """KWin's fake input for another process, one command a line on stdin ("click X Y", "wheel X Y
    STEPS", "key CODE 1|0"), "ok" a line on stdout after each. KWin grants the protocol by the
    desktop file that names the client's executable: a process of its own lets that executable be
    a copy that no other desktop file names (Debian's python3.11.desktop names the interpreter)."""
    connection = Connection()
    fake = FakeInput(connection)
    for line in sys.stdin:
        words = line.split()
        if words[0] == "click":
            fake.click(int(words[1]), int(words[2]))
        elif words[0] == "wheel":
            fake.wheel(int(words[1]), int(words[2]), int(words[3]))
        elif words[0] == "key":
            fake.key(int(words[1]), words[2] == "1")
        print("ok", flush=True)
    connection.close()


def main(argv):
    if argv[:1] == ["serve-fake-input"]:
        serve_fake_input()
        return
    connection = Connection()
    try:
        if argv[:1] == ["token"]:
            print(activation_token(connection, argv[1] if len(argv) > 1 else None))
        elif argv[:1] == ["pointer"] and len(argv) >= 4:
            width, height = (int(v) for v in os.environ.get("OUTPUT_SIZE", "1366x768").split("x"))
            pointer = VirtualPointer(connection, width, height)
            x, y = int(argv[2]), int(argv[3])
            if argv[1] == "click":
                pointer.click(x, y, int(argv[4], 0) if len(argv) > 4 else BTN_LEFT)
            elif argv[1] == "wheel":
                pointer.wheel(x, y, int(argv[4]))
            else:
                raise SystemExit(__doc__)
        else:
            raise SystemExit(__doc__)
    finally:
        connection.close()


if __name__ == "__main__":
    main(sys.argv[1:])
