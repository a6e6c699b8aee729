"""The program's texts that the tests expect, read from the C++ tests' own
list, tests/support/expected_texts.h, so that each is typed once: every
`const char kSomeName[] = "...";` there is SOME_NAME here. Formats take
Python's % operator (kRestartInFormat: RESTART_IN_FORMAT % 60)."""

import ast
import re
from pathlib import Path

_HEADER = Path(__file__).resolve().parent.parent / "support" / "expected_texts.h"
_DEFINITION = re.compile(r'^const char k(\w+)\[\] = ("(?:[^"\\]|\\.)*");', re.MULTILINE)


def _python_name(name):
    return re.sub(r"(?<!^)(?=[A-Z0-9][a-z])|(?<=[a-z])(?=[A-Z0-9])", "_", name).upper()


def _read(header):
    source = header.read_text(encoding="utf-8")
    texts = {}
    for name, literal in _DEFINITION.findall(source):
        texts[_python_name(name)] = ast.literal_eval(literal)
    declared = len(re.findall(r"^const char k", source, re.MULTILINE))
    if not texts or len(texts) != declared:
        raise ImportError("%s: %d of %d texts read; keep each on one line" % (header, len(texts), declared))
    return texts


globals().update(_read(_HEADER))
