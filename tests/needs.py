"""What a test script needs installed, and what it does when some of it is missing.

A developer's machine may lack the test tools: the script then ends as skipped (77, the
tests' SKIP_RETURN_CODE) with one line naming the Debian packages to install. Under CI,
which must have every tool, the same line fails the test.
"""

import glob
import importlib.util
import os
import platform
import shutil
import sys

SKIPPED = 77


def require(programs=None, modules=None, files=None):
    """programs maps each program the script runs (a name on PATH or a full path) to the
    Debian package that has it; modules does the same for Python modules, and files for
    files the script needs, as glob patterns. Returns when all of them are there."""
    missing = {name: package for name, package in (programs or {}).items()
               if not shutil.which(name)}
    missing.update({pattern: package for pattern, package in (files or {}).items()
                    if not glob.glob(pattern)})
    missing.update({name: package for name, package in (modules or {}).items()
                    if importlib.util.find_spec(name) is None})
    if not missing:
        return
    packages = " ".join(sorted(set(missing.values())))
    under_ci = os.environ.get("CI") == "true"
    print(f"{'failed' if under_ci else 'skipped'}: missing {', '.join(missing)}; "
          f"install the Debian packages: {packages}", flush=True)
    sys.exit(1 if under_ci else SKIPPED)


def reference_folder(folder):
    """Where the reference screenshots of this release lie in folder: a toolkit and its fonts
    draw text a little differently from one release to the next, so each release has its own,
    folder/ID-VERSION_ID of os-release (debian-12, debian-13)."""
    release = platform.freedesktop_os_release()
    return os.path.join(folder, f"{release['ID']}-{release.get('VERSION_ID', 'unstable')}")
