# The wheel program's side of Live, without Live: the signed wire format,
# the replay guard, the browser index and the load dispatch. Everything that
# touches Live goes through the adapter that surface.py passes in, so this
# file runs (and is tested) under a plain python3.
#
# Wire format, shared with the wheel program:
#   request  nonce TAB timestamp TAB mac TAB command
#            mac = HMAC-SHA256 over REQUEST_LABEL LF nonce LF timestamp LF command
#   reply    "denied", or mac TAB body with mac over REPLY_LABEL LF nonce LF body
# Both MACs are keyed with the 64 characters of the key text itself and
# written as lower-case hex. Standard library only: Live brings no other.

import errno
import hashlib
import hmac
import json
import os
import socket
import time
from collections import OrderedDict

PROTOCOL = 5
SCRIPT_VERSION = "1.0.0"
HOST = "127.0.0.1"
PORT = 52880
MAX_REQUEST = 4096
REQUEST_LABEL = "ZVQ"
REPLY_LABEL = "ZVR"

# A request older or newer than this, or whose nonce was seen within it, is
# refused, so a captured datagram cannot be replayed to load items.
REPLAY_WINDOW = 60.0
MAX_NONCES = 4096

# Browser nodes walked per tick while indexing, so Live's main thread is
# never held for long.
SCAN_BUDGET = 200
# Datagrams served per tick.
DATAGRAM_BUDGET = 16

SUPPORT_DIR = os.path.join(os.path.expanduser("~"), "Library", "Application Support", "Quorvelle Zuvir")

# The browser sections this script indexes, with the role their items have.
# The User Library, Packs and Places are left to the wheel program's own
# file scan.
SECTIONS = (
    ("instruments", "instrument"),
    ("audio_effects", "effect"),
    ("midi_effects", "midi"),
    ("max_for_live", None),
    ("plugins", None),
)
CORE_DEVICE_SECTIONS = ("instruments", "audio_effects", "midi_effects")
PLACEMENTS = ("end", "before", "after", "replace", "newtrack")

_EXTENSION_KINDS = {".adg": "rack", ".adv": "preset", ".amxd": "max", ".agr": "rack"}
_PLUGIN_FORMATS = {"VST3": "VST3", "AU": "AU", "Audio Units": "AU", "VST": "VST", "VST2": "VST"}
_MAX_ROLES = {"Max Instrument": "instrument", "Max Audio Effect": "effect", "Max MIDI Effect": "midi"}
_SECTION_TITLES = {
    "instruments": "Instruments",
    "audio_effects": "Audio Effects",
    "midi_effects": "MIDI Effects",
    "max_for_live": "Max for Live",
    "plugins": "Plugins",
}


class LoadError(Exception):
    """A load Live refused; the message is shown to the user as it is."""


class Node(object):
    """One entry of Live's browser as the adapter hands it over."""

    __slots__ = ("name", "handle", "loadable", "folder")

    def __init__(self, name, handle, loadable, folder):
        self.name = name
        self.handle = handle
        self.loadable = loadable
        self.folder = folder


def is_key(text):
    return len(text) == 64 and all(c in "0123456789abcdef" for c in text)


def read_key(path):
    """The key text in the file, or None when there is no valid one."""
    try:
        with open(path, "rb") as f:
            text = f.read(4096).decode("utf-8").strip()
    except (OSError, UnicodeDecodeError):
        return None
    return text if is_key(text) else None


def mac(key, *parts):
    return hmac.new(key.encode("utf-8"), "\n".join(parts).encode("utf-8"), hashlib.sha256).hexdigest()


def _is_hex(text, size):
    return len(text) == size and all(c in "0123456789abcdef" for c in text)


def _is_timestamp(text):
    return text.isdigit() and text.isascii() and (text == "0" or not text.startswith("0"))


def piece(name):
    # Ids are split at "/", so a name may not hold one.
    return name.replace("/", "-")


def _stem(name):
    base, ext = os.path.splitext(name)
    return (base, ext.lower()) if ext.lower() in _EXTENSION_KINDS else (name, "")


def write_private(path, data):
    """Replaces the file in one step through a hidden temporary sibling,
    owner-only, as the wheel program writes its own files."""
    folder = os.path.dirname(path)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    temp = os.path.join(folder, ".%s.%s.tmp" % (os.path.basename(path), os.urandom(8).hex()))
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o600)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.rename(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


class Scan(object):
    """A walk of the browser, a budget of nodes at a time."""

    def __init__(self, adapter, core_presets):
        self.adapter = adapter
        self.items = []
        self.handles = {}
        self.pending = []
        roots = adapter.roots()
        for section, role in reversed(SECTIONS):
            if section in roots:
                self.pending.append((section, role, [], None, roots[section]))
        self.core_presets = core_presets

    @property
    def done(self):
        return not self.pending

    def step(self, budget):
        while self.pending and budget > 0:
            budget -= 1
            section, role, path, target, handle = self.pending.pop()
            below = []
            for node in self.adapter.children(handle):
                names = path + [piece(node.name)]
                if node.loadable:
                    self._add(section, role, names, target, node)
                if node.folder and self._descend(section, node):
                    device = node.name if section in CORE_DEVICE_SECTIONS and node.loadable else target
                    below.append((section, self._role_below(section, role, node), names, device, node.handle))
            self.pending.extend(reversed(below))

    def _descend(self, section, node):
        # Below a built-in device lie its presets: only with core presets.
        if section in CORE_DEVICE_SECTIONS and node.loadable:
            return self.core_presets
        return True

    @staticmethod
    def _role_below(section, role, node):
        if section == "max_for_live" and role is None:
            return _MAX_ROLES.get(node.name)
        return role

    def _add(self, section, role, names, target, node):
        item_id = "/".join([section] + names)
        if item_id in self.handles:
            return
        name, ext = _stem(node.name)
        item = OrderedDict()
        item["id"] = item_id
        item["name"] = name
        if section == "plugins":
            kind = "plugin"
        elif ext:
            kind = _EXTENSION_KINDS[ext]
        elif section == "max_for_live":
            kind = "max"
        else:
            kind = "device"
        item["kind"] = kind
        item["source"] = "Plugins" if section == "plugins" else "Live"
        item["folder"] = " / ".join([_SECTION_TITLES[section]] + names[:-1])
        if role:
            item["role"] = role
        if section == "plugins":
            for folder in names[:-1]:
                if folder in _PLUGIN_FORMATS:
                    item["format"] = _PLUGIN_FORMATS[folder]
                    break
        if target and kind in ("preset", "rack"):
            item["target"] = target
        self.items.append(item)
        self.handles[item_id] = node


class Engine(object):
    def __init__(self, adapter, support_dir=SUPPORT_DIR, port=PORT, clock=time.time, log=None):
        self.adapter = adapter
        self.support_dir = support_dir
        self.clock = clock
        self.log = log or (lambda message: None)
        # Read once: a new key takes effect when Live restarts the script.
        self.key = read_key(os.path.join(support_dir, "live-token"))
        self.nonces = OrderedDict()
        self.scan_budget = SCAN_BUDGET
        self.scan = None
        # Live starts the script when it opens, and again after every restart:
        # each start lists the browser anew, so the wheel program finds what
        # Live has now (plug-ins installed since, say) without asking. The
        # walk begins on the first tick, where Live runs it in steps, not
        # while Live is still setting the surface up.
        self.index_wanted = True
        self.handles = {}
        self.count = 0
        self.sock = None
        if port is not None:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.setblocking(False)
            self.sock.bind((HOST, port))

    @property
    def port(self):
        return self.sock.getsockname()[1] if self.sock else None

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    # The surface calls this from Live's periodic callback.
    def tick(self):
        if self.index_wanted:
            self.start_scan()
        if self.scan:
            self.scan.step(self.scan_budget)
            if self.scan.done:
                self._finish_scan()
        if not self.sock:
            return
        for _ in range(DATAGRAM_BUDGET):
            try:
                data, sender = self.sock.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:
                if e.errno in (errno.EAGAIN, errno.EWOULDBLOCK, errno.ECONNREFUSED):
                    return
                raise
            reply = self.handle(data)
            if reply is not None:
                try:
                    self.sock.sendto(reply, sender)
                except OSError:
                    pass

    # -- one datagram -------------------------------------------------------

    def handle(self, data):
        """The reply bytes for one request datagram."""
        request = self._verify(data)
        if request is None:
            return b"denied"
        nonce, command = request
        body = self._dispatch(command)
        return (mac(self.key, REPLY_LABEL, nonce, body) + "\t" + body).encode("utf-8")

    def _verify(self, data):
        if self.key is None or len(data) > MAX_REQUEST:
            return None
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            return None
        fields = text.split("\t", 3)
        if len(fields) != 4:
            return None
        nonce, stamp, their_mac, command = fields
        if not (_is_hex(nonce, 32) and _is_timestamp(stamp) and _is_hex(their_mac, 64)):
            return None
        if not hmac.compare_digest(mac(self.key, REQUEST_LABEL, nonce, stamp, command), their_mac):
            return None
        now = self.clock()
        if abs(now - int(stamp)) > REPLAY_WINDOW:
            return None
        self._forget_nonces(now)
        if nonce in self.nonces or len(self.nonces) >= MAX_NONCES:
            return None
        self.nonces[nonce] = now
        return nonce, command

    def _forget_nonces(self, now):
        while self.nonces:
            oldest, seen = next(iter(self.nonces.items()))
            # Kept for twice the window: a timestamp may lie up to one
            # window ahead of the clock that recorded it.
            if now - seen <= 2 * REPLAY_WINDOW:
                break
            self.nonces.popitem(last=False)

    def _dispatch(self, command):
        if command == "ping":
            return self._status()
        if command == "scan":
            self.start_scan()
            return "ok"
        if command.startswith("load\t"):
            return self._load(command.split("\t")[1:])
        return "err\tThis script doesn't know that command. Update the script in Settings."

    def _status(self):
        if self.scan:
            scanning = "scanning:%d" % len(self.scan.items)
        else:
            scanning = "scanning:0" if self.index_wanted else "idle"
        try:
            track = self.adapter.selected_track_kind() or ""
            selected = "1" if self.adapter.selected_device_index() is not None else "0"
        except Exception:  # Live may be between songs
            track, selected = "", "0"
        return "\t".join(["pong", str(self.count), scanning, str(PROTOCOL), SCRIPT_VERSION, track, selected])

    # -- the index ----------------------------------------------------------

    def settings(self):
        try:
            with open(os.path.join(self.support_dir, "script-settings.json"), "rb") as f:
                value = json.loads(f.read(65536).decode("utf-8"))
        except (OSError, ValueError):
            value = {}
        return value if isinstance(value, dict) else {}

    def start_scan(self):
        self.index_wanted = False
        core_presets = self.settings().get("core_presets") is True
        self.scan = Scan(self.adapter, core_presets)

    def _finish_scan(self):
        scan, self.scan = self.scan, None
        self.handles = scan.handles
        self.count = len(scan.items)
        document = OrderedDict()
        document["version"] = 3
        document["updated"] = self.clock()
        document["complete"] = True
        document["items"] = scan.items
        data = json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        try:
            write_private(os.path.join(self.support_dir, "index.json"), data)
        except OSError as e:
            self.log("couldn't write the index: %s" % e.strerror)

    def find(self, item_id):
        """The browser node of an id this script wrote, walking the browser
        by its pieces when no index was built since Live started."""
        node = self.handles.get(item_id)
        if node is not None:
            return node
        pieces = item_id.split("/")
        handle = self.adapter.roots().get(pieces[0])
        if handle is None or len(pieces) < 2:
            return None
        for i, name in enumerate(pieces[1:]):
            match = None
            for child in self.adapter.children(handle):
                if piece(child.name) == name:
                    match = child
                    break
            if match is None:
                return None
            if i == len(pieces) - 2:
                return match if match.loadable else None
            handle = match.handle
        return None

    # -- loading ------------------------------------------------------------

    def _load(self, fields):
        if len(fields) < 3:
            return "err\tThat load request is incomplete. Update the script in Settings."
        item_id, placement, number = fields[0], fields[1], fields[2]
        hint = fields[3] if len(fields) > 3 else None
        try:
            name = self.load(item_id, placement, hint)
        except LoadError as e:
            return "err\t%s\t%s" % (str(e), number)
        return ("ok\t%s\t%s" % (name, number)) if name else ("ok\t%s" % number)

    def load(self, item_id, placement, hint):
        if placement not in PLACEMENTS:
            raise LoadError("This script doesn't know that placement. Update the script in Settings.")
        node = self.find(item_id)
        if node is None:
            raise LoadError("Live's browser doesn't have that item any more.")
        a = self.adapter
        try:
            if placement == "newtrack":
                if hint not in ("midi", "audio"):
                    hint = "audio" if item_id.startswith("audio_effects/") else "midi"
                a.create_track(hint)
                a.load_item(node.handle)
            elif placement == "end":
                count = a.device_count()
                if count:
                    a.select_device(count - 1)
                a.load_item(node.handle)
            else:
                index = a.selected_device_index()
                if index is None:
                    raise LoadError("Select a device in Live first, or load at the end of the chain.")
                count = a.device_count()
                a.load_item(node.handle)
                # Live puts the new device after the selected one; move it in
                # front, or take the old one out, only when one was added.
                if a.device_count() == count + 1:
                    if placement == "before":
                        a.move_device(index + 1, index)
                    elif placement == "replace":
                        a.delete_device(index)
        except LoadError:
            raise
        except Exception as e:  # Live refuses with its own exceptions
            self.log("load failed: %r" % (e,))
            raise LoadError("Live couldn't load %s." % _stem(node.name)[0])
        return _stem(node.name)[0]
