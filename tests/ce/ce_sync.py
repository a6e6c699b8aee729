"""coredll's named objects and waits, shared by every loader process of the
device through files under its state folder:

- a named event exists while some process holds a handle to it: each handle
  holds the event's holders file shared (flock), so the creator learns
  "already exists" when it cannot take it exclusively; the event is set while
  its NAME.set file exists;
- a named mutex is its lock file, held exclusively by the owner, so that a
  process that dies lets go of it;
- a wait blocks in select() on the folder watches' inotify descriptors and on
  one watch of the events folder, which only a set event writes to (a new
  NAME.set renamed into place), never a waiter: no wait polls, and no waiter
  wakes another by waiting."""

import fcntl
import os
import select
import time

from ce_api import (COREDLL, ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
                    ERROR_NOT_OWNER, FAIL_FALSE, FAIL_NULL)
from ce_device import IN_MOVED_TO, Inotify
from ce_files import FindSearch, FolderWatch, OpenFile, close_file

INFINITE = 0xFFFFFFFF
WAIT_OBJECT_0 = 0
WAIT_TIMEOUT = 0x102
WAIT_FAILED = 0xFFFFFFFF
EVENT_PULSE, EVENT_RESET, EVENT_SET = 1, 2, 3


class Event:
    """A handle to an event: named (shared through the device) or the process's own."""

    def __init__(self, name, manual_reset, holders_fd=None, set_path=None):
        self.name = name
        self.manual_reset = manual_reset
        self.holders_fd = holders_fd
        self.set_path = set_path
        self.local_set = False

    def signalled(self):
        return self.set_path.exists() if self.set_path else self.local_set

    def set(self, device):
        if self.set_path is None:
            self.local_set = True
            return
        with device.locked():
            temporary = self.set_path.with_name(self.set_path.name + ".new")
            temporary.write_bytes(b"")
            os.replace(temporary, self.set_path)  # the one write a waiter's watch sees

    def reset(self, device):
        if self.set_path is None:
            self.local_set = False
            return
        with device.locked():
            try:
                self.set_path.unlink()
            except FileNotFoundError:
                pass

    def close(self):
        if self.holders_fd is not None:
            os.close(self.holders_fd)
            self.holders_fd = None


class Mutex:
    """A handle to a mutex. The process's ownership of a named mutex is one
    lock file descriptor shared by its handles, with a recursion count."""

    def __init__(self, state):
        self.state = state


class MutexState:
    def __init__(self, path):
        self.path = path
        self.fd = None
        self.count = 0

    def acquire(self, wait):
        if self.count == 0:
            if self.path is not None:
                self.fd = os.open(self.path, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o600)
                try:
                    fcntl.flock(self.fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
                except BlockingIOError:
                    os.close(self.fd)
                    self.fd = None
                    return False
        self.count += 1
        return True

    def release(self):
        if self.count == 0:
            return False
        self.count -= 1
        if self.count == 0 and self.fd is not None:
            os.close(self.fd)  # lets go of the lock
            self.fd = None
        return True


def _mutex_states(p):
    if not hasattr(p, "mutex_states"):
        p.mutex_states = {}
    return p.mutex_states


@COREDLL.serves("CreateMutexW", "iis", FAIL_NULL)
def CreateMutexW(p, security, initial_owner, name_address):
    name = p.wide_string(name_address)
    if name is None:
        state = MutexState(None)
    else:
        state = _mutex_states(p).setdefault(name, MutexState(p.device.mutex_path(name)))
    if initial_owner:
        state.acquire(wait=True)
    p.set_error(0)
    return p.new_handle(Mutex(state))


@COREDLL.serves("ReleaseMutex", "i", FAIL_FALSE)
def ReleaseMutex(p, handle):
    mutex = p.handle(handle, Mutex)
    if mutex is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if not mutex.state.release():
        return p.fail(ERROR_NOT_OWNER)
    return 1


@COREDLL.serves("CreateEventW", "iiis", FAIL_NULL)
def CreateEventW(p, security, manual_reset, initial_state, name_address):
    name = p.wide_string(name_address)
    if name is None:
        event = Event(None, bool(manual_reset))
        event.local_set = bool(initial_state)
        p.set_error(0)
        return p.new_handle(event)
    set_path = p.device.event_set_path(name)
    with p.device.locked():
        fd = os.open(p.device.event_holders_path(name), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        existed = _held_by_others(fd)
        if existed:
            manual_reset = os.pread(fd, 16, 0) == b"manual"
        else:
            # A new event: whatever an event of that name left behind is gone with it.
            os.ftruncate(fd, 0)
            os.pwrite(fd, b"manual" if manual_reset else b"auto", 0)
            if initial_state:
                set_path.write_bytes(b"")
            elif set_path.exists():
                set_path.unlink()
        fcntl.flock(fd, fcntl.LOCK_SH)
    p.set_error(ERROR_ALREADY_EXISTS if existed else 0)
    return p.new_handle(Event(name, bool(manual_reset), fd, set_path))


def _held_by_others(fd):
    """Whether another handle holds the event (the caller holds the device lock)."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True


@COREDLL.serves("OpenEventW", "iis", FAIL_NULL)
def OpenEventW(p, access, inherit, name_address):
    """Opens a named event only while some process holds a handle to it."""
    name = p.wide_string(name_address)
    if name is None:
        return p.fail(ERROR_INVALID_PARAMETER)
    holders = p.device.event_holders_path(name)
    with p.device.locked():
        if not holders.exists():
            return p.fail(ERROR_FILE_NOT_FOUND)
        fd = os.open(holders, os.O_RDWR | os.O_CLOEXEC)
        if not _held_by_others(fd):
            os.close(fd)
            return p.fail(ERROR_FILE_NOT_FOUND)
        manual_reset = os.pread(fd, 16, 0) == b"manual"
        fcntl.flock(fd, fcntl.LOCK_SH)
    p.set_error(0)
    return p.new_handle(Event(name, manual_reset, fd, p.device.event_set_path(name)))


@COREDLL.serves("EventModify", "ii", FAIL_FALSE)
def EventModify(p, handle, operation):
    event = p.handle(handle, Event)
    if event is None:
        return p.fail(ERROR_INVALID_HANDLE)
    if operation == EVENT_SET:
        event.set(p.device)
    elif operation == EVENT_RESET:
        event.reset(p.device)
    else:
        p.stop("EventModify %d (PulseEvent) is not served" % operation)
    return 1


def _event_watch(p):
    """The process's one watch of the events folder, made on its first wait."""
    if getattr(p, "event_watch", None) is None:
        p.event_watch = Inotify()
        p.event_watch.watch(p.device.events, IN_MOVED_TO)
    return p.event_watch


def wait_for(p, things, timeout):
    """Waits until one of the events and folder watches is signalled: its
    index, or WAIT_TIMEOUT. An auto-reset event is reset by the wait it ends."""
    watch = _event_watch(p)
    deadline = None if timeout == INFINITE else time.monotonic() + timeout / 1000
    while True:
        watch.drain()  # before the look: a set after it wakes the select below
        for index, thing in enumerate(things):
            if thing.signalled():
                if isinstance(thing, Event) and not thing.manual_reset:
                    thing.reset(p.device)
                return WAIT_OBJECT_0 + index
        remaining = None if deadline is None else max(0.0, deadline - time.monotonic())
        if remaining == 0.0:
            return WAIT_TIMEOUT
        descriptors = [watch.fd] + [thing.inotify.fd for thing in things if isinstance(thing, FolderWatch)]
        if not select.select(descriptors, [], [], remaining)[0] and deadline is not None:
            return WAIT_TIMEOUT


def _waitables(p, handles):
    things = []
    for handle in handles:
        thing = p.handles.get(handle)
        if not isinstance(thing, (Event, FolderWatch)):
            return None
        things.append(thing)
    return things


@COREDLL.serves("WaitForSingleObject", "ii")
def WaitForSingleObject(p, handle, timeout):
    mutex = p.handle(handle, Mutex)
    if mutex is not None:
        if timeout not in (0, INFINITE):
            p.stop("WaitForSingleObject on a mutex with a time-out of %d ms is not served" % timeout)
        return WAIT_OBJECT_0 if mutex.state.acquire(wait=timeout == INFINITE) else WAIT_TIMEOUT
    things = _waitables(p, [handle])
    if things is None:
        return p.fail(ERROR_INVALID_HANDLE, WAIT_FAILED)
    return wait_for(p, things, timeout)


@COREDLL.serves("WaitForMultipleObjects", "iiii")
def WaitForMultipleObjects(p, count, handles_address, wait_all, timeout):
    if wait_all:
        p.stop("WaitForMultipleObjects for all handles is not served (CE has no such wait)")
    handles = [p.read_u32(handles_address + 4 * index) for index in range(count)]
    things = _waitables(p, handles)
    if things is None:
        return p.fail(ERROR_INVALID_HANDLE, WAIT_FAILED)
    # The program sleeps here: the phase that led to the wait ends.
    p.end_phase("wait")
    return wait_for(p, things, timeout)


@COREDLL.serves("Sleep", "i")
def Sleep(p, milliseconds):
    time.sleep(milliseconds / 1000)


@COREDLL.serves("CloseHandle", "i", FAIL_FALSE)
def CloseHandle(p, handle):
    thing = p.handles.pop(handle, None)
    if thing is None or isinstance(thing, (FindSearch, FolderWatch)):
        if thing is not None:
            p.handles[handle] = thing  # those close through their own calls
        return p.fail(ERROR_INVALID_HANDLE)
    if isinstance(thing, OpenFile):
        close_file(p, handle, thing)
    elif isinstance(thing, Event):
        thing.close()
    return 1
