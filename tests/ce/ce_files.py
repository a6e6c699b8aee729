"""coredll's file calls on the CE device's file system (a host folder): files
by device path, names matched without regard to case, share modes between
the device's processes, the archive attribute (set by any write, cleared by
SetFileAttributesW), write times, copies, moves, the folder watch."""

import fnmatch
import os
import select
import shutil
import stat
import struct

from ce_api import (COREDLL, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS, ERROR_FILE_NOT_FOUND,
                    ERROR_INVALID_HANDLE, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION, FAIL_FALSE, FAIL_INVALID,
                    INVALID_HANDLE_VALUE)
from ce_device import (FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY, IN_ATTRIB, IN_CLOSE_WRITE, IN_CREATE,
                       IN_DELETE, IN_DELETE_SELF, IN_MODIFY, IN_MOVE_SELF, IN_MOVED_FROM, IN_MOVED_TO, DevicePathError,
                       Inotify, file_signature)

GENERIC_READ = 0x80000000
GENERIC_WRITE = 0x40000000
FILE_SHARE_READ = 1
FILE_SHARE_WRITE = 2
CREATE_NEW = 1
CREATE_ALWAYS = 2
OPEN_EXISTING = 3
OPEN_ALWAYS = 4
TRUNCATE_EXISTING = 5
FILE_BEGIN, FILE_CURRENT, FILE_END = 0, 1, 2
INVALID_SET_FILE_POINTER = 0xFFFFFFFF
SETTABLE_ATTRIBUTES = 0x27  # read-only, hidden, system, archive
FILE_NOTIFY_CHANGE_FILE_NAME = 0x01
FILE_NOTIFY_CHANGE_DIR_NAME = 0x02
FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x04
FILE_NOTIFY_CHANGE_SIZE = 0x08
FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10
FIND_DATA_NAME_OFFSET = 40   # WIN32_FIND_DATAW on CE: attributes, 3 FILETIMEs, size high/low, dwOID, cFileName
MAX_PATH = 260
EPOCH_AS_FILETIME = 116444736000000000  # 1970-01-01 in 100-ns units since 1601-01-01


class OpenFile:
    def __init__(self, fd, device_path, host, read, write):
        self.fd = fd
        self.device_path = device_path
        self.host = host
        self.read = read
        self.write = write


class FindSearch:
    def __init__(self, remaining):
        self.remaining = remaining


class FolderWatch:
    """A change notification: signalled while inotify has events queued."""

    def __init__(self, inotify, folder):
        self.inotify = inotify
        self.folder = folder

    def signalled(self):
        return bool(select.select([self.inotify.fd], [], [], 0)[0])


# ---- paths -------------------------------------------------------------------------

def resolve(p, path_address):
    """The host path of the device path at path_address, or None with the last
    error set: a path that leaves the device (a link out of fs/) is refused."""
    text = p.wide_string(path_address)
    if not text:
        p.set_error(ERROR_PATH_NOT_FOUND)
        return None
    try:
        host = p.device.host_path(text)
    except DevicePathError:
        p.set_error(ERROR_PATH_NOT_FOUND)
        return None
    real = os.path.realpath(host)
    root = os.path.realpath(p.device.fs)
    if real != root and not real.startswith(root + os.sep):
        p.set_error(ERROR_ACCESS_DENIED)
        return None
    return host


def missing_error(host):
    """ERROR_FILE_NOT_FOUND when the folder is there, else ERROR_PATH_NOT_FOUND."""
    return ERROR_FILE_NOT_FOUND if host.parent.is_dir() else ERROR_PATH_NOT_FOUND


def attribute_key(p, host):
    return p.device.device_path(host).lower()


def is_read_only(host):
    return not os.stat(host).st_mode & stat.S_IWUSR  # as the device's file_attributes reads it


# ---- share modes, between the device's processes ---------------------------------------

def _conflicts(existing, read, write, share_read, share_write):
    _, _, other_read, other_write, other_share_read, other_share_write = existing
    return (read and not other_share_read or write and not other_share_write or
            other_read and not share_read or other_write and not share_write)


def open_conflict(p, host, read, write, share):
    with p.device.locked():
        opens = p.device.open_files().get(attribute_key(p, host), [])
    return any(_conflicts(entry, read, write, share & FILE_SHARE_READ, share & FILE_SHARE_WRITE) for entry in opens)


def is_open(p, host):
    with p.device.locked():
        return bool(p.device.open_files().get(attribute_key(p, host)))


def note_open(p, host, handle, read, write, share):
    with p.device.locked():
        opens = p.device.open_files()
        opens.setdefault(attribute_key(p, host), []).append(
            [os.getpid(), handle, bool(read), bool(write), bool(share & FILE_SHARE_READ),
             bool(share & FILE_SHARE_WRITE)])
        p.device.write_open_files(opens)


def note_close(p, host, handle):
    with p.device.locked():
        opens = p.device.open_files()
        key = attribute_key(p, host)
        opens[key] = [entry for entry in opens.get(key, []) if entry[:2] != [os.getpid(), handle]]
        if not opens[key]:
            del opens[key]
        p.device.write_open_files(opens)


def forget_process_opens(device):
    """At the process's end: the handles it left open are closed with it."""
    with device.locked():
        opens = device.open_files()
        for key in list(opens):
            opens[key] = [entry for entry in opens[key] if entry[0] != os.getpid()]
            if not opens[key]:
                del opens[key]
        device.write_open_files(opens)


# ---- attributes -------------------------------------------------------------------------

def current_attributes(p, host):
    return p.device.file_attributes(host)


def store_attributes(p, host, attributes):
    with p.device.locked():
        table = p.device.attributes_table()
        table[attribute_key(p, host)] = {"attributes": attributes & ~FILE_ATTRIBUTE_READONLY,
                                         "signature": file_signature(host)}
        p.device.write_attributes_table(table)


def move_attributes(p, source, target):
    """A rename keeps the file's attributes: they go with it to its new name."""
    with p.device.locked():
        table = p.device.attributes_table()
        entry = table.pop(attribute_key(p, source), None)
        table.pop(attribute_key(p, target), None)
        if entry is not None:
            table[attribute_key(p, target)] = entry
        p.device.write_attributes_table(table)


def forget_attributes(p, host):
    with p.device.locked():
        table = p.device.attributes_table()
        if table.pop(attribute_key(p, host), None) is not None:
            p.device.write_attributes_table(table)


def file_time(nanoseconds):
    return EPOCH_AS_FILETIME + nanoseconds // 100


# ---- files ------------------------------------------------------------------------------

@COREDLL.serves("CreateFileW", "siiiiii", FAIL_INVALID)
def CreateFileW(p, path, access, share, security, disposition, flags, template):
    host = resolve(p, path)
    if host is None:
        return INVALID_HANDLE_VALUE
    if host.is_dir() or host.exists() and not host.is_file():
        return p.fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE)
    if not host.parent.is_dir():
        return p.fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE)
    read = bool(access & GENERIC_READ)
    write = bool(access & GENERIC_WRITE)
    exists = host.is_file()
    if disposition == CREATE_NEW and exists:
        return p.fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE)
    if disposition in (OPEN_EXISTING, TRUNCATE_EXISTING) and not exists:
        return p.fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE)
    if disposition not in (CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING):
        return p.fail(87, INVALID_HANDLE_VALUE)
    if exists and (write or disposition in (CREATE_ALWAYS, TRUNCATE_EXISTING)) and is_read_only(host):
        return p.fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE)
    if exists and open_conflict(p, host, read, write, share):
        return p.fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE)
    mode = os.O_RDWR if read and write else os.O_WRONLY if write else os.O_RDONLY
    mode |= os.O_CLOEXEC
    if disposition in (CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS):
        mode |= os.O_CREAT
    if disposition == CREATE_NEW:
        mode |= os.O_EXCL
    if disposition in (CREATE_ALWAYS, TRUNCATE_EXISTING):
        mode |= os.O_TRUNC
        if not write:
            mode = (mode & ~os.O_RDONLY) | os.O_RDWR
    try:
        fd = os.open(host, mode, 0o644)
    except FileExistsError:
        return p.fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE)
    except PermissionError:
        return p.fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE)
    if not exists:
        forget_attributes(p, host)  # a new file: the archive bit set, nothing else
    handle = p.new_handle(OpenFile(fd, p.device.device_path(host), host, read, write))
    note_open(p, host, handle, read, write, share)
    # CREATE_ALWAYS and OPEN_ALWAYS say whether the file was there before.
    p.set_error(ERROR_ALREADY_EXISTS if exists and disposition in (CREATE_ALWAYS, OPEN_ALWAYS) else 0)
    return handle


@COREDLL.serves("ReadFile", "iiiii", FAIL_FALSE)
def ReadFile(p, handle, buffer, size, read_address, overlapped):
    opened = p.handle(handle, OpenFile)
    if opened is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if not opened.read:
        return p.fail(ERROR_ACCESS_DENIED)
    data = os.read(opened.fd, size)
    p.write_bytes(buffer, data)
    if read_address:
        p.write_u32(read_address, len(data))
    return 1


@COREDLL.serves("WriteFile", "iiiii", FAIL_FALSE)
def WriteFile(p, handle, buffer, size, written_address, overlapped):
    opened = p.handle(handle, OpenFile)
    if opened is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if not opened.write:
        return p.fail(ERROR_ACCESS_DENIED)
    data = p.read_bytes(buffer, size)
    written = 0
    while written < len(data):
        written += os.write(opened.fd, data[written:])
    if written_address:
        p.write_u32(written_address, written)
    return 1


@COREDLL.serves("SetFilePointer", "iiii", FAIL_INVALID)
def SetFilePointer(p, handle, low, high_address, method):
    opened = p.handle(handle, OpenFile)
    if opened is None:
        return p.fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER)
    if high_address:
        distance = (p.read_u32(high_address) << 32) | low
        if distance >= 1 << 63:
            distance -= 1 << 64
    else:
        distance = low - (1 << 32) if low >= 1 << 31 else low
    whence = {FILE_BEGIN: os.SEEK_SET, FILE_CURRENT: os.SEEK_CUR, FILE_END: os.SEEK_END}.get(method)
    if whence is None:
        return p.fail(87, INVALID_SET_FILE_POINTER)
    try:
        position = os.lseek(opened.fd, distance, whence)
    except OSError:
        return p.fail(131, INVALID_SET_FILE_POINTER)  # ERROR_NEGATIVE_SEEK
    if high_address:
        p.write_u32(high_address, position >> 32)
    p.set_error(0)
    return position & 0xFFFFFFFF


@COREDLL.serves("GetFileSize", "ii", FAIL_INVALID)
def GetFileSize(p, handle, high_address):
    opened = p.handle(handle, OpenFile)
    if opened is None:
        return p.fail(ERROR_INVALID_HANDLE, 0xFFFFFFFF)
    size = os.fstat(opened.fd).st_size
    if high_address:
        p.write_u32(high_address, size >> 32)
    if size & 0xFFFFFFFF == 0xFFFFFFFF:
        p.set_error(0)  # a real size whose low half looks like the failure
    return size & 0xFFFFFFFF


def close_file(p, handle, opened):
    os.close(opened.fd)
    note_close(p, opened.host, handle)


@COREDLL.serves("CopyFileW", "ssi", FAIL_FALSE)
def CopyFileW(p, source_address, target_address, fail_if_exists):
    source = resolve(p, source_address)
    target = resolve(p, target_address) if source is not None else None
    if source is None or target is None:
        return 0
    if not source.is_file():
        return p.fail(ERROR_ACCESS_DENIED if source.exists() else missing_error(source))
    if not target.parent.is_dir():
        return p.fail(ERROR_PATH_NOT_FOUND)
    if target.exists():
        if fail_if_exists:
            return p.fail(ERROR_FILE_EXISTS)
        if not target.is_file() or is_read_only(target):
            return p.fail(ERROR_ACCESS_DENIED)
        if open_conflict(p, target, False, True, 0):
            return p.fail(ERROR_SHARING_VIOLATION)
    if open_conflict(p, source, True, False, FILE_SHARE_READ):
        return p.fail(ERROR_SHARING_VIOLATION)
    # In place, as CopyFile writes; the copy keeps the source's write time.
    shutil.copyfile(source, target)
    status = os.stat(source)
    os.utime(target, ns=(status.st_atime_ns, status.st_mtime_ns))
    forget_attributes(p, target)  # written: the archive bit set
    return 1


@COREDLL.serves("DeleteFileW", "s", FAIL_FALSE)
def DeleteFileW(p, path):
    host = resolve(p, path)
    if host is None:
        return 0
    if not host.is_file():
        return p.fail(ERROR_ACCESS_DENIED if host.exists() else missing_error(host))
    if is_read_only(host):
        return p.fail(ERROR_ACCESS_DENIED)
    if is_open(p, host):
        return p.fail(ERROR_SHARING_VIOLATION)
    os.unlink(host)
    forget_attributes(p, host)
    return 1


@COREDLL.serves("MoveFileW", "ss", FAIL_FALSE)
def MoveFileW(p, source_address, target_address):
    source = resolve(p, source_address)
    target = resolve(p, target_address) if source is not None else None
    if source is None or target is None:
        return 0
    if not source.exists():
        return p.fail(missing_error(source))
    # MoveFile takes only a free name: an existing target is refused.
    if target.exists():
        return p.fail(ERROR_ALREADY_EXISTS)
    if not target.parent.is_dir():
        return p.fail(ERROR_PATH_NOT_FOUND)
    if source.is_file() and is_open(p, source):
        return p.fail(ERROR_SHARING_VIOLATION)
    os.rename(source, target)
    move_attributes(p, source, target)
    return 1


@COREDLL.serves("DeleteAndRenameFile", "ss", FAIL_FALSE)
def DeleteAndRenameFile(p, target_address, source_address):
    """The source takes the place of the existing target in one step."""
    target = resolve(p, target_address)
    source = resolve(p, source_address) if target is not None else None
    if source is None or target is None:
        return 0
    if not target.is_file() or not source.is_file():
        missing = target if not target.is_file() else source
        return p.fail(ERROR_ACCESS_DENIED if missing.exists() else missing_error(missing))
    if is_read_only(target):
        return p.fail(ERROR_ACCESS_DENIED)
    if is_open(p, target) or is_open(p, source):
        return p.fail(ERROR_SHARING_VIOLATION)
    os.replace(source, target)
    move_attributes(p, source, target)
    return 1


@COREDLL.serves("GetFileAttributesW", "s", FAIL_INVALID)
def GetFileAttributesW(p, path):
    host = resolve(p, path)
    if host is None:
        return INVALID_HANDLE_VALUE
    if host.is_dir():
        return FILE_ATTRIBUTE_DIRECTORY
    if not host.is_file():
        return p.fail(ERROR_ACCESS_DENIED if host.exists() else missing_error(host), INVALID_HANDLE_VALUE)
    return current_attributes(p, host)


@COREDLL.serves("SetFileAttributesW", "si", FAIL_FALSE)
def SetFileAttributesW(p, path, attributes):
    host = resolve(p, path)
    if host is None:
        return 0
    if not host.is_file():
        return p.fail(ERROR_ACCESS_DENIED if host.exists() else missing_error(host))
    wanted = attributes & SETTABLE_ATTRIBUTES
    mode = os.stat(host).st_mode
    mode = mode & ~0o222 if wanted & FILE_ATTRIBUTE_READONLY else mode | stat.S_IWUSR
    # Also a change the folder watch sees (FILE_NOTIFY_CHANGE_ATTRIBUTES), as on the device.
    os.chmod(host, stat.S_IMODE(mode))
    store_attributes(p, host, wanted)
    return 1


@COREDLL.serves("FindFirstFileW", "si", FAIL_INVALID)
def FindFirstFileW(p, pattern_address, data):
    host = resolve(p, pattern_address)
    if host is None:
        return INVALID_HANDLE_VALUE
    folder = host.parent
    pattern = p.wide_string(pattern_address).replace("/", "\\").rsplit("\\", 1)[-1].casefold()
    if not folder.is_dir():
        return p.fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE)
    found = sorted(entry for entry in os.listdir(folder) if fnmatch.fnmatchcase(entry.casefold(), pattern))
    if not found:
        return p.fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE)
    write_find_data(p, data, folder / found[0])
    return p.new_handle(FindSearch([folder / name for name in found[1:]]))


def write_find_data(p, address, host):
    status = os.stat(host)
    attributes = FILE_ATTRIBUTE_DIRECTORY if host.is_dir() else current_attributes(p, host)
    written = file_time(status.st_mtime_ns)
    record = struct.pack("<IQQQIII", attributes, written, file_time(status.st_atime_ns), written,
                         status.st_size >> 32, status.st_size & 0xFFFFFFFF, 0)
    name = host.name[:MAX_PATH - 1].encode("utf-16-le") + b"\0\0"
    p.write_bytes(address, record + name.ljust(2 * MAX_PATH, b"\0"))


@COREDLL.serves("FindClose", "i", FAIL_FALSE)
def FindClose(p, handle):
    return p.close_handle(handle, FindSearch)


# ---- the folder watch -------------------------------------------------------------------

def watch_mask(notify_filter):
    mask = IN_DELETE_SELF | IN_MOVE_SELF  # the folder itself going away always wakes the watcher
    if notify_filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME):
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    if notify_filter & FILE_NOTIFY_CHANGE_ATTRIBUTES:
        mask |= IN_ATTRIB
    if notify_filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE):
        mask |= IN_MODIFY | IN_CLOSE_WRITE
    if notify_filter & FILE_NOTIFY_CHANGE_LAST_WRITE:
        mask |= IN_ATTRIB  # a write time set by hand
    return mask


@COREDLL.serves("FindFirstChangeNotificationW", "sii", FAIL_INVALID)
def FindFirstChangeNotificationW(p, path, watch_subtree, notify_filter):
    host = resolve(p, path)
    if host is None:
        return INVALID_HANDLE_VALUE
    if watch_subtree:
        p.stop("FindFirstChangeNotificationW with subfolders is not served")
    if not host.is_dir():
        return p.fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE)
    inotify = Inotify()
    if not inotify.watch(host, watch_mask(notify_filter)):
        inotify.close()
        return p.fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE)
    return p.new_handle(FolderWatch(inotify, host))


@COREDLL.serves("FindCloseChangeNotification", "i", FAIL_FALSE)
def FindCloseChangeNotification(p, handle):
    watch = p.handle(handle, FolderWatch)
    if watch is None:
        return p.fail(ERROR_INVALID_HANDLE)
    watch.inotify.close()
    del p.handles[handle]
    return 1
