"""The shell examples of the README and of the documents in docs/, run as a
reader would paste them.

A shell example is a block fenced as ```sh. Each one runs with `bash -e` on a
fresh device folder, from a working folder that looks like the repository
root (its entries linked, build/bin the programs under test), with a
terminal as standard input, as when pasted, so that a message box waiting
for Enter shows up as a block that never ends. Then all of a document's
examples run again in order in one shell, as a reader goes down the page. After each run
nothing of it may still be running and no run-at-time request may be
pending. A block that must not run here (one that installs packages or takes
minutes) has the line `<!-- not run: REASON -->` just above its fence;
output and other text is fenced as ```text. Indented code blocks and fences
of any other kind are refused, so that no example escapes the test.
"""

import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from devicetool import BIN, TOOL

REPOSITORY = Path(__file__).resolve().parents[2]
README = REPOSITORY / "README.md"
# Each document's examples run from the repository root, as the README's do.
DOCUMENTS = [README] + sorted((REPOSITORY / "docs").glob("*.md"))

BLOCK_SECONDS = 120    # a block waits at most about a minute for the program
EXIT_SECONDS = 15      # for the processes of a finished block to end
MARKER = "SKYBRIDGE_README_RUN"
RUN_FENCE = "sh"
TEXT_FENCE = "text"
NOT_RUN = re.compile(r"^<!-- not run: (?P<reason>\S.*) -->$")
FENCE = re.compile(r"^```(?P<info>.*)$")


class Block:
    def __init__(self, line, code, not_run_reason):
        self.line = line                      # line number of the opening fence
        self.code = code
        self.not_run_reason = not_run_reason  # None for a block that runs


def read_blocks(text):
    """A document's ```sh blocks, and the problems with its code blocks."""
    blocks = []
    problems = []
    lines = text.split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        fence = FENCE.match(line)
        if fence is None:
            if re.match(r"^( {4,}|\t)\S", line) and number > 0 and lines[number - 1].strip() == "":
                problems.append("line %d: an indented code block; fence it as ```%s or ```%s"
                                % (number + 1, RUN_FENCE, TEXT_FENCE))
            number += 1
            continue
        info = fence.group("info").strip()
        start = number
        number += 1
        code = []
        while number < len(lines) and lines[number].rstrip() != "```":
            code.append(lines[number])
            number += 1
        if number == len(lines):
            problems.append("line %d: a fence that is never closed" % (start + 1))
        number += 1
        if info == TEXT_FENCE:
            continue
        if info != RUN_FENCE:
            problems.append("line %d: a fence of kind %r; shell examples are ```%s, other text ```%s"
                            % (start + 1, info, RUN_FENCE, TEXT_FENCE))
            continue
        before = start - 1
        while before >= 0 and lines[before].strip() == "":
            before -= 1
        marker = NOT_RUN.match(lines[before].strip()) if before >= 0 else None
        blocks.append(Block(start + 1, "\n".join(code) + "\n", marker.group("reason") if marker else None))
    return blocks, problems


class ReadmeRun:
    """One run of shell code from a working folder like the repository root."""

    def __init__(self, scratch, name):
        self.folder = scratch / name
        self.workdir = self.folder / "repo"
        self.device = self.folder / "device"
        self.final_device_file = self.folder / "final-device"
        self.tmp = self.folder / "tmp"
        self.workdir.mkdir(parents=True)
        self.tmp.mkdir()
        for entry in REPOSITORY.iterdir():
            if entry.name not in ("build", ".git"):
                (self.workdir / entry.name).symlink_to(entry)
        (self.workdir / "build").mkdir()
        (self.workdir / "build" / "bin").symlink_to(BIN.resolve())
        self.env = dict(os.environ)
        self.env.pop("SKYBRIDGE_FAULTS", None)
        self.env.update({"SKYBRIDGE_DEVICE": str(self.device), "TMPDIR": str(self.tmp),
                         MARKER: str(self.folder)})

    def run(self, code, seconds):
        """Runs code with bash -e; returns (exit code or None on time-out, stdout, stderr)."""
        self.entries_before = sorted(p.name for p in self.workdir.iterdir())
        # The device the code ends on, which it may have chosen itself.
        script = self.folder / "example.sh"
        script.write_text("trap 'printf %%s \"${SKYBRIDGE_DEVICE:-}\" >\"%s\"' EXIT\n%s"
                          % (self.final_device_file, code), encoding="utf-8")
        out_path = self.folder / "stdout"
        err_path = self.folder / "stderr"
        terminal, terminal_side = pty.openpty()
        try:
            # Files, not pipes: what the code leaves running in the background
            # keeps them open, and the run ends when bash does. Its own process
            # group, not its own session, so that bash's end hangs nothing up.
            with open(out_path, "wb") as out_file, open(err_path, "wb") as err_file:
                process = subprocess.Popen(["bash", "-e", str(script)], cwd=self.workdir, env=self.env,
                                           stdin=terminal_side, stdout=out_file, stderr=err_file,
                                           process_group=0)
            try:
                code = process.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                code = None
        finally:
            os.close(terminal_side)
            os.close(terminal)
        out = out_path.read_bytes()
        err = err_path.read_bytes()
        return code, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def final_device(self):
        try:
            text = self.final_device_file.read_text(encoding="utf-8")
        except OSError:
            text = ""
        return Path(text) if text else self.device

    def processes(self):
        """(pid, command line) of every process still running with this run's marker."""
        marker = ("%s=%s" % (MARKER, self.folder)).encode()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker not in (entry / "environ").read_bytes().split(b"\0"):
                    continue
                command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace")
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            if stat.rsplit(")", 1)[1].split()[0] != "Z":
                found.append((int(entry.name), command.strip()))
        return found

    def left_running(self):
        """What still runs once the processes have had time to end; all of it is then killed."""
        deadline = time.monotonic() + EXIT_SECONDS
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.2)
        left = self.processes()
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return left

    def tool(self, device, *args):
        env = dict(self.env, SKYBRIDGE_DEVICE=str(device))
        return subprocess.run([str(TOOL), *args], env=env, capture_output=True, text=True, timeout=60)

    def pending(self, device):
        return self.tool(device, "runat").stdout.strip()

    def new_entries(self):
        return sorted(set(p.name for p in self.workdir.iterdir()) - set(self.entries_before))

    def clean_up(self, device):
        # A device tool that can empty the device also stops what a failed run left behind.
        if "reset" in self.tool(device, "help").stdout.split():
            self.tool(device, "reset")
        self.left_running()


class ReadmeExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.documents = []  # (name, blocks, problems)
        for document in DOCUMENTS:
            blocks, problems = read_blocks(document.read_text(encoding="utf-8"))
            cls.documents.append((str(document.relative_to(REPOSITORY)), blocks, problems))

    @staticmethod
    def runnable(blocks):
        return [block for block in blocks if block.not_run_reason is None]

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="skybridge-readme-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def check_run(self, name, code, seconds, where):
        run = ReadmeRun(self.scratch, name)
        exit_code, out, err = run.run(code, seconds)
        device = run.final_device()
        try:
            left = run.left_running()
            pending = run.pending(device)
            new_entries = run.new_entries()
        finally:
            run.clean_up(device)
        faults = []
        if exit_code is None:
            faults.append("did not end within %d seconds (a wait that never ends, or a message box "
                          "waiting for Enter?)" % seconds)
        elif exit_code != 0:
            faults.append("failed with exit code %d" % exit_code)
        if left:
            faults.append("left running: " + "; ".join("%d %s" % entry for entry in left))
        if pending:
            faults.append("left a pending run-at-time request: " + pending)
        if new_entries:
            faults.append("left files in the working folder: " + ", ".join(new_entries))
        if faults:
            self.fail("%s %s\n--- code\n%s--- stdout\n%s--- stderr\n%s"
                      % (where, "; ".join(faults), code, out[-4000:], err[-4000:]))

    def test_code_blocks_are_marked(self):
        for name, blocks, problems in self.documents:
            with self.subTest(document=name):
                self.assertEqual(problems, [], name + ": " + "\n".join(problems))
                for block in self.runnable(blocks):
                    self.assertTrue(block.code.strip(), "%s line %d: an empty example" % (name, block.line))
        self.assertTrue(self.runnable(self.documents[0][1]), "README.md has no ```sh example that runs")

    def test_each_example_on_a_fresh_device(self):
        for number, (name, blocks, _) in enumerate(self.documents):
            for index, block in enumerate(self.runnable(blocks)):
                with self.subTest(document=name, line=block.line):
                    self.check_run("document-%d-block-%d" % (number, index), block.code, BLOCK_SECONDS,
                                   "%s line %d: the example" % (name, block.line))

    def test_examples_in_order_in_one_shell(self):
        for number, (name, blocks, _) in enumerate(self.documents):
            runnable = self.runnable(blocks)
            if not runnable:
                continue
            with self.subTest(document=name):
                code = "".join(block.code for block in runnable)
                self.check_run("document-%d-in-order" % number, code, BLOCK_SECONDS * len(runnable),
                               "%s: the examples run one after another in one shell" % name)


if __name__ == "__main__":
    unittest.main()
