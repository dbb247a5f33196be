#!/usr/bin/python3
"""Builds the sources twice, in two folders one after the other, and compares what is
shipped byte for byte: vorelan.exe, its installer and the Debian package.

    /usr/bin/python3 test_reproducible.py --source SOURCE --cmake CMAKE --cpack CPACK
                                          [--keep FOLDER]

Only the targets the artefacts need are built. Exits with 77 (skipped) when the cross
compiler, wixl or CPack's tools are missing, except under CI.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import needs  # noqa: E402

TOOLS = {"x86_64-w64-mingw32-g++": "g++-mingw-w64-x86-64", "wixl": "wixl",
         "dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "file": "file"}
MODULES = {"gi": "python3-gi"}
FILES = {"/usr/lib/*/girepository-1.0/Libmsi-1.0.typelib": "gir1.2-libmsi-1.0"}


def run(arguments, log, **options):
    print("$ " + " ".join(map(str, arguments)), file=log, flush=True)
    subprocess.run(list(map(str, arguments)), check=True, stdout=log, stderr=subprocess.STDOUT,
                   **options)


def build(args, folder, log):
    """Builds the artefacts into folder; returns {name: path}."""
    # The time comes from the last commit, as in a build of one's own.
    env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    windows, linux = folder / "windows", folder / "linux"
    run([args.cmake, "-S", args.source, "-B", windows, "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_TOOLCHAIN_FILE={args.source}/cmake/mingw-w64-x86_64.cmake"], log, env=env)
    run([args.cmake, "--build", windows, "--target", "msi", "--parallel", "2"], log, env=env)
    # The package needs the installed targets only, not every target of the build.
    run([args.cmake, "-S", args.source, "-B", linux, "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON"], log, env=env)
    run([args.cmake, "--build", linux, "--target", "vorelan", "documentation", "--parallel", "2"],
        log, env=env)
    run([args.cpack, "-G", "DEB", "--config", linux / "CPackConfig.cmake", "-B", linux / "deb"],
        log, env=env)
    (deb,) = (linux / "deb").glob("*.deb")
    (msi,) = windows.glob("*.msi")
    return {"vorelan.exe": windows / "vorelan.exe", msi.name: msi, deb.name: deb}


def first_difference(a, b):
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return offset
    return min(len(a), len(b))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--keep", type=Path, help="build here and keep the builds")
    args = parser.parse_args()
    needs.require(TOOLS, MODULES, FILES)

    scratch = args.keep or Path(tempfile.mkdtemp(prefix="vorelan-reproducible-"))
    try:
        # Folders of different lengths, so that no path of the build can hide in the bytes.
        artefacts = []
        for name in ("first", "the-second-build"):
            folder = scratch / name
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            started = time.monotonic()
            with open(scratch / f"{name}.log", "w") as log:
                artefacts.append(build(args, folder, log))
            print(f"{name} build: {time.monotonic() - started:.0f} s", flush=True)
        first, second = artefacts
        if sorted(first) != sorted(second):
            print(f"FAIL: the builds made {sorted(first)} and {sorted(second)}")
            return 1
        failed = False
        for name in sorted(first):
            a, b = first[name].read_bytes(), second[name].read_bytes()
            if a == b:
                print(f"same: {name} ({len(a)} bytes, sha256 {hashlib.sha256(a).hexdigest()})")
            else:
                failed = True
                print(f"FAIL: {name} differs from byte {first_difference(a, b)} on "
                      f"({len(a)} and {len(b)} bytes): {first[name]} {second[name]}")
        return 1 if failed else 0
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
