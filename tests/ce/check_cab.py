#!/usr/bin/env python3
"""Checks the phone's installer cabinet against what it must install and
against the Windows CE installation cabinet format as libmspack's
documentation of it ("Windows CE installation cabinet (.CAB) file format",
cabextract's doc/wince_cab_format.html) describes it.

    check_cab.py CAB BUILT_FILE...

It tests the cabinet with cabextract -t, reads its file list, extracts it,
reads the instruction file (.000) back field by field and checks that each
installed file is byte for byte the built file of its name. Prints one line
per failure and exits 1 when there is one.
"""

import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

# What the package installs on the phone: the installed files (full path on the
# phone, name of the built file they must equal) and the shortcuts (full path,
# the installed file they start). A second program is one more entry in each.
EXPECTED_FILES = {
    "\\Program Files\\skybridge\\skybridge.exe": "skybridge.exe",
    "\\Program Files\\skybridge\\skybridge-settings.exe": "skybridge-settings.exe",
}
EXPECTED_LINKS = {
    "\\Windows\\StartUp\\skybridge.lnk": "\\Program Files\\skybridge\\skybridge.exe",
    "\\Windows\\Start Menu\\Programs\\skybridge.lnk": "\\Program Files\\skybridge\\skybridge.exe",
    "\\Windows\\Start Menu\\Programs\\skybridge settings.lnk":
        "\\Program Files\\skybridge\\skybridge-settings.exe",
}
EXPECTED_APP_NAME = "skybridge"
EXPECTED_PROVIDER = "orvex"
ARCHITECTURE_STRONGARM = 2577       # what every ARM device reports as its processor type
EXPECTED_VERSION_MIN = (4, 20)      # Windows CE 4.20
EXPECTED_VERSION_MAX = (0, 0)       # 0: no restriction
EXPECTED_BUILD_MIN = 0
# No build restriction; the top three bits declare the program fit for square
# screens and rotation, which Windows Mobile 2003 SE and later read there.
EXPECTED_BUILD_MAX = 0xE0000000

# The %CEn% folders of a Pocket PC 3.0 or later (the document's Appendix B).
CE_FOLDERS = {
    1: "\\Program Files", 2: "\\Windows", 4: "\\Windows\\StartUp", 5: "\\My Documents",
    11: "\\Windows\\Start Menu\\Programs", 14: "\\Windows\\Start Menu\\Games",
    15: "\\Windows\\Fonts", 17: "\\Windows\\Start Menu",
}

# FILES flags, by their documented meaning.
FLAG_SHARED = 0x80000000            # reference counted: not removed when the package is
FLAG_IGNORE_DATE = 0x40000000       # always overwrite
FLAG_KEEP_NEWER = 0x20000000        # do not overwrite a newer file (excludes the one above)
FLAG_SELF_REGISTER = 0x10000000
FLAG_ONLY_IF_EXISTS = 0x00000400    # not copied unless already there: nothing on a fresh phone
FLAG_NO_OVERWRITE = 0x00000010      # a reinstall would keep the old file
FLAG_NO_SKIP = 0x00000002
FLAG_WARN_IF_SKIPPED = 0x00000001
KNOWN_FLAGS = (FLAG_SHARED | FLAG_IGNORE_DATE | FLAG_KEEP_NEWER | FLAG_SELF_REGISTER | FLAG_ONLY_IF_EXISTS
               | FLAG_NO_OVERWRITE | FLAG_NO_SKIP | FLAG_WARN_IF_SKIPPED)

CABINET_NAME = re.compile(r"^[A-Za-z0-9_~]{1,8}\.([0-9]{3})$")
HEADER_SIZE = 100


class Failures(list):
    def expect(self, condition, message):
        if not condition:
            self.append(message)
        return condition


class Truncated(Exception):
    pass


class Reader:
    """Little-endian fields of a byte string; a read past the end raises Truncated."""

    def __init__(self, data, offset, what):
        self.data, self.offset, self.what = data, offset, what

    def take(self, size):
        if self.offset + size > len(self.data):
            raise Truncated("%s runs past the end of the file (offset %d)" % (self.what, self.offset))
        chunk = self.data[self.offset:self.offset + size]
        self.offset += size
        return chunk

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]


# ---------------------------------------------------------------- the cabinet


def read_cabinet_directory(data, failures):
    """The cabinet's file names in stored order, from its CFHEADER, CFFOLDER and
    CFFILE records (Microsoft's cabinet format)."""
    header = Reader(data, 0, "the cabinet header")
    signature = header.take(4)
    if not failures.expect(signature == b"MSCF", "the cabinet does not start with MSCF"):
        return []
    header.u32()
    size = header.u32()
    failures.expect(size == len(data), "the cabinet's size field says %d bytes, the file has %d "
                    "(Pocket PC 2003 refuses such a cabinet)" % (size, len(data)))
    header.u32()
    first_file = header.u32()
    header.u32()
    minor, major = header.take(2)
    failures.expect((major, minor) == (1, 3), "cabinet format version %d.%d, not 1.3" % (major, minor))
    folders, files, flags = header.u16(), header.u16(), header.u16()
    failures.expect(flags == 0, "cabinet flags 0x%04x: a set of several cabinets or reserved fields" % flags)
    header.take(4)
    for index in range(folders):
        header.u32()
        header.u16()
        compression = header.u16()
        failures.expect(compression & 0x000F == 0, "folder %d is compressed (type %d), not stored"
                        % (index, compression & 0x000F))
    entries = Reader(data, first_file, "the cabinet's file list")
    names = []
    for _ in range(files):
        entries.take(16)
        name = bytearray()
        while True:
            byte = entries.take(1)
            if byte == b"\0":
                break
            name += byte
        names.append(name.decode("ascii", "replace"))
    return names


def check_cabinet_names(names, failures):
    """Every name 8.3 with a numeric extension, each number once, the .000 first
    and the others by descending number; returns the file numbers by name."""
    numbers = {}
    for name in names:
        match = CABINET_NAME.match(name)
        if failures.expect(match, "cabinet file %r is not an 8.3 name with a three-digit extension" % name):
            numbers[name] = int(match.group(1))
    values = list(numbers.values())
    failures.expect(len(set(values)) == len(values), "two cabinet files share a number: %s" % names)
    failures.expect(values[:1] == [0], "the first cabinet file is %r, not the .000 instruction file"
                    % (names[:1] or ["none"])[0])
    failures.expect(values[1:] == sorted(values[1:], reverse=True),
                    "after the .000 the cabinet files are not in descending order: %s" % names)
    failures.expect(999 not in values, "the cabinet carries a setup DLL (.999)")
    return numbers


# ---------------------------------------------------------------- the instruction file


def read_z_string(data, offset, length, what, failures):
    """A NUL-terminated ASCII string of length bytes, the NUL included."""
    raw = Reader(data, offset, what).take(length)
    if not failures.expect(length >= 1 and raw.endswith(b"\0") and b"\0" not in raw[:-1],
                           "%s is not one NUL-terminated string of %d bytes" % (what, length)):
        return None
    try:
        return raw[:-1].decode("ascii")
    except UnicodeDecodeError:
        failures.append("%s is not ASCII" % what)
        return None


def read_spec(reader, length, strings, what, failures):
    """A list of string IDs ending with 0, as the path elements it names."""
    if not failures.expect(length >= 2 and length % 2 == 0, "%s has an odd or empty length %d" % (what, length)):
        reader.take(length)
        return None
    ids = [reader.u16() for _ in range(length // 2)]
    if not failures.expect(ids[-1] == 0 and 0 not in ids[:-1], "%s does not end with its only 0" % what):
        return None
    unknown = [i for i in ids[:-1] if i not in strings]
    if not failures.expect(not unknown, "%s names unknown string IDs %s" % (what, unknown)):
        return None
    return [strings[i] for i in ids[:-1]]


def resolve_folder(elements, what, failures):
    """A path whose first element may be %CEn%, as the phone's full path."""
    if not elements:
        failures.append("%s is an empty path" % what)
        return None
    match = re.match(r"^%CE([0-9]+)%$", elements[0])
    if match:
        number = int(match.group(1))
        if not failures.expect(number in CE_FOLDERS,
                               "%s starts with %%CE%d%%, not a Pocket PC folder" % (what, number)):
            return None
        return "\\".join([CE_FOLDERS[number]] + elements[1:])
    failures.expect(elements[0].startswith("\\"), "%s is neither %%CEn%% nor an absolute path" % what)
    return "\\".join(elements)


def read_instruction_file(data, failures):
    """The .000 file's header and sections, checked as read; returns
    (installed files by file number: full path, links: full path to target path)."""
    header = Reader(data, 0, "the header")
    if not failures.expect(len(data) >= HEADER_SIZE, "the instruction file has %d bytes, fewer than its "
                           "%d-byte header" % (len(data), HEADER_SIZE)):
        return {}, {}
    fields = struct.unpack("<4s11I6H6I8H", header.take(HEADER_SIZE))
    (signature, unknown4, length, unknown12, unknown16, architecture, min_major, min_minor, max_major,
     max_minor, min_build, max_build) = fields[:12]
    string_count, dir_count, file_count, hive_count, key_count, link_count = fields[12:18]
    string_at, dir_at, file_at, hive_at, key_at, link_at = fields[18:24]
    app_at, app_length, provider_at, provider_length, unsupported_at, unsupported_length, unknown96, unknown98 = \
        fields[24:32]

    failures.expect(signature == b"MSCE", "the instruction file does not start with MSCE")
    failures.expect(length == len(data), "the header gives the length %d, the file has %d bytes" % (length, len(data)))
    failures.expect((unknown4, unknown12, unknown16, unknown96, unknown98) == (0, 0, 1, 0, 0),
                    "the header's fields of unknown purpose are %s, not the usual 0, 0, 1, 0, 0"
                    % [unknown4, unknown12, unknown16, unknown96, unknown98])
    failures.expect(architecture == ARCHITECTURE_STRONGARM, "architecture %d, not ARM (%d)"
                    % (architecture, ARCHITECTURE_STRONGARM))
    failures.expect((min_major, min_minor) == EXPECTED_VERSION_MIN, "minimum Windows CE version %d.%d, not %d.%d"
                    % ((min_major, min_minor) + EXPECTED_VERSION_MIN))
    failures.expect((max_major, max_minor) == EXPECTED_VERSION_MAX, "maximum Windows CE version %d.%d, not "
                    "unrestricted (0.0)" % (max_major, max_minor))
    failures.expect(min_build == EXPECTED_BUILD_MIN, "minimum build %d, not unrestricted (0)" % min_build)
    failures.expect(max_build == EXPECTED_BUILD_MAX, "maximum build 0x%08x, not 0x%08x"
                    % (max_build, EXPECTED_BUILD_MAX))

    app_name = read_z_string(data, app_at, app_length, "APPNAME", failures)
    failures.expect(app_name in (None, EXPECTED_APP_NAME), "APPNAME is %r, not %r" % (app_name, EXPECTED_APP_NAME))
    provider = read_z_string(data, provider_at, provider_length, "PROVIDER", failures)
    failures.expect(provider in (None, EXPECTED_PROVIDER), "PROVIDER is %r, not %r" % (provider, EXPECTED_PROVIDER))
    failures.expect(unsupported_length == 0, "UNSUPPORTED names platforms (%d bytes); the program runs on every "
                    "platform of Windows CE 4.20 or later" % unsupported_length)
    failures.expect(hive_count == 0 and key_count == 0, "the package writes the registry (%d hives, %d keys); the "
                    "program writes its settings itself" % (hive_count, key_count))

    extents = [("APPNAME", app_at, app_length), ("PROVIDER", provider_at, provider_length),
               ("UNSUPPORTED", unsupported_at, unsupported_length)]

    def section(name, at, count, read_entry):
        reader = Reader(data, at, name)
        for index in range(count):
            read_entry(reader, "%s entry %d" % (name, index + 1))
        extents.append((name, at, reader.offset - at))

    strings = {}

    def read_string(reader, what):
        string_id, size = reader.u16(), reader.u16()
        text = read_z_string(data, reader.offset, size, what, failures)
        reader.take(size)
        failures.expect(string_id not in strings, "%s repeats string ID %d" % (what, string_id))
        failures.expect(string_id != 0, "%s has string ID 0, the end of every list" % what)
        strings[string_id] = text

    dirs = {}

    def read_dir(reader, what):
        dir_id, size = reader.u16(), reader.u16()
        elements = read_spec(reader, size, strings, what, failures)
        failures.expect(dir_id not in dirs, "%s repeats directory ID %d" % (what, dir_id))
        dirs[dir_id] = resolve_folder(elements, what, failures) if elements is not None else None

    files = {}

    def read_file(reader, what):
        file_id, dir_id, unknown, flags, size = reader.u16(), reader.u16(), reader.u16(), reader.u32(), reader.u16()
        name = read_z_string(data, reader.offset, size, what, failures)
        reader.take(size)
        failures.expect(unknown == file_id, "%s: the field usually equal to the file ID is %d, the ID %d"
                        % (what, unknown, file_id))
        failures.expect(file_id not in files, "%s repeats file ID %d" % (what, file_id))
        failures.expect(1 <= file_id <= 998, "%s: file ID %d is not a cabinet file number" % (what, file_id))
        failures.expect(dir_id in dirs, "%s is installed into unknown directory %d" % (what, dir_id))
        failures.expect(flags & ~KNOWN_FLAGS == 0, "%s: unknown flags 0x%08x" % (what, flags & ~KNOWN_FLAGS))
        for flag, meaning in ((FLAG_SHARED, "is shared, so Remove Programs would leave it"),
                              (FLAG_ONLY_IF_EXISTS, "is only copied over an existing file"),
                              (FLAG_NO_OVERWRITE, "never replaces an installed copy"),
                              (FLAG_SELF_REGISTER, "is self-registered")):
            failures.expect(not flags & flag, "%s %s (flag 0x%08x)" % (what, meaning, flag))
        failures.expect(flags & (FLAG_IGNORE_DATE | FLAG_KEEP_NEWER) != FLAG_IGNORE_DATE | FLAG_KEEP_NEWER,
                        "%s has two flags that exclude each other" % what)
        if name is not None and dirs.get(dir_id):
            failures.expect("\\" not in name, "%s: the name %r holds a folder" % (what, name))
            files[file_id] = dirs[dir_id] + "\\" + name

    def read_hive(reader, what):
        reader.take(6)
        reader.take(reader.u16())

    def read_key(reader, what):
        reader.take(10)
        reader.take(reader.u16())

    links = {}
    link_ids = set()

    def read_link(reader, what):
        link_id, _, base, target, kind, size = (reader.u16() for _ in range(6))
        elements = read_spec(reader, size, strings, what, failures)
        failures.expect(link_id not in link_ids, "%s repeats link ID %d" % (what, link_id))
        link_ids.add(link_id)
        failures.expect(kind in (0, 1), "%s: link type %d is neither a folder (0) nor a file (1)" % (what, kind))
        failures.expect(kind == 1, "%s links to a folder, not to an installed file" % what)
        failures.expect(base in CE_FOLDERS, "%s is made in %%CE%d%%, not a Pocket PC folder" % (what, base))
        failures.expect(target in files, "%s points to unknown file ID %d" % (what, target))
        if elements is not None and base in CE_FOLDERS and target in files:
            path = "\\".join([CE_FOLDERS[base]] + elements)
            failures.expect(path not in links, "%s repeats the shortcut %s" % (what, path))
            links[path] = files[target]

    try:
        section("STRINGS", string_at, string_count, read_string)
        section("DIRS", dir_at, dir_count, read_dir)
        section("FILES", file_at, file_count, read_file)
        section("REGHIVES", hive_at, hive_count, read_hive)
        section("REGKEYS", key_at, key_count, read_key)
        section("LINKS", link_at, link_count, read_link)
    except Truncated as error:
        failures.append(str(error))
        return files, links

    extents.sort(key=lambda extent: extent[1])
    for (name, at, size), (next_name, next_at, _) in zip(extents, extents[1:]):
        failures.expect(at + size <= next_at or size == 0, "%s overlaps %s" % (name, next_name))
    for name, at, size in extents:
        failures.expect(HEADER_SIZE <= at and at + size <= len(data) or size == 0,
                        "%s lies outside the file after the header" % name)
    return files, links


# ---------------------------------------------------------------- all of it


def check(cab, built_files):
    failures = Failures()
    tested = subprocess.run(["cabextract", "-t", "-q", str(cab)], capture_output=True, text=True)
    failures.expect(tested.returncode == 0,
                    "cabextract -t fails: %s" % (tested.stderr.strip() or tested.stdout.strip()))
    data = Path(cab).read_bytes()
    try:
        names = read_cabinet_directory(data, failures)
    except Truncated as error:
        failures.append(str(error))
        return failures
    numbers = check_cabinet_names(names, failures)
    with tempfile.TemporaryDirectory() as extracted:
        unpacked = subprocess.run(["cabextract", "-q", "-d", extracted, str(cab)], capture_output=True, text=True)
        if not failures.expect(unpacked.returncode == 0, "cabextract fails: %s" % unpacked.stderr.strip()):
            return failures
        by_number = {number: Path(extracted) / name for name, number in numbers.items()}
        if not failures.expect(0 in by_number and by_number[0].is_file(), "the cabinet holds no .000 file"):
            return failures
        try:
            files, links = read_instruction_file(by_number[0].read_bytes(), failures)
        except Truncated as error:  # a string the header places past the end
            failures.append(str(error))
            return failures

        stored = set(by_number) - {0}
        failures.expect(stored == set(files), "the cabinet holds files %s, the instruction file installs files %s"
                        % (sorted(stored), sorted(files)))
        installed = {path: number for number, path in files.items()}
        failures.expect(set(installed) == set(EXPECTED_FILES), "installs %s, not %s"
                        % (sorted(installed), sorted(EXPECTED_FILES)))
        for path, target in EXPECTED_LINKS.items():
            failures.expect(links.get(path) == target, "makes no shortcut %s to %s" % (path, target))
        for path in sorted(set(links) - set(EXPECTED_LINKS)):
            failures.append("makes a shortcut %s, which it should not" % path)
        built = {Path(path).name: Path(path) for path in built_files}
        for path, name in EXPECTED_FILES.items():
            number = installed.get(path)
            if not failures.expect(name in built, "no built %s given to compare %s with" % (name, path)):
                continue
            if number in by_number:
                failures.expect(by_number[number].read_bytes() == built[name].read_bytes(),
                                "%s in the cabinet is not byte for byte %s" % (path, built[name]))
    return failures


def main(arguments):
    if len(arguments) < 2:
        sys.stderr.write("usage: check_cab.py CAB BUILT_FILE...\n")
        return 2
    failures = check(arguments[0], arguments[1:])
    for failure in failures:
        print("FAIL: %s" % failure)
    if failures:
        print("%s: %d failures" % (arguments[0], len(failures)))
        return 1
    print("%s: installs %s with %d shortcuts, as it should" % (arguments[0], ", ".join(EXPECTED_FILES),
                                                                len(EXPECTED_LINKS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
