"""coredll's remaining calls: the clock, the program's own path and end, the
message box and window look-up, text conversion and error texts, memory and
the C run time the start-up code uses, libraries and their run-time look-ups,
run-at-time requests and the power manager's notifications."""

import datetime
import re
import struct
import sys
import time
from pathlib import Path

from ce_api import (COREDLL, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER,
                    ERROR_MOD_NOT_FOUND, ERROR_MR_MID_NOT_FOUND, ERROR_SUCCESS, FAIL_CODE, FAIL_FALSE, FAIL_NULL,
                    LIBRARIES_BY_NAME)
from ce_device import MESSAGE_BOX_RECORD, RUN_AT_RECORD

FILETIME_EPOCH = datetime.datetime(1601, 1, 1)
TICKS_PER_SECOND = 10_000_000
CURRENT_PROCESS = 0x42  # GetCurrentProcess(): SH_CURPROC + SYS_HANDLE_BASE
FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100
FORMAT_MESSAGE_FROM_SYSTEM = 0x1000
IDOK = 1
MEM_COMMIT = 0x1000
MEM_IMAGE = 0x1000000
MEM_PRIVATE = 0x20000
PAGE_EXECUTE_READWRITE = 0x40
INTERNET_ERROR_BASE = 12000


# ---- the clock ---------------------------------------------------------------------------

def read_system_time(p, address):
    return struct.unpack("<8H", p.read_bytes(address, 16))  # year, month, weekday, day, h, m, s, ms


def write_system_time(p, address, moment):
    weekday = (moment.weekday() + 1) % 7  # Sunday is 0
    p.write_bytes(address, struct.pack("<8H", moment.year, moment.month, weekday, moment.day, moment.hour,
                                       moment.minute, moment.second, moment.microsecond // 1000))


def system_time_moment(fields):
    """The moment a SYSTEMTIME names (its weekday ignored), or None when its
    fields name none."""
    year, month, _, day, hour, minute, second, millisecond = fields
    if not 1601 <= year <= 30827 or hour > 23 or minute > 59 or second > 59 or millisecond > 999:
        return None
    try:
        return datetime.datetime(year, month, day, hour, minute, second, millisecond * 1000)
    except ValueError:
        return None


def ticks(moment):
    return (moment - FILETIME_EPOCH) // datetime.timedelta(microseconds=1) * 10


def local_offset_ticks():
    """The device's bias now: CE converts every file time with the current one."""
    return time.localtime().tm_gmtoff * TICKS_PER_SECOND


@COREDLL.serves("GetLocalTime", "i")
def GetLocalTime(p, address):
    write_system_time(p, address, datetime.datetime.now())  # the loader's local time is the device's


@COREDLL.serves("SystemTimeToFileTime", "ii", FAIL_FALSE)
def SystemTimeToFileTime(p, system_time, file_time):
    moment = system_time_moment(read_system_time(p, system_time))
    if moment is None:
        return p.fail(ERROR_INVALID_PARAMETER)
    p.write_bytes(file_time, struct.pack("<Q", ticks(moment)))
    return 1


@COREDLL.serves("FileTimeToSystemTime", "ii", FAIL_FALSE)
def FileTimeToSystemTime(p, file_time, system_time):
    value = struct.unpack("<Q", p.read_bytes(file_time, 8))[0]
    if value >= 1 << 63:
        return p.fail(ERROR_INVALID_PARAMETER)
    try:
        moment = FILETIME_EPOCH + datetime.timedelta(microseconds=value // 10)
    except OverflowError:
        return p.fail(ERROR_INVALID_PARAMETER)
    write_system_time(p, system_time, moment)
    return 1


@COREDLL.serves("FileTimeToLocalFileTime", "ii", FAIL_FALSE)
def FileTimeToLocalFileTime(p, utc, local):
    value = struct.unpack("<Q", p.read_bytes(utc, 8))[0] + local_offset_ticks()
    if not 0 <= value < 1 << 63:
        return p.fail(ERROR_INVALID_PARAMETER)
    p.write_bytes(local, struct.pack("<Q", value))
    return 1


@COREDLL.serves("GetTickCount")
def GetTickCount(p):
    boot = p.settings["boot_time"]
    uptime = time.time() - boot if boot is not None else time.clock_gettime(time.CLOCK_BOOTTIME)
    return int(uptime * 1000) & 0xFFFFFFFF


# ---- the program -------------------------------------------------------------------------

@COREDLL.serves("GetModuleFileNameW", "iii", FAIL_NULL)
def GetModuleFileNameW(p, module, buffer, capacity):
    if module not in (0, p.image_base):
        return p.fail(ERROR_INVALID_HANDLE)
    path = p.program
    if len(path) + 1 > capacity:
        # Cut to the buffer, without a terminator.
        p.write_bytes(buffer, path[:capacity].encode("utf-16-le"))
        return p.fail(ERROR_INSUFFICIENT_BUFFER, capacity)
    p.write_wide(buffer, path)
    return len(path)


@COREDLL.serves("TerminateProcess", "ii", FAIL_FALSE)
def TerminateProcess(p, process, code):
    if process != CURRENT_PROCESS:
        p.stop("TerminateProcess of another process (0x%x) is not served" % process)
    p.exit(code)


@COREDLL.serves("GetLastError")
def GetLastError(p):
    return p.last_error


@COREDLL.serves("SetLastError", "i")
def SetLastError(p, code):
    p.set_error(code)


# ---- user interface -----------------------------------------------------------------------

@COREDLL.serves("MessageBoxW", "issi", FAIL_NULL)
def MessageBoxW(p, owner, text_address, caption_address, box_type):
    """On standard error, and recorded; it is dismissed at once with OK."""
    text = p.wide_string(text_address) or ""
    caption = p.wide_string(caption_address) or ""
    print("message box %r: %r (type %d)" % (caption, text, box_type), file=sys.stderr)
    p.device.record(MESSAGE_BOX_RECORD, "caption=%s text=%s type=%d" % (caption, text, box_type))
    return IDOK


@COREDLL.serves("FindWindowW", "ss")
def FindWindowW(p, class_address, title_address):
    wanted_class = p.wide_string(class_address)
    wanted_title = p.wide_string(title_address)
    for index, (window_class, title) in enumerate(p.device.settings()["windows"]):
        if wanted_class in (None, window_class) and wanted_title in (None, title):
            return 0x00010000 + 4 * index  # a window handle: any value but 0
    return 0


@COREDLL.serves("OutputDebugStringW", "s")
def OutputDebugStringW(p, text_address):
    print("debug output: %s" % (p.wide_string(text_address) or ""), file=sys.stderr)


# ---- text and errors -------------------------------------------------------------------------

def code_page_codec(p, code_page):
    if code_page in (0, 1):  # CP_ACP, CP_OEMCP
        code_page = p.settings["code_page"]
    if code_page == 65001:
        return "utf-8"
    return "cp%d" % code_page


def decode_ansi(data, codec):
    # Bytes the code page leaves undefined stand for the code point of their value, as on Windows.
    return data.decode(codec, errors="replace") if codec == "utf-8" else "".join(
        _decode_byte(byte, codec) for byte in data)


def _decode_byte(byte, codec):
    try:
        return bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return chr(byte)


@COREDLL.serves("MultiByteToWideChar", "iiiiii")
def MultiByteToWideChar(p, code_page, flags, source, source_length, target, capacity):
    if source_length == 0xFFFFFFFF:
        data = p.ansi_string(source) + b"\0"
    else:
        data = p.read_bytes(source, source_length)
    try:
        text = decode_ansi(data, code_page_codec(p, code_page))
    except LookupError:
        return p.fail(ERROR_INVALID_PARAMETER)
    encoded = text.encode("utf-16-le", errors="surrogatepass")
    units = len(encoded) // 2
    if capacity == 0:
        return units
    if units > capacity:
        return p.fail(ERROR_INSUFFICIENT_BUFFER)
    p.write_bytes(target, encoded)
    return units


def system_error_texts():
    """The system's texts for error codes: the emulated device's table
    (platform/linux/error_text.cpp), without WinInet's, which on the device
    live in wininet.dll's own message table, not the system's."""
    source = Path(__file__).resolve().parents[2] / "platform" / "linux" / "error_text.cpp"
    table = {int(code): text for code, text in re.findall(r'\{(\d+), "((?:[^"\\]|\\.)*)"\}',
                                                         source.read_text(encoding="utf-8"))}
    return {code: text for code, text in table.items() if code < INTERNET_ERROR_BASE}


SYSTEM_ERROR_TEXTS = system_error_texts()


@COREDLL.serves("FormatMessageW", "iiiiiii", FAIL_NULL)
def FormatMessageW(p, flags, source, code, language, buffer, capacity, arguments):
    if flags & FORMAT_MESSAGE_ALLOCATE_BUFFER or not flags & FORMAT_MESSAGE_FROM_SYSTEM:
        p.stop("FormatMessageW with flags 0x%x is not served (only FROM_SYSTEM into a buffer)" % flags)
    text = SYSTEM_ERROR_TEXTS.get(code)
    if text is None:
        return p.fail(ERROR_MR_MID_NOT_FOUND)
    if len(text) + 1 > capacity:
        return p.fail(ERROR_INSUFFICIENT_BUFFER)
    p.write_wide(buffer, text)
    return len(text)


# ---- memory and the C run time -------------------------------------------------------------

@COREDLL.serves("VirtualQuery", "iii")
def VirtualQuery(p, address, information, size):
    for start, end, _ in p.uc.mem_regions():
        if start <= address <= end:
            kind = MEM_IMAGE if p.image_base <= address < p.image_base + p.image_size else MEM_PRIVATE
            page = address & ~0xFFF
            p.write_bytes(information, struct.pack("<7I", page, start, PAGE_EXECUTE_READWRITE, end + 1 - page,
                                                   MEM_COMMIT, PAGE_EXECUTE_READWRITE, kind))
            return 28
    return p.fail(ERROR_INVALID_PARAMETER)


@COREDLL.serves("VirtualProtect", "iiii", FAIL_FALSE)
def VirtualProtect(p, address, size, protection, old_address):
    p.write_u32(old_address, PAGE_EXECUTE_READWRITE)  # every mapped page is
    return 1


@COREDLL.serves("malloc", "i")
def malloc(p, size):
    return p.heap.allocate(size)


@COREDLL.serves("free", "i")
def free(p, address):
    if address and not p.heap.release(address):
        p.stop("free of 0x%08x, which malloc did not give" % address)


@COREDLL.serves("realloc", "ii")
def realloc(p, address, size):
    if address == 0:
        return p.heap.allocate(size)
    old_size = p.heap.size_of(address)
    if old_size is None:
        p.stop("realloc of 0x%08x, which malloc did not give" % address)
    new = p.heap.allocate(size)
    if new:
        p.write_bytes(new, p.read_bytes(address, min(old_size, size)))
        p.heap.release(address)
    return new


@COREDLL.serves("memcpy", "iii")
def memcpy(p, target, source, size):
    p.write_bytes(target, p.read_bytes(source, size))
    return target


@COREDLL.serves("memset", "iii")
def memset(p, target, value, size):
    p.write_bytes(target, bytes([value & 0xFF]) * size)
    return target


@COREDLL.serves("strlen", "i")
def strlen(p, address):
    return len(p.ansi_string(address))


@COREDLL.serves("wcslen", "s")
def wcslen(p, address):
    return len(p.wide_string(address).encode("utf-16-le", errors="surrogatepass")) // 2


@COREDLL.serves("mbstowcs", "iii")
def mbstowcs(p, target, source, count):
    text = p.ansi_string(source).decode("latin-1")  # the C locale
    if target:
        p.write_bytes(target, (text[:count] + ("\0" if len(text) < count else "")).encode("utf-16-le"))
    return min(len(text), count) if target else len(text)


WSPRINTF_CONVERSION = re.compile(r"%([-#0 +]*)(\d*)(?:\.(\d+))?(h|l)?([cCdiuxXsSp%])")


@COREDLL.serves("wsprintfW", "is")
def wsprintfW(p, buffer, format_address):
    """The conversions the run time's messages use: %d %i %u %x %X %p %c, and
    %s (wide; %hs and %S narrow), with flags, width and precision."""
    following = iter(range(2, 64))

    def convert(match):
        flags, width, precision, size, kind = match.groups()
        if kind == "%":
            return "%"
        value = p.argument(next(following))
        exactness = "." + precision if precision else ""
        if kind in "sS":
            wide = size == "l" or kind == "s" and size != "h"
            text = p.wide_string(value) if wide else (p.ansi_string(value) or b"").decode("latin-1")
            return ("%" + ("-" if "-" in flags else "") + width + exactness + "s") % (text or "(null)")
        if kind in "cC":
            return ("%" + ("-" if "-" in flags else "") + width + "c") % chr(value & 0xFFFF)
        if kind in "di":
            value = value - (1 << 32) if value >= 1 << 31 else value
            kind = "d"
        elif kind == "p":
            flags, width, kind = "0", "8", "X"
        return ("%" + flags + width + exactness + kind) % value

    text = WSPRINTF_CONVERSION.sub(convert, p.wide_string(format_address))[:1023]  # wsprintf's limit
    p.write_wide(buffer, text)
    return len(text)


@COREDLL.serves("_fpreset")
def _fpreset(p):
    pass  # soft float: no floating-point unit to reset


@COREDLL.serves("_fcloseall")
def _fcloseall(p):
    return 0  # the program opens no C streams


@COREDLL.serves("fflush", "i")
def fflush(p, stream):
    return 0


# ---- libraries and their run-time look-ups --------------------------------------------------

class LoadedLibrary:
    def __init__(self, name):
        self.name = name


def library_name(text):
    name = text.replace("/", "\\").rsplit("\\", 1)[-1].lower()
    return name if "." in name else name + ".dll"


@COREDLL.serves("LoadLibraryW", "s", FAIL_NULL)
def LoadLibraryW(p, name_address):
    name = library_name(p.wide_string(name_address) or "")
    if name not in LIBRARIES_BY_NAME:
        p.stop("LoadLibraryW(%s): a library the loader does not serve" % name)
    if name not in p.device.settings()["libraries"]:
        return p.fail(ERROR_MOD_NOT_FOUND)  # not on this device
    for handle, thing in p.handles.items():
        if isinstance(thing, LoadedLibrary) and thing.name == name:
            return handle
    return p.new_handle(LoadedLibrary(name))


@COREDLL.serves("FreeLibrary", "i", FAIL_FALSE)
def FreeLibrary(p, module):
    return p.close_handle(module, LoadedLibrary)


@COREDLL.serves("GetProcAddressW", "ii", FAIL_NULL)
def GetProcAddressW(p, module, name_address):
    library = p.handle(module, LoadedLibrary)
    if library is None:
        p.stop("GetProcAddressW on module 0x%x, which LoadLibraryW did not give" % module)
    if name_address < 0x10000:
        return p.look_up(library.name, ordinal=name_address)
    return p.look_up(library.name, name=p.wide_string(name_address))


# ---- run-at-time requests and the power manager, looked up at run time ----------------------

@COREDLL.serves("CeRunAppAtTime", "si", FAIL_FALSE)
def CeRunAppAtTime(p, app_address, time_address):
    """One pending request per program; no time removes it. Recorded as
    "RUN PATH YYYY-MM-DD HH:MM:SS.mmm dow=N" or "REMOVE PATH"."""
    path = p.wide_string(app_address) or ""
    if time_address:
        fields = read_system_time(p, time_address)
        moment = system_time_moment(fields)
        if moment is None:
            return p.fail(ERROR_INVALID_PARAMETER)
        line = "RUN %s %04u-%02u-%02u %02u:%02u:%02u.%03u dow=%u" % (
            path, fields[0], fields[1], fields[3], fields[4], fields[5], fields[6], fields[7], fields[2])
    else:
        line = "REMOVE %s" % path
    with p.device.locked():
        requests = p.device.run_at_requests()
        if time_address:
            requests[path.lower()] = [path, moment.strftime("%Y-%m-%d %H:%M:%S")]
        else:
            requests.pop(path.lower(), None)
        p.device.write_run_at_requests(requests)
    p.device.record(RUN_AT_RECORD, line)
    return 1


@COREDLL.serves("PowerPolicyNotify", "ii", FAIL_CODE)
def PowerPolicyNotify(p, message, data):
    """Recorded beside the run-at-time requests, as the Win32 build's stand-in
    does: "POWER 3 1" and "POWER 3 0" turn unattended mode (PPN_UNATTENDEDMODE) on and off."""
    p.device.record(RUN_AT_RECORD, "POWER %d %d" % (message, data))
    return ERROR_SUCCESS
