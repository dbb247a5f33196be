#!/usr/bin/python3
"""Makes the Debian package with CPack and has lintian, Debian's own package checker, look
at it: no error and no warning.

    /usr/bin/python3 test_lintian.py --cpack CPACK --config BUILD/CPackConfig.cmake
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import needs  # noqa: E402
from test_deb import CPACK_TOOLS, make_package  # noqa: E402

REPORT = None


class Lintian(unittest.TestCase):
    def test_reports_no_error_and_no_warning(self):
        returncode, output = REPORT
        print(output, end="")
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", output), [])
        self.assertEqual(returncode, 0, output)


def main():
    global REPORT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    arguments = parser.parse_args()
    needs.require({**CPACK_TOOLS, "lintian": "lintian"})
    with tempfile.TemporaryDirectory() as scratch:
        deb = make_package(arguments.cpack, arguments.config, scratch)
        # Its own configuration left out; the manual page is read in UTF-8, as on Debian.
        result = subprocess.run(
            ["lintian", "--no-cfg", "--fail-on", "error,warning", "--display-info", str(deb)],
            env=dict(os.environ, LC_ALL="C.UTF-8"), capture_output=True, text=True)
        REPORT = result.returncode, result.stdout
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(not result.wasSuccessful())


if __name__ == "__main__":
    main()
