"""A Windows device made of a Wine prefix, for the end-to-end tests of the
Win32 build: one booted prefix is copied for each scenario, the program and
the stand-in libraries are placed in C:\\skybridge, and the test reads back the
registry, the files, the UTF-16 log and what the stand-ins recorded. The
interface is the one tests/support/win32_scenarios.py describes."""

import os
import re
import shutil
import subprocess

# Three hours ahead of UTC, without daylight saving; needs no zone database.
TIME_ZONE = "<+03>-3"
APP_FOLDER = "skybridge"
PROGRAM = "C:\\skybridge\\skybridge.exe"


def wine_environment(prefix):
    env = {key: value for key, value in os.environ.items()
           if key.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "display")}
    # A 32-bit prefix, as the Win32 build is 32-bit: no 64-bit Wine takes part.
    env.update(WINEPREFIX=str(prefix), WINEARCH="win32", WINEDEBUG="-all", TZ=TIME_ZONE,
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def boot_prefix(prefix):
    """Creates a prefix with the null graphics driver, on which a message box
    really opens and waits instead of failing at once for want of a display."""
    env = wine_environment(prefix)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null",
                    "/f"], env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)


def reg_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def parse_reg_export(text):
    """Values of a "Windows Registry Editor Version 5.00" export, as
    {key: {name: (kind, value)}} with kind "sz", "dword" or "hex..."."""
    text = re.sub(r"\\\r?\n\s*", "", text)  # continued hex lines
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
            continue
        match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match or current is None:
            continue
        name = re.sub(r"\\(.)", r"\1", match.group(1))
        data = match.group(2)
        if data.startswith('"'):
            current[name] = ("sz", re.sub(r"\\(.)", r"\1", data[1:-1]))
        elif data.startswith("dword:"):
            current[name] = ("dword", int(data[6:], 16))
        else:
            kind, _, hex_bytes = data.partition(":")
            current[name] = (kind, bytes(int(b, 16) for b in hex_bytes.split(",") if b))
    return keys


class WineDevice:
    """One scenario's prefix, copied from the booted one."""

    drive = "C:"
    program = PROGRAM

    def __init__(self, base_prefix, prefix, program, stand_ins, message_box_probe):
        if prefix.exists():
            shutil.rmtree(prefix)
        shutil.copytree(base_prefix, prefix, symlinks=True)
        self.prefix = prefix
        self.env = wine_environment(prefix)
        self.drive_c = prefix / "drive_c"
        self.app_folder = self.drive_c / APP_FOLDER
        self.app_folder.mkdir()
        shutil.copy2(program, self.app_folder / "skybridge.exe")
        for library in stand_ins:
            shutil.copy2(library, self.app_folder / library.name)
        self.message_box_probe = message_box_probe
        self.processes = []
        self.start_env = {}  # what the next starts find in their environment
        self.console = prefix / "console.txt"  # what the Windows programs print
        # One server for the scenario, started here so that it runs in this
        # process's network namespace and time zone. It outlives its last
        # client by 30 s only, should a run be cut short before stop().
        subprocess.run(["wineserver", "-p30"], env=self.env, check=True, timeout=30)

    # ---- processes ---------------------------------------------------------------

    def start(self, *arguments):
        env = dict(self.env, **self.start_env)
        with open(self.console, "ab") as console:
            process = subprocess.Popen(["wine", PROGRAM, *arguments], cwd=self.app_folder, env=env,
                                       stdin=subprocess.DEVNULL, stdout=console, stderr=console)
        self.processes.append(process)
        return process

    def run(self, *arguments, timeout=60):
        """Runs the program to its end; returns its exit code."""
        process = self.start(*arguments)
        process.wait(timeout=timeout)
        return process.returncode

    def set_connection_status(self, status):
        """The status the cellcore stand-in reports to the starts that follow."""
        self.start_env["CELLCORE_STANDIN_STATUS"] = str(status)

    def stop_with_message_box(self):
        """A second start, whose message box the probe finds, writes down and dismisses."""
        second = self.start()
        shutil.copy2(self.message_box_probe, self.app_folder / "msgbox_probe.exe")
        probe = self.wine("C:\\skybridge\\msgbox_probe.exe", "DADODODERERO", "30", "C:\\probe.txt",
                          check=False, timeout=60)
        if probe.returncode != 0:
            raise AssertionError("no message box captioned DADODODERERO appeared")
        if second.wait(timeout=30) != 0:
            raise AssertionError("the second start ended with %d" % second.returncode)
        return self.path("C:\\probe.txt").read_text(encoding="utf-8")

    def wine(self, *command, timeout=60, check=True):
        """Runs a Windows command to its end. Its output goes to a file: the
        services that Wine starts would hold a pipe open after it ended."""
        with open(self.console, "ab") as console:
            return subprocess.run(["wine", *command], cwd=self.app_folder, env=self.env, check=check,
                                  stdin=subprocess.DEVNULL, stdout=console, stderr=console, timeout=timeout)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)

    # ---- registry ------------------------------------------------------------------

    def reg_import(self, keys):
        """keys: {key path under HKCU: {name: str | int | bytes}}; str is REG_SZ,
        int REG_DWORD, bytes REG_BINARY. Written as a UTF-16 .reg file."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in keys.items():
            lines.append("[HKEY_CURRENT_USER\\" + key + "]")
            for name, value in values.items():
                if isinstance(value, str):
                    data = reg_quote(value)
                elif isinstance(value, int):
                    data = "dword:%08x" % (value & 0xFFFFFFFF)
                else:
                    data = "hex:" + ",".join("%02x" % b for b in value)
                lines.append(reg_quote(name) + "=" + data)
            lines.append("")
        reg_file = self.drive_c / "setup.reg"
        reg_file.write_bytes(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
        self.wine("reg", "import", "C:\\setup.reg")

    def reg_export(self, key):
        """The values of HKCU\\key, or None when the key does not exist."""
        export_file = self.drive_c / "export.reg"
        if export_file.exists():
            export_file.unlink()
        result = self.wine("reg", "export", "HKEY_CURRENT_USER\\" + key, "C:\\export.reg", "/y", check=False)
        if result.returncode != 0 or not export_file.exists():
            return None
        raw = export_file.read_bytes()
        text = raw[2:].decode("utf-16-le") if raw.startswith(b"\xff\xfe") else raw.decode("utf-8")
        return parse_reg_export(text).get("HKEY_CURRENT_USER\\" + key, {})

    # ---- files ---------------------------------------------------------------------

    def path(self, windows_path):
        """The host path of a C:\\ path."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return self.drive_c.joinpath(*windows_path[3:].split("\\"))

    def log_bytes(self):
        log = self.app_folder / "skybridge.txt"
        return log.read_bytes() if log.exists() else None

    def recorded(self, record_file):
        record = self.app_folder / record_file
        if not record.exists():
            return []
        return record.read_text(encoding="utf-8").splitlines()
