#!/usr/bin/env bash
# The source check: every C and C++ file follows .clang-format
# (scripts/check-format.sh); the core has no operating-system conditional and
# includes no operating-system header; the core and the Win32 backend call
# none of the C string functions that write without a bound; the core's log
# texts all come from the log's table, and the table holds only texts the core
# logs. The core is the folders the build names in SKYBRIDGE_CORE_DIRS
# (CMakeLists.txt) with the portable platform files beside them (platform/*.h,
# platform/*.cpp). Each finding is listed as FILE:LINE; any finding fails the
# check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh python3

scripts/check-format.sh

core_dirs=$(sed -n 's/^set(SKYBRIDGE_CORE_DIRS \(.*\))$/\1/p' CMakeLists.txt)
if [ -z "$core_dirs" ]; then
  echo "error: CMakeLists.txt sets no SKYBRIDGE_CORE_DIRS; the core cannot be found" >&2
  exit 1
fi

# shellcheck disable=SC2086 # the folder names are words
python3 - $core_dirs <<'PY'
import glob, os, re, sys

core_dirs = sys.argv[1:]
missing = [folder for folder in core_dirs if not os.path.isdir(folder)]
if missing:
    sys.exit("error: SKYBRIDGE_CORE_DIRS names folders that do not exist: " + " ".join(missing))

def sources(folder):
    return sorted(glob.glob(folder + "/*.cpp") + glob.glob(folder + "/*.h"))

core = [path for folder in core_dirs + ["platform"] for path in sources(folder)]
win32_backend = sources("platform/win32")

# Each writes into a buffer without knowing its size, or with a bound that is
# easily wrong (the room left, a copy left unterminated). platform/text.h has
# the bounded helpers: TextCopy, TextAppend, TextFormat.
UNBOUNDED = re.compile(r"\b(strcpy|wcscpy|_tcscpy|lstrcpy[AW]?|StrCpy[AW]?|strncpy|wcsncpy|"
                       r"strcat|wcscat|_tcscat|lstrcat[AW]?|StrCat[AW]?|strncat|wcsncat|"
                       r"sprintf|vsprintf|swprintf|vswprintf|_stprintf|wsprintf[AW]?|wvsprintf[AW]?|"
                       r"gets|_getws)\s*\(")
# Macros that name an operating system or its compilers' platforms.
OS_MACROS = {
    "_WIN32", "_WIN64", "WIN32", "_WINDOWS", "_WIN32_WCE", "UNDER_CE", "__UNDER_CE__", "WINCE", "_MSC_VER",
    "__MINGW32__", "__MINGW64__", "__MINGW32CE__", "__CYGWIN__", "__linux__", "__linux", "linux", "__unix__",
    "__unix", "unix", "__APPLE__", "__MACH__", "__ANDROID__", "__FreeBSD__", "__NetBSD__", "__OpenBSD__",
    "__sun", "_POSIX_VERSION", "SKYBRIDGE_PLATFORM",
}
CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b(.*)")
OS_HEADER = re.compile(r"^\s*#\s*include\s*<(windows|win\w+|commctrl|aygshell|unistd|fcntl|pthread|dlfcn|"
                       r"termios|poll|sys/[\w/]+|linux/[\w/]+)\.h>")

def code_only(text):
    """The text with comments and string and character literals blanked, line breaks kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            quote, i = text[i], i + 1
            while i < n and text[i] != quote and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            i += 1
            out.append(quote * 2)
        else:
            out.append(text[i])
            i += 1
    return "".join(out)

findings = []
for path in core + win32_backend:
    lines = code_only(open(path, encoding="utf-8").read()).split("\n")
    for number, line in enumerate(lines, 1):
        call = UNBOUNDED.search(line)
        if call:
            findings.append("%s:%d: %s writes without a sure bound; use TextCopy, TextAppend or TextFormat "
                            "(platform/text.h)" % (path, number, call.group(1)))
        if path not in core:
            continue
        conditional = CONDITIONAL.match(line)
        if conditional:
            named = OS_MACROS.intersection(re.findall(r"\w+", conditional.group(2)))
            if named:
                findings.append("%s:%d: the core tests the operating system (%s); the build picks the backend "
                                "instead" % (path, number, ", ".join(sorted(named))))
        header = OS_HEADER.match(line)
        if header:
            findings.append("%s:%d: the core includes the system header <%s.h>; only a backend does"
                            % (path, number, header.group(1)))

# The event log's texts live in one table, log/log_texts.def, which also gives
# the device tool their English: a Russian text elsewhere in the core is a log
# text the tool cannot read back, and a text of the table that no core file
# uses is one the program never logs.
LOG_TABLE = "log/log_texts.def"
table = open(LOG_TABLE, encoding="utf-8").read()
table_names = re.findall(r"^LOG_(?:TEXT|ERROR_NUMBER)\((\w+),", table, re.M)
CYRILLIC_LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*[\u0400-\u04ff](?:[^"\\\n]|\\.)*"')
used = set()
for path in core:
    text = open(path, encoding="utf-8").read()
    for number, line in enumerate(text.split("\n"), 1):
        if CYRILLIC_LITERAL.search(line.split("//", 1)[0]):
            findings.append("%s:%d: a log text outside the log's table; add it to %s" % (path, number, LOG_TABLE))
    if not path.startswith("log/log_texts."):
        used.update(re.findall(r"\bkLog\w+", code_only(text)))
for name in table_names:
    if name not in used:
        findings.append("%s: %s is logged nowhere in the core; remove it from the table" % (LOG_TABLE, name))

if findings:
    print("error: %d finding(s) of the source rules:" % len(findings), file=sys.stderr)
    for finding in findings:
        print("  " + finding, file=sys.stderr)
    sys.exit(1)
print("Source rules: %d core files without an operating-system conditional or header; those and %d Win32 "
      "backend files without an unbounded string call; %d log texts, each in the table and logged."
      % (len(core), len(win32_backend), len(table_names)))
PY
