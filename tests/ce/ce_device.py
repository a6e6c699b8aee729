"""The Windows CE device that the CE loader serves: one host folder shared by
every loader process that runs on it and by the tests that drive it.

    fs/                the device's file system; \\My Storage\\x is fs/My Storage/x
    state/lock         taken (flock) around every read and write of the files below
    state/*.json       registry (HKEY_CURRENT_USER), file attributes, run-at-time
                       requests, the device's settings
    state/events/      one holders file per named event (each handle holds it shared)
                       and NAME.set while the event is set
    state/mutexes/     one lock file per named mutex (the owner holds it exclusively)
    state/records/     what the services were asked, one line per request

Nothing is cached per process: every call reads and writes the state under
the lock, so that a process that ends last never writes back what it read at
its start over the changes of the others.
"""

import contextlib
import ctypes
import ctypes.util
import fcntl
import json
import os
import struct
import urllib.parse
from pathlib import Path

# The records' names and lines are those of the Win32 build's stand-in libraries.
RUN_AT_RECORD = "coredll_requests.txt"       # "RUN PATH TIME dow=N", "REMOVE PATH", "POWER MESSAGE DATA"
CONNECTION_RECORD = "cellcore_requests.txt"  # Connection Manager: "ESTABLISH ...", "RELEASE ..."
LOOKUP_RECORD = "lookups.txt"               # run-time look-ups: "LIBRARY NAME" or "LIBRARY #ORDINAL"
MESSAGE_BOX_RECORD = "message_boxes.txt"     # "caption=C text=T type=N", one per box

FILE_ATTRIBUTE_READONLY = 0x01
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_ARCHIVE = 0x20
FILE_ATTRIBUTE_NORMAL = 0x80
INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF

DEFAULT_SETTINGS = {
    "zone": "UTC0",             # POSIX TZ text or IANA name; the device's local time
    "code_page": 1252,          # the ANSI code page (CP_ACP)
    "connection_status": 16,    # what a Connection Manager request reports (CONNMGR_STATUS_CONNECTED)
    "libraries": ["coredll.dll", "cellcore.dll", "wininet.dll"],  # what LoadLibraryW finds
    "routes": {},               # "HOST:PORT" -> "ADDRESS:PORT" for WinInet
    "windows": [],              # top-level windows, [class, title] each
    "boot_time": None,          # host time.time() of the device's boot; None: the host's boot
}


class DevicePathError(Exception):
    """A device path that names nothing the device can reach (".." or an empty part)."""


class CeDevice:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.fs = self.folder / "fs"
        self.state = self.folder / "state"
        self.events = self.state / "events"
        self.mutexes = self.state / "mutexes"
        self.records = self.state / "records"

    def create(self, **settings):
        """Makes an empty device (or keeps the one there) with the settings given."""
        for folder in (self.fs, self.events, self.mutexes, self.records):
            folder.mkdir(parents=True, exist_ok=True)
        with self.locked():
            current = self._read("settings.json", dict(DEFAULT_SETTINGS))
            current.update(settings)
            self._write("settings.json", current)
        return self

    # ---- the lock and the state files ----------------------------------------

    @contextlib.contextmanager
    def locked(self):
        """Holds the device lock: every state read and write happens inside one."""
        fd = os.open(self.state / "lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            yield
        finally:
            os.close(fd)  # lets go of the lock

    def _read(self, name, default):
        try:
            return json.loads((self.state / name).read_text(encoding="utf-8"))
        except FileNotFoundError:
            return default

    def _write(self, name, data):
        # A whole new file renamed over the old one: a reader never sees half of it.
        temporary = self.state / (name + ".new")
        temporary.write_text(json.dumps(data, indent=1, sort_keys=True), encoding="utf-8")
        os.replace(temporary, self.state / name)

    def settings(self):
        with self.locked():
            return dict(DEFAULT_SETTINGS, **self._read("settings.json", {}))

    def change_settings(self, **changes):
        with self.locked():
            current = self._read("settings.json", dict(DEFAULT_SETTINGS))
            current.update(changes)
            self._write("settings.json", current)

    # ---- device paths ------------------------------------------------------------

    def host_path(self, device_path):
        """The host path of a device path. "\\A\\b.txt" and a bare "b.txt" (which
        lies in the root, as CE has no current folder) are both matched part by
        part without regard to case; a part that matches nothing keeps its own
        spelling, which is the name a new file or folder gets."""
        parts = [part for part in device_path.replace("/", "\\").split("\\")]
        if parts and parts[0] == "":
            parts = parts[1:]
        if parts and parts[-1] == "":
            parts = parts[:-1]  # "\Folder\" names the folder
        path = self.fs
        for part in parts:
            if part in ("", ".", ".."):
                raise DevicePathError(device_path)
            path = path / matching_name(path, part)
        return path

    def device_path(self, host_path):
        """The device path of a host path under fs/."""
        relative = Path(host_path).relative_to(self.fs)
        return "\\" + "\\".join(relative.parts)

    # ---- the registry (HKEY_CURRENT_USER) ----------------------------------------
    # {lower-case key path: {"name": key path, "values": {lower-case name: [name, type, hex data]}}};
    # "" is the hive's root. Names compare without regard to case, as on the device.

    def registry(self):
        return self._read("registry.json", {"": {"name": "", "values": {}}})

    def write_registry(self, registry):
        self._write("registry.json", registry)

    def reg_set(self, key, name, value_type, data):
        """Sets one value, creating the key and its parents (a test's set-up)."""
        with self.locked():
            registry = self.registry()
            create_key(registry, key)
            registry[key.lower()]["values"][name.lower()] = [name, value_type, data.hex()]
            self.write_registry(registry)

    def reg_values(self, key):
        """{name: (type, bytes)} of key, or None when the key does not exist."""
        with self.locked():
            entry = self.registry().get(key.lower())
        if entry is None:
            return None
        return {name: (value_type, bytes.fromhex(data)) for name, value_type, data in entry["values"].values()}

    # ---- file attributes -----------------------------------------------------------
    # {lower-case device path: {"attributes": N, "signature": [inode, size, mtime ns]}}:
    # the attributes last set, and the file as it was then. A file whose contents
    # changed since (any program's write) shows the archive bit again.

    def attributes_table(self):
        return self._read("attributes.json", {})

    def write_attributes_table(self, table):
        self._write("attributes.json", table)

    def file_attributes(self, host):
        """A file's attributes: those last set, with the archive bit again once
        the file changed since; the read-only bit follows the host file's
        permission. FILE_ATTRIBUTE_NORMAL when none is set."""
        with self.locked():
            entry = self.attributes_table().get(self.device_path(host).lower())
        attributes = entry["attributes"] if entry else 0
        if entry is None or entry["signature"] != file_signature(host):
            attributes |= FILE_ATTRIBUTE_ARCHIVE
        attributes &= ~FILE_ATTRIBUTE_READONLY
        if not os.stat(host).st_mode & 0o200:
            attributes |= FILE_ATTRIBUTE_READONLY
        return attributes or FILE_ATTRIBUTE_NORMAL

    # ---- open files ----------------------------------------------------------------
    # {lower-case device path: [[pid, handle, read, write, share read, share write]]}:
    # the open handles of the device's processes, for their share modes. A
    # process that ended without closing its handles has them closed with it.

    def open_files(self):
        table = self._read("opens.json", {})
        for key in list(table):
            table[key] = [entry for entry in table[key] if process_lives(entry[0])]
            if not table[key]:
                del table[key]
        return table

    def write_open_files(self, table):
        self._write("opens.json", table)

    # ---- records -------------------------------------------------------------------

    def record(self, name, line):
        with self.locked():
            with open(self.records / name, "a", encoding="utf-8") as record:
                record.write(line + "\n")

    def recorded(self, name):
        try:
            return (self.records / name).read_text(encoding="utf-8").splitlines()
        except FileNotFoundError:
            return []

    # ---- run-at-time requests ------------------------------------------------------
    # {lower-case program path: [program path, "YYYY-MM-DD HH:MM:SS"]}: at most one per program.

    def run_at_requests(self):
        return self._read("run_at.json", {})

    def write_run_at_requests(self, requests):
        self._write("run_at.json", requests)

    def pending_run_at(self):
        with self.locked():
            return sorted(self.run_at_requests().values())

    # ---- named objects ---------------------------------------------------------------

    def event_holders_path(self, name):
        return self.events / (object_file_name(name) + ".holders")

    def event_set_path(self, name):
        return self.events / (object_file_name(name) + ".set")

    def mutex_path(self, name):
        return self.mutexes / (object_file_name(name) + ".lock")


def object_file_name(name):
    """A file name for an object name; object names are case-sensitive."""
    return urllib.parse.quote(name, safe="")


def matching_name(folder, part):
    """The entry of folder whose name is part without regard to case, else part."""
    if (folder / part).exists() or (folder / part).is_symlink():
        return part
    try:
        wanted = part.casefold()
        for entry in os.listdir(folder):
            if entry.casefold() == wanted:
                return entry
    except (FileNotFoundError, NotADirectoryError):
        pass
    return part


def create_key(registry, key):
    """Creates key and its parents in a registry table; True when key was new."""
    path = ""
    created = False
    for part in [part for part in key.split("\\") if part]:
        path = path + "\\" + part if path else part
        if path.lower() not in registry:
            registry[path.lower()] = {"name": path, "values": {}}
            created = True
    return created


def process_lives(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # there, and another user's
    return True


def file_signature(host_path):
    """What a write changes: the file's identity, size and write time."""
    status = os.stat(host_path)
    return [status.st_ino, status.st_size, status.st_mtime_ns]


# ---- inotify, for waits that block instead of polling -------------------------------

IN_MODIFY = 0x002
IN_ATTRIB = 0x004
IN_CLOSE_WRITE = 0x008
IN_MOVED_FROM = 0x040
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
IN_DELETE_SELF = 0x400
IN_MOVE_SELF = 0x800
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class Inotify:
    """One inotify descriptor; readable while events are queued."""

    def __init__(self):
        self.fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")

    def watch(self, path, mask):
        """Adds a watch; False (errno set) when path cannot be watched."""
        descriptor = _libc.inotify_add_watch(self.fd, os.fsencode(str(path)), mask)
        return descriptor >= 0

    def drain(self):
        """Reads the queued events; returns how many there were."""
        count = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return count
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                offset += 16 + length
                count += 1

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
