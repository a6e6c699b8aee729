#!/usr/bin/env bash
# Prints the deepest stack chain of the CE build and its total: the stack that
# the program's own functions need from WinMain down, not counting the
# system's calls.
#
# The CE toolchain (GCC 4.4) checks each frame (-Wframe-larger-than) but
# cannot report stack use, so every source of the CE build is compiled here
# with the flags the CE build gives it (read from build-ce/compile_commands.json:
# the defines, include folders, language, warnings and -Os) by GCC 12 for
# 32-bit ARM (ARMv5TE, ARM mode, 16-bit wchar_t, the CE headers, the macros the
# CE compiler itself defines), whose -fcallgraph-info=su writes every
# function's frame and calls. Builds the CE build first (scripts/build-ce.sh),
# and installs that compiler when missing.
#
#   scripts/stack-report.sh [--top N]   also list the N largest frames
set -euo pipefail
cd "$(dirname "$0")/.."

top=0
if [ "${1:-}" = --top ]; then
  top=${2:?--top needs a number}
fi

scripts/install-packages.sh g++-arm-linux-gnueabi python3
scripts/build-ce.sh >/dev/null
prefix=$(sed -n 's/^SKYBRIDGE_CEGCC_PREFIX:PATH=//p' build-ce/CMakeCache.txt)
[ -n "$prefix" ] || { echo "error: build-ce/CMakeCache.txt names no toolchain" >&2; exit 1; }

out=build-stack
rm -rf "$out"
mkdir -p "$out"
cxx=arm-linux-gnueabi-g++
# What GCC 12 needs to stand in for the CE compiler: its target, its headers in
# place of Linux's, and the system macros it defines without being asked.
target_flags=(-marm -march=armv5te -mfloat-abi=soft -fshort-wchar -Wno-attributes
  -nostdinc -isystem "$("$cxx" -print-file-name=include)" -isystem "$prefix/arm-mingw32ce/include"
  -D_WIN32 -DWIN32 -D_M_ARM -D__MINGW32__ -D__MINGW32CE__ -D__UNDER_CE__ -fcallgraph-info=su)

# Each source with the CE build's own flags for it: the compiler, its output
# and input dropped, every define, include folder (all absolute) and option kept.
python3 - build-ce/compile_commands.json "$out" "$cxx" "${target_flags[@]}" <<'PY'
import json, os, shlex, subprocess, sys

commands, folder, compiler, target_flags = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4:]
entries = json.load(open(commands, encoding="utf-8"))
if not entries:
    sys.exit("error: %s lists no sources" % commands)
for entry in entries:
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    flags, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        else:
            flags.append(word)
    # Named from the top folder, as the report names a file's local functions.
    source = os.path.relpath(entry["file"])
    base = os.path.join(folder, source.replace("/", "_"))
    subprocess.run([compiler] + flags + target_flags + ["-c", source, "-o", base + ".o", "-dumpbase", base], check=True)
PY

python3 - "$out" "$top" arm-linux-gnueabi-c++filt <<'PY'
import glob, re, subprocess, sys

folder, top, demangler = sys.argv[1], int(sys.argv[2]), sys.argv[3]
node_re = re.compile(r'node: \{ title: "([^"]+)" label: "((?:[^"\\]|\\.)*)"')
edge_re = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
frames, names, calls = {}, {}, {}
for path in sorted(glob.glob(folder + "/*.ci")):
    for line in open(path, encoding="utf-8"):
        node = node_re.match(line)
        if node:
            title, label = node.groups()
            parts = label.split("\\n")
            usage = re.match(r"(\d+) bytes \((.*)\)", parts[-1])
            if usage:  # defined in this file; a declaration carries no size
                if usage.group(2) != "static":
                    sys.exit("error: %s has a %s frame" % (title, usage.group(2)))
                frames[title] = int(usage.group(1))
            continue
        edge = edge_re.match(line)
        if edge:
            calls.setdefault(edge.group(1), set()).add(edge.group(2))

# The labels lose the argument lists of variadic functions: names from the symbols.
titles = sorted(frames)
demangled = subprocess.run([demangler], input="\n".join(titles), capture_output=True, text=True,
                           check=True).stdout.splitlines()
names = dict(zip(titles, demangled))

deepest = {}  # function -> (total bytes, chain)
def walk(function, path):
    if function in path:
        sys.exit("error: recursion through " + " -> ".join(names[f] for f in path + [function]))
    if function not in deepest:
        below = (0, [])
        for callee in calls.get(function, ()):
            if callee in frames:  # the system's functions are not counted
                below = max(below, walk(callee, path + [function]), key=lambda item: item[0])
        deepest[function] = (frames[function] + below[0], [function] + below[1])
    return deepest[function]

entries = [f for f in frames if names[f].split("(")[0].split()[-1] == "WinMain"]
if len(entries) != 1:
    sys.exit("error: %d functions named WinMain" % len(entries))
total, chain = walk(entries[0], [])
print("Deepest stack chain of the CE build (GCC 12, ARMv5TE; system calls not counted):")
running = 0
for function in chain:
    running += frames[function]
    print("  %6d  %6d  %s" % (frames[function], running, names[function]))
print("total: %d bytes in %d functions" % (total, len(chain)))
if top:
    print("Largest frames:")
    for function in sorted(frames, key=lambda f: -frames[f])[:top]:
        print("  %6d  %s" % (frames[function], names[function]))
PY
