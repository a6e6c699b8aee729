#!/usr/bin/env python3
"""Stages the files of the phone's installer cabinet: the Windows CE
installer's instruction file (NAME.000, in its binary form) and each
installed file under its cabinet name (NAME.001, NAME.002, ...).

    make-cab-setup.py STAGE_DIR

Run from the repository root. Prints the staged files' paths in the order the
cabinet must hold them: the instruction file first, then the others by
descending number. What the cabinet installs is the table below; a file is
added with one more row in INSTALLED_FILES.
"""

import os
import shutil
import struct
import sys
from pathlib import Path

APP_NAME = "skybridge"
PROVIDER = "orvex"  # Remove Programs lists the package as "orvex skybridge"

# Standard folders of Windows CE, named %CEn% in the instruction file.
CE_PROGRAM_FILES = 1  # \Program Files
CE_STARTUP = 4        # \Windows\StartUp: started at every boot
CE_PROGRAMS = 11      # \Windows\Start Menu\Programs: the Start menu's Programs

INSTALL_DIR = ["%%CE%d%%" % CE_PROGRAM_FILES, "skybridge"]  # \Program Files\skybridge


class InstalledFile:
    def __init__(self, source, name, shortcuts=()):
        self.source = Path(source)         # the built file, relative to the repository root
        self.name = name                   # its name in INSTALL_DIR on the phone
        self.shortcuts = list(shortcuts)   # (CE folder number, shortcut name) for each shortcut to it


# File numbers follow the rows: the first row is file 1.
INSTALLED_FILES = [
    InstalledFile("build-ce/bin/skybridge.exe", "skybridge.exe",
                  shortcuts=[(CE_STARTUP, "skybridge"), (CE_PROGRAMS, "skybridge")]),
    InstalledFile("build-ce/bin/skybridge-settings.exe", "skybridge-settings.exe",
                  shortcuts=[(CE_PROGRAMS, "skybridge settings")]),
]

# The instruction file's header: CPU and system versions the cabinet is for.
PROCESSOR_ARM = 2577           # SYSTEM_INFO.dwProcessorType of every ARM CE device (PROCESSOR_STRONGARM)
VERSION_MIN = (4, 20)          # Windows CE 4.20: Windows Mobile 2003 and later
VERSION_MAX = (0, 0)           # no upper limit
BUILD_MIN = 0                  # no lower limit
# No upper limit on the build either; the top bits say the program copes with
# square screens and screen rotation (it has no window of its own), which
# spares the "may not display properly" warning of Windows Mobile 2003 SE and later.
BUILD_MAX = 0xE0000000

# FILES flags: overwrite whatever is there (a reinstall of an older build
# replaces a newer one), and never let the user skip the file.
FILE_OVERWRITE_ALWAYS = 0x40000000
FILE_NO_SKIP = 0x00000002
LINK_TO_FILE = 1

HEADER_SIZE = 100
SIGNATURE = b"MSCE"


def cabinet_name(stem, number):
    """An 8.3 name with the file number as its extension: the stem's first
    eight letters or digits, padded on the left with zeros."""
    kept = "".join(c for c in stem if c.isascii() and (c.isalnum() or c in "_~"))[:8]
    return "%s.%03d" % (kept.rjust(8, "0"), number)


def ascii_z(text):
    return text.encode("ascii") + b"\0"


class StringTable:
    """The STRINGS section: each distinct path element once, numbered from 1."""

    def __init__(self):
        self.ids = {}

    def id(self, text):
        return self.ids.setdefault(text, len(self.ids) + 1)

    def path_ids(self, elements):
        """A path as the string IDs of its elements, ending with 0."""
        return b"".join(struct.pack("<H", self.id(e)) for e in elements) + b"\0\0"

    def section(self):
        return b"".join(struct.pack("<HH", i, len(ascii_z(t))) + ascii_z(t) for t, i in self.ids.items())


def instruction_file(files):
    strings = StringTable()
    install_dir_id = 1
    dirs = [struct.pack("<HH", install_dir_id, len(ids)) + ids for ids in [strings.path_ids(INSTALL_DIR)]]
    entries = []
    links = []
    for number, installed in enumerate(files, 1):
        name = ascii_z(installed.name)
        entries.append(struct.pack("<HHHIH", number, install_dir_id, number,
                                   FILE_OVERWRITE_ALWAYS | FILE_NO_SKIP, len(name)) + name)
        for folder, shortcut in installed.shortcuts:
            ids = strings.path_ids([shortcut + ".lnk"])
            links.append(struct.pack("<HHHHHH", len(links) + 1, 0, folder, number, LINK_TO_FILE, len(ids)) + ids)

    app_name = ascii_z(APP_NAME)
    provider = ascii_z(PROVIDER)
    unsupported = b""  # every platform of Windows CE 4.20 or later
    # In the order the header names them; each offset is where its part starts.
    parts = [app_name, provider, unsupported, strings.section(), b"".join(dirs), b"".join(entries),
             b"", b"", b"".join(links)]
    offsets = []
    position = HEADER_SIZE
    for part in parts:
        offsets.append(position)
        position += len(part)
    header = struct.pack(
        "<4sIIIIIIIIIII HHHHHH IIIIII HHHHHH HH",
        SIGNATURE, 0, position, 0, 1, PROCESSOR_ARM,
        VERSION_MIN[0], VERSION_MIN[1], VERSION_MAX[0], VERSION_MAX[1], BUILD_MIN, BUILD_MAX,
        len(strings.ids), len(dirs), len(entries), 0, 0, len(links),
        offsets[3], offsets[4], offsets[5], offsets[6], offsets[7], offsets[8],
        offsets[0], len(app_name), offsets[1], len(provider), offsets[2], len(unsupported),
        0, 0)
    assert len(header) == HEADER_SIZE
    return header + b"".join(parts)


def main(arguments):
    if len(arguments) != 1:
        sys.stderr.write("usage: make-cab-setup.py STAGE_DIR\n")
        return 2
    stage = Path(arguments[0])
    if stage.exists():
        shutil.rmtree(stage)
    stage.mkdir(parents=True)
    for installed in INSTALLED_FILES:
        if not installed.source.is_file():
            sys.stderr.write("make-cab-setup.py: %s not found\n" % installed.source)
            return 1
    # Every staged file takes the time of the newest built one, so that the
    # same build packs into the same cabinet.
    stamp = max(installed.source.stat().st_mtime for installed in INSTALLED_FILES)
    staged = [stage / cabinet_name(APP_NAME, 0)]
    staged[0].write_bytes(instruction_file(INSTALLED_FILES))
    for number, installed in enumerate(INSTALLED_FILES, 1):
        path = stage / cabinet_name(Path(installed.name).stem, number)
        shutil.copyfile(installed.source, path)
        staged.append(path)
    for path in staged:
        os.utime(path, (stamp, stamp))
    for path in staged[:1] + staged[:0:-1]:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
