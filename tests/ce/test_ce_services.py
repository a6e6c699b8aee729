#!/usr/bin/env python3
"""The CE loader's device calls, one behaviour at a time: each test loads the
CE build into a loader process (without running it) on a fresh CE device and
makes the calls the way the program's code does, through r0-r3 and the stack,
so that the arguments' marshalling and the fault switch take part. Two
processes on one device stand for two programs of the phone.

SKYBRIDGE_CE_BUILD names the build folder (default build-ce)."""

import os
import pathlib
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import ce_loader  # noqa: E402
from ce_device import FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, CeDevice  # noqa: E402
from unicorn.arm_const import UC_ARM_REG_SP  # noqa: E402

BUILD = pathlib.Path(os.environ.get("SKYBRIDGE_CE_BUILD", HERE.parents[1] / "build-ce"))
EXE = BUILD / "bin" / "skybridge.exe"
PROGRAM = "\\skybridge\\skybridge.exe"
INVALID = 0xFFFFFFFF
GENERIC_READ, GENERIC_WRITE = 0x80000000, 0x40000000
CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING = 1, 2, 3
HKEY_CURRENT_USER = 0x80000001
WAIT_TIMEOUT = 0x102
INFINITE = 0xFFFFFFFF


class Caller:
    """One loader process of the program, whose calls the test makes."""

    def __init__(self, device, faults=""):
        self.process = ce_loader.Process(device, PROGRAM, [], faults=faults)
        self.sp = self.process.stack.top - 0x400

    def __call__(self, name, *arguments):
        """Calls name with the arguments (ints, or str for a wide string),
        as the program's code does; returns r0."""
        process = self.process
        values = [self.wide(value) if isinstance(value, str) else value for value in arguments]
        for register, value in zip(ce_loader.ARGUMENT_REGISTERS, values):
            process.uc.reg_write(register, value)
        for index, value in enumerate(values[4:]):
            process.write_u32(self.sp + 4 * index, value)
        process.uc.reg_write(UC_ARM_REG_SP, self.sp)
        process.call(process.functions[name])
        return process.uc.reg_read(ce_loader.ARGUMENT_REGISTERS[0])

    def wide(self, text):
        address = self.process.heap.allocate(2 * len(text) + 2)
        self.process.write_wide(address, text)
        return address

    def buffer(self, size):
        address = self.process.heap.allocate(size)
        self.process.write_bytes(address, bytes(size))
        return address

    def u32(self, address):
        return self.process.read_u32(address)

    @property
    def error(self):
        return self.process.last_error

    def open(self, path, access=GENERIC_READ, share=3, disposition=OPEN_EXISTING):
        return self("CreateFileW", path, access, share, 0, disposition, 0x80, 0)

    def write(self, handle, data):
        buffer = self.buffer(len(data))
        self.process.write_bytes(buffer, data)
        written = self.buffer(4)
        return self("WriteFile", handle, buffer, len(data), written, 0)


class DeviceTest(unittest.TestCase):
    def setUp(self):
        if not EXE.exists():
            self.fail("missing %s: run scripts/build-ce.sh" % EXE)
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="ce-services-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.device = CeDevice(self.folder).create(zone="<+03>-3")
        program = self.device.host_path(PROGRAM)
        program.parent.mkdir(parents=True)
        shutil.copy2(EXE, program)
        self.call = Caller(self.device)
        self.cache = self.device.fs / "Spb" / "Cache"
        self.cache.mkdir(parents=True)
        (self.cache / "City7.xml").write_bytes(b"old")

    def attributes(self, path):
        return self.call("GetFileAttributesW", path)


class PathsAndFiles(DeviceTest):
    def test_device_paths_reach_host_files_without_regard_to_case(self):
        for path, found in (("\\spb\\CACHE\\city7.XML", True), ("\\Spb\\Cache\\City7.xml", True),
                            ("Spb\\Cache\\City7.xml", True),  # no current folder: a relative path starts at the root
                            ("\\Spb\\..\\Spb\\Cache\\City7.xml", False), ("\\Spb\\Cache\\city8.xml", False)):
            with self.subTest(path=path):
                handle = self.call.open(path)
                self.assertEqual(handle != INVALID, found)
                if found:
                    self.call("CloseHandle", handle)

    def test_a_link_out_of_the_device_is_refused(self):
        outside = self.folder / "outside.txt"
        outside.write_bytes(b"secret")
        (self.cache / "link.xml").symlink_to(outside)
        self.assertEqual(self.call.open("\\Spb\\Cache\\link.xml"), INVALID)
        self.assertEqual(self.call.error, 5)

    def test_create_dispositions_report_what_the_device_reports(self):
        for path, disposition, handle_expected, error in (
                ("\\Spb\\Cache\\city7.xml", CREATE_NEW, False, 80),      # ERROR_FILE_EXISTS
                ("\\Spb\\Cache\\new.xml", OPEN_EXISTING, False, 2),      # ERROR_FILE_NOT_FOUND
                ("\\Spb\\Nowhere\\new.xml", CREATE_NEW, False, 3),       # ERROR_PATH_NOT_FOUND
                ("\\Spb\\Cache\\city7.xml", CREATE_ALWAYS, True, 183),   # there before: ERROR_ALREADY_EXISTS
                ("\\Spb\\Cache\\new.xml", CREATE_ALWAYS, True, 0),
                ("\\Spb\\Cache", OPEN_EXISTING, False, 5)):              # a folder is no file
            with self.subTest(path=path, disposition=disposition):
                handle = self.call.open(path, GENERIC_WRITE, 0, disposition)
                self.assertEqual(handle != INVALID, handle_expected)
                self.assertEqual(self.call.error, error)
                if handle != INVALID:
                    self.call("CloseHandle", handle)

    def test_share_modes_hold_between_the_devices_processes(self):
        other = Caller(self.device)
        log = self.call.open("\\Spb\\Cache\\city7.xml", GENERIC_WRITE, 1)  # writer, sharing reads only
        self.assertEqual(other.open("\\Spb\\Cache\\city7.xml", GENERIC_WRITE, 3), INVALID)
        self.assertEqual(other.error, 32)  # ERROR_SHARING_VIOLATION
        reader = other.open("\\Spb\\Cache\\city7.xml", GENERIC_READ, 3)
        self.assertNotEqual(reader, INVALID, "a reader that shares writing may join")
        self.assertEqual(other("DeleteFileW", "\\Spb\\Cache\\city7.xml"), 0, "an open file stays")
        self.call("CloseHandle", log)
        other("CloseHandle", reader)
        self.assertEqual(other("DeleteFileW", "\\Spb\\Cache\\city7.xml"), 1)

    def test_a_read_only_file_takes_no_write(self):
        os.chmod(self.cache / "City7.xml", 0o444)
        self.assertEqual(self.call.open("\\Spb\\Cache\\city7.xml", GENERIC_WRITE), INVALID)
        self.assertEqual(self.call.error, 5)
        self.assertEqual(self.attributes("\\Spb\\Cache\\city7.xml") & FILE_ATTRIBUTE_READONLY,
                         FILE_ATTRIBUTE_READONLY)
        self.assertEqual(self.call("DeleteFileW", "\\Spb\\Cache\\city7.xml"), 0)


class Attributes(DeviceTest):
    def test_any_write_sets_the_archive_bit_that_SetFileAttributesW_cleared(self):
        path = "\\Spb\\Cache\\city7.xml"
        self.assertEqual(self.attributes(path), FILE_ATTRIBUTE_ARCHIVE, "a file nobody cleared")
        self.assertEqual(self.call("SetFileAttributesW", path, FILE_ATTRIBUTE_NORMAL), 1)
        self.assertEqual(self.attributes(path), FILE_ATTRIBUTE_NORMAL)
        handle = self.call.open(path)
        self.call("CloseHandle", handle)
        self.assertEqual(self.attributes(path), FILE_ATTRIBUTE_NORMAL, "a read changes nothing")
        self.assertEqual(self.call("MoveFileW", path, "\\Spb\\Cache\\moved.xml"), 1)
        self.assertEqual(self.attributes("\\Spb\\Cache\\moved.xml"), FILE_ATTRIBUTE_NORMAL, "nor does a rename")
        (self.cache / "moved.xml").write_bytes(b"new")  # another program's write
        self.assertEqual(self.attributes("\\Spb\\Cache\\moved.xml"), FILE_ATTRIBUTE_ARCHIVE)
        self.call("SetFileAttributesW", "\\Spb\\Cache\\moved.xml", FILE_ATTRIBUTE_NORMAL)
        handle = self.call.open("\\Spb\\Cache\\moved.xml", GENERIC_WRITE)
        self.call.write(handle, b"mine")
        self.call("CloseHandle", handle)
        self.assertEqual(self.attributes("\\Spb\\Cache\\moved.xml"), FILE_ATTRIBUTE_ARCHIVE, "the program's own write")

    def test_missing_files_have_no_attributes(self):
        self.assertEqual(self.attributes("\\Spb\\Cache\\none.xml"), INVALID)
        self.assertEqual(self.call.error, 2)
        self.assertEqual(self.attributes("\\Spb\\Cache"), 0x10)  # FILE_ATTRIBUTE_DIRECTORY


class CopiesAndMoves(DeviceTest):
    def setUp(self):
        super().setUp()
        self.source = self.cache / "city7.xml.tmp"
        self.source.write_bytes(b"fresh")
        os.utime(self.source, ns=(1_000_000_000_000_000_000, 1_268_000_000_000_000_000))

    def test_CopyFileW_keeps_the_source_write_time_and_sets_the_archive_bit(self):
        self.call("SetFileAttributesW", "\\Spb\\Cache\\city7.xml", FILE_ATTRIBUTE_NORMAL)
        self.assertEqual(self.call("CopyFileW", "\\Spb\\Cache\\city7.xml.tmp", "\\Spb\\Cache\\city7.xml", 0), 1)
        target = self.cache / "City7.xml"
        self.assertEqual(target.read_bytes(), b"fresh")
        self.assertEqual(target.stat().st_mtime_ns, 1_268_000_000_000_000_000)
        self.assertEqual(self.attributes("\\Spb\\Cache\\city7.xml"), FILE_ATTRIBUTE_ARCHIVE)
        # FindFirstFileW reads the write time back as the FILETIME of that moment.
        data = self.call.buffer(560)
        self.call("FindClose", self.call("FindFirstFileW", "\\Spb\\Cache\\city7.xml", data))
        written = struct.unpack_from("<Q", self.call.process.read_bytes(data + 20, 8))[0]
        self.assertEqual(written, 116444736000000000 + 1_268_000_000_000_000_000 // 100)
        self.assertEqual(self.call("CopyFileW", "\\Spb\\Cache\\city7.xml.tmp", "\\Spb\\Cache\\city7.xml", 1), 0)
        self.assertEqual(self.call.error, 80, "fail if it exists")

    def test_MoveFileW_takes_only_a_free_name(self):
        self.assertEqual(self.call("MoveFileW", "\\Spb\\Cache\\city7.xml.tmp", "\\Spb\\Cache\\city7.xml"), 0)
        self.assertEqual(self.call.error, 183)
        self.assertEqual((self.cache / "City7.xml").read_bytes(), b"old")
        self.assertEqual(self.call("MoveFileW", "\\Spb\\Cache\\none", "\\Spb\\Cache\\other"), 0)
        self.assertEqual(self.call.error, 2)

    def test_DeleteAndRenameFile_replaces_an_existing_file_only(self):
        self.assertEqual(self.call("DeleteAndRenameFile", "\\Spb\\Cache\\none.xml", "\\Spb\\Cache\\city7.xml.tmp"), 0)
        self.assertEqual(self.call.error, 2)
        self.assertEqual(self.call("DeleteAndRenameFile", "\\Spb\\Cache\\city7.xml", "\\Spb\\Cache\\city7.xml.tmp"), 1)
        self.assertEqual(sorted(os.listdir(self.cache)), ["City7.xml"])
        self.assertEqual((self.cache / "City7.xml").read_bytes(), b"fresh")


class Registry(DeviceTest):
    def open_key(self, path, create=False):
        result = self.call.buffer(4)
        if create:
            code = self.call("RegCreateKeyExW", HKEY_CURRENT_USER, path, 0, 0, 0, 0, 0, result, 0)
        else:
            code = self.call("RegOpenKeyExW", HKEY_CURRENT_USER, path, 0, 0, result)
        return code, self.call.u32(result)

    def test_names_compare_without_regard_to_case_and_a_short_buffer_learns_the_size(self):
        self.device.reg_set("Software\\Z_U\\S2U2", "UserWeather", 1, "C|5|-5°C\0".encode("utf-16-le"))
        self.assertEqual(self.open_key("software\\z_u\\NOPE")[0], 2)
        code, key = self.open_key("SOFTWARE\\z_u\\s2u2")
        self.assertEqual(code, 0)
        data, size, kind = self.call.buffer(64), self.call.buffer(4), self.call.buffer(4)
        self.call.process.write_u32(size, 4)
        self.assertEqual(self.call("RegQueryValueExW", key, "userweather", 0, kind, data, size), 234)  # ERROR_MORE_DATA
        self.assertEqual((self.call.u32(size), self.call.u32(kind)), (18, 1))
        self.call.process.write_u32(size, 64)
        self.assertEqual(self.call("RegQueryValueExW", key, "USERWEATHER", 0, kind, data, size), 0)
        self.assertEqual(self.call.process.wide_string(data), "C|5|-5°C")
        self.assertEqual(self.call("RegQueryValueExW", key, "Wallpaper", 0, kind, data, size), 2)

    def test_each_write_lands_at_once_for_every_process(self):
        other = Caller(self.device)
        _, key = self.open_key("Software\\orvex\\skybridge", create=True)
        value = self.call.buffer(4)
        self.call.process.write_u32(value, 1)
        self.assertEqual(self.call("RegSetValueExW", key, "Log", 0, 4, value, 4), 0)
        self.assertEqual(self.device.reg_values("software\\orvex\\SKYBRIDGE"), {"Log": (4, b"\1\0\0\0")})
        result = other.buffer(4)
        self.assertEqual(other("RegOpenKeyExW", HKEY_CURRENT_USER, "Software\\orvex\\skybridge", 0, 0, result), 0)


class NamedObjects(DeviceTest):
    def test_an_event_exists_while_a_process_holds_it_and_a_set_wakes_the_waiter(self):
        other = Caller(self.device)
        first = self.call("CreateEventW", 0, 1, 0, "Quit")
        self.assertEqual(self.call.error, 0)
        second = other("CreateEventW", 0, 1, 0, "Quit")
        self.assertEqual(other.error, 183, "the name exists: it is held")
        opened = other("OpenEventW", 0x1F0003, 0, "Quit")
        self.assertNotEqual(opened, 0)
        self.assertEqual(self.call("OpenEventW", 0x1F0003, 0, "Another"), 0, "a name nobody holds")
        handles = self.call.buffer(4)
        self.call.process.write_u32(handles, first)
        self.assertEqual(self.call("WaitForMultipleObjects", 1, handles, 0, 0), WAIT_TIMEOUT)
        setter = threading.Timer(0.2, lambda: other("EventModify", opened, 3))  # EVENT_SET
        setter.start()
        self.assertEqual(self.call("WaitForMultipleObjects", 1, handles, 0, INFINITE), 0)
        setter.join()
        for caller, handle in ((self.call, first), (other, second), (other, opened)):
            self.assertEqual(caller("CloseHandle", handle), 1)
        # With every holder gone the name is gone: a new event of that name starts clear.
        fresh = Caller(self.device)
        event = fresh("CreateEventW", 0, 1, 0, "Quit")
        self.assertEqual(fresh.error, 0)
        handles = fresh.buffer(4)
        fresh.process.write_u32(handles, event)
        self.assertEqual(fresh("WaitForMultipleObjects", 1, handles, 0, 0), WAIT_TIMEOUT)

    def test_a_mutex_has_one_owner_among_the_processes(self):
        other = Caller(self.device)
        mine = self.call("CreateMutexW", 0, 0, "DADODODEREROMUTEX")
        theirs = other("CreateMutexW", 0, 0, "DADODODEREROMUTEX")
        self.assertEqual(self.call("WaitForSingleObject", mine, INFINITE), 0)
        self.assertEqual(self.call("WaitForSingleObject", mine, INFINITE), 0, "the owner may take it again")
        self.assertEqual(other("WaitForSingleObject", theirs, 0), WAIT_TIMEOUT)
        self.assertEqual(other("ReleaseMutex", theirs), 0)
        self.assertEqual(other.error, 288)  # ERROR_NOT_OWNER
        self.call("ReleaseMutex", mine)
        self.assertEqual(other("WaitForSingleObject", theirs, 0), WAIT_TIMEOUT, "still held once")
        self.call("ReleaseMutex", mine)
        self.assertEqual(other("WaitForSingleObject", theirs, 0), 0)

    def test_the_folder_watch_wakes_on_a_write_in_the_folder_only(self):
        watch = self.call("FindFirstChangeNotificationW", "\\Spb\\Cache", 0, 0x14)
        self.assertNotEqual(watch, INVALID)
        handles = self.call.buffer(4)
        self.call.process.write_u32(handles, watch)
        (self.cache / "City7.xml").read_bytes()
        (self.device.fs / "Spb" / "elsewhere.txt").write_bytes(b"x")
        self.assertEqual(self.call("WaitForMultipleObjects", 1, handles, 0, 0), WAIT_TIMEOUT)
        (self.cache / "City7.xml").write_bytes(b"new")
        self.assertEqual(self.call("WaitForMultipleObjects", 1, handles, 0, 0), 0)
        self.assertEqual(self.call("FindCloseChangeNotification", watch), 1)
        self.assertEqual(self.call("FindFirstChangeNotificationW", "\\Spb\\None", 0, 0x14), INVALID)


class FaultSwitch(DeviceTest):
    def test_a_fault_hits_the_chosen_call_of_the_chosen_path(self):
        for faults, results in (
                ("DeleteFileW@*.tmp:5", [0, 1, 1]),          # the first matching call only
                ("DeleteFileW@*.tmp:5:2", [1, 0, 1]),        # the second
                ("DeleteFileW@*.tmp:5:2:always", [1, 0, 0]),  # the second and every one after it
                ("DeleteFileW@*.new:5", [1, 1, 1])):         # none matches
            with self.subTest(faults=faults):
                call = Caller(self.device, faults)
                outcomes = []
                for name in ("a.tmp", "b.TMP", "c.tmp"):
                    (self.cache / name).write_bytes(b"x")
                    outcomes.append(call("DeleteFileW", "\\Spb\\Cache\\" + name))
                    if outcomes[-1] == 0:
                        self.assertEqual(call.error, 5)
                        (self.cache / name).unlink()
                self.assertEqual(outcomes, results)

    def test_a_fault_that_names_no_served_call_is_refused(self):
        for faults in ("NoSuchCall:5", "GetLastError:5", "DeleteFileW", "DeleteFileW:5:0"):
            with self.subTest(faults=faults):
                with self.assertRaises(ce_loader.UsageError):
                    Caller(self.device, faults)


class TextAndTime(DeviceTest):
    def test_ansi_text_converts_in_the_device_code_page(self):
        source = self.call.buffer(8)
        self.call.process.write_bytes(source, b"\x80\x81-5\xb0\0")
        target = self.call.buffer(32)
        self.assertEqual(self.call("MultiByteToWideChar", 0, 0, source, INVALID, target, 16), 6)
        self.assertEqual(self.call.process.wide_string(target), "€\x81-5°")  # 0x81 is undefined in 1252
        self.assertEqual(self.call("MultiByteToWideChar", 0, 0, source, INVALID, target, 3), 0)
        self.assertEqual(self.call.error, 122)

    def test_error_texts_are_the_systems_and_WinInets_codes_have_none(self):
        buffer = self.call.buffer(256)
        self.assertEqual(self.call("FormatMessageW", 0x12FF, 0, 2, 0, buffer, 128, 0), 23)
        self.assertEqual(self.call.process.wide_string(buffer), "The file was not found.")
        self.assertEqual(self.call("FormatMessageW", 0x12FF, 0, 12029, 0, buffer, 128, 0), 0)
        self.assertEqual(self.call.error, 317)

    def test_local_time_is_the_device_zone(self):
        now = self.call.buffer(16)
        before = time.gmtime(time.time() + 3 * 3600)
        self.call("GetLocalTime", now)
        fields = struct.unpack("<8H", self.call.process.read_bytes(now, 16))
        self.assertEqual((fields[0], fields[1], fields[3], fields[4]),
                         (before.tm_year, before.tm_mon, before.tm_mday, before.tm_hour))
        utc, local = self.call.buffer(8), self.call.buffer(8)
        self.call.process.write_bytes(utc, struct.pack("<Q", 130000000000000000))
        self.assertEqual(self.call("FileTimeToLocalFileTime", utc, local), 1)
        self.assertEqual(struct.unpack("<Q", self.call.process.read_bytes(local, 8))[0],
                         130000000000000000 + 3 * 3600 * 10_000_000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
