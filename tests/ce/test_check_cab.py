"""The cabinet checker catches what would make the phone's installer wrong:
the built cabinet passes, and each fault below, made in a repacked copy of
it, fails with its own message.

Needs build-ce/skybridge.cab and build-ce/bin/skybridge.exe (scripts/test-cab.sh
builds them first), cabextract and gcab.
"""

import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

import check_cab

REPOSITORY = Path(__file__).resolve().parents[2]
CAB = REPOSITORY / "build-ce" / "skybridge.cab"
EXE = REPOSITORY / "build-ce" / "bin" / "skybridge.exe"
SETTINGS_EXE = REPOSITORY / "build-ce" / "bin" / "skybridge-settings.exe"

LENGTH_AT = 8
ARCHITECTURE_AT = 20
VERSION_MIN_MINOR_AT = 28
FILES_OFFSET_AT = 68
LINKS_OFFSET_AT = 80


def put_u32(data, at, value):
    data[at:at + 4] = struct.pack("<I", value)


def get_u32(data, at):
    return struct.unpack("<I", data[at:at + 4])[0]


def first_file_flags_at(data):
    return get_u32(data, FILES_OFFSET_AT) + 6  # after file ID, directory ID and the unknown field


def first_link_base_at(data):
    return get_u32(data, LINKS_OFFSET_AT) + 4  # after link ID and the unknown field


class Repacked:
    """The built cabinet unpacked, changed and packed again with gcab."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.files = self.folder / "files"
        self.files.mkdir()
        subprocess.run(["cabextract", "-q", "-d", str(self.files), str(CAB)], check=True)
        listing = subprocess.run(["gcab", "--list", str(CAB)], check=True, capture_output=True, text=True)
        self.order = listing.stdout.split()
        self.instruction = next(name for name in self.order if name.endswith(".000"))
        self.program = next(name for name in self.order if not name.endswith(".000"))

    def change(self, name, edit):
        path = self.files / name
        data = bytearray(path.read_bytes())
        edit(data)
        path.write_bytes(bytes(data))

    def pack(self, order=None, compress=False):
        cab = self.folder / "changed.cab"
        command = ["gcab", "--create", "--nopath"] + (["--zip"] if compress else []) + [str(cab)]
        subprocess.run(command + [str(self.files / name) for name in order or self.order], check=True)
        return cab


def instruction_edit(edit):
    return lambda repacked: repacked.change(repacked.instruction, edit)


def set_length(data):
    put_u32(data, LENGTH_AT, len(data) + 1)


def set_shared(data):
    at = first_file_flags_at(data)
    put_u32(data, at, get_u32(data, at) | check_cab.FLAG_SHARED)


def move_startup_shortcut(data):
    data[first_link_base_at(data):first_link_base_at(data) + 2] = struct.pack("<H", 2)  # %CE2%, \Windows


def drop_last_bytes(data):
    del data[-4:]
    put_u32(data, LENGTH_AT, len(data))


def change_program_byte(repacked):
    repacked.change(repacked.program, lambda data: data.__setitem__(1000, data[1000] ^ 0xFF))


# (what is wrong, the change, how it is packed, a part of the failure expected)
FAULTS = [
    ("an x86 cabinet", instruction_edit(lambda data: put_u32(data, ARCHITECTURE_AT, 386)), {}, "architecture 386"),
    ("for Windows CE 4.0", instruction_edit(lambda data: put_u32(data, VERSION_MIN_MINOR_AT, 0)), {},
     "minimum Windows CE version 4.0"),
    ("a header length that is not the file's", instruction_edit(set_length), {}, "the header gives the length"),
    ("a shared program, which Remove Programs leaves", instruction_edit(set_shared), {}, "Remove Programs"),
    ("the start-up shortcut in \\Windows", instruction_edit(move_startup_shortcut), {},
     "makes no shortcut \\Windows\\StartUp"),
    ("a truncated links section", instruction_edit(drop_last_bytes), {}, "runs past the end"),
    ("a program that is not the build", change_program_byte, {}, "not byte for byte"),
    ("the program before the instruction file", lambda repacked: None, {"reversed": True},
     "not the .000 instruction file"),
    ("a compressed cabinet", lambda repacked: None, {"compress": True}, "is compressed"),
]


class CheckCabTest(unittest.TestCase):
    def setUp(self):
        for path in (CAB, EXE, SETTINGS_EXE):
            self.assertTrue(path.is_file(), "%s is missing: run scripts/build-cab.sh" % path)
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def test_the_built_cabinet_passes(self):
        self.assertEqual(check_cab.check(CAB, [EXE, SETTINGS_EXE]), [])

    def test_each_fault_is_named(self):
        for index, (fault, change, packing, expected) in enumerate(FAULTS):
            with self.subTest(fault=fault):
                folder = Path(self.scratch.name) / str(index)
                folder.mkdir()
                repacked = Repacked(folder)
                change(repacked)
                order = repacked.order[::-1] if packing.get("reversed") else None
                cab = repacked.pack(order, packing.get("compress", False))
                failures = check_cab.check(cab, [EXE, SETTINGS_EXE])
                self.assertTrue(any(expected in failure for failure in failures),
                                "expected a failure with %r, got %s" % (expected, failures))

    def test_a_size_field_that_is_not_the_cabinet_size(self):
        # Pocket PC 2003 compares it with the file's size, as a signature appended would change it.
        cab = Path(self.scratch.name) / "longer.cab"
        cab.write_bytes(CAB.read_bytes() + b"\0" * 16)
        failures = check_cab.check(cab, [EXE, SETTINGS_EXE])
        self.assertTrue(any("size field" in failure for failure in failures), failures)


if __name__ == "__main__":
    unittest.main()
