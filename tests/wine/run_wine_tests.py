#!/usr/bin/env python3
"""End-to-end scenarios of the Win32 build under Wine: the Win32 backend's
scenarios (tests/support/win32_scenarios.py, which the CE build runs under the
CE loader) on the real skybridge.exe on a copied Wine prefix, with stand-ins
of the two Windows CE libraries beside it and a local HTTP server on port 80.
Run by scripts/test-wine.sh inside a private network namespace;
SKYBRIDGE_WIN32_BUILD names the build folder (bin/skybridge.exe and
wine-fixtures/)."""

import os
import pathlib
import shutil
import sys
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "support"))
from wine_device import WineDevice, boot_prefix  # noqa: E402
from win32_scenarios import WeatherServer, Win32BackendScenarios  # noqa: E402

BUILD = pathlib.Path(os.environ.get("SKYBRIDGE_WIN32_BUILD", HERE.parents[1] / "build-win32"))
EXE = BUILD / "bin" / "skybridge.exe"
FIXTURES = BUILD / "wine-fixtures"
WORK = BUILD / "wine-work"
BASE_PREFIX = WORK / "base-prefix"

server = None


def setUpModule():
    global server
    for required in (EXE, FIXTURES / "coredll.dll", FIXTURES / "cellcore.dll", FIXTURES / "msgbox_probe.exe"):
        if not required.exists():
            raise unittest.SkipTest("missing %s: run scripts/test-wine.sh" % required)
    try:
        server = WeatherServer(80)
    except OSError as error:
        raise RuntimeError("cannot serve on 127.0.0.1:80 (%s); run inside `unshare -n` as "
                           "scripts/test-wine.sh does" % error)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if WORK.exists():
        shutil.rmtree(WORK)
    WORK.mkdir(parents=True)
    started = time.monotonic()
    boot_prefix(BASE_PREFIX)
    print("wine prefix booted in %.1f s" % (time.monotonic() - started), file=sys.stderr)


def tearDownModule():
    if server:
        server.shutdown()
        server.server_close()
    # Scenario prefixes that failed stay in WORK; the booted one is not needed again.
    shutil.rmtree(BASE_PREFIX, ignore_errors=True)


class WineScenario(Win32BackendScenarios, unittest.TestCase):
    """Each test runs on its own copy of the booted prefix, with the program
    and the scenario's stand-in libraries in C:\\skybridge."""

    def setUp(self):
        server.routes.clear()
        server.requests.clear()
        self.server = server
        self.device = WineDevice(BASE_PREFIX, WORK / self._testMethodName, EXE,
                                 [FIXTURES / name for name in self.libraries()], FIXTURES / "msgbox_probe.exe")
        self.addCleanup(self._finish)

    def _finish(self):
        self.device.stop()
        self.assert_log_lines_known()
        # A failed scenario keeps its prefix in wine-work for a look afterwards.
        if getattr(self._outcome, "success", False):
            self.device.remove()


if __name__ == "__main__":
    unittest.main(verbosity=2)
