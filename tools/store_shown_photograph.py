#!/usr/bin/python3
"""Stores the part of the photograph that the Windows program shows at 96 and at 192 dpi,
where it uses its JPEG files at their own size, already decoded: app/resources/
background-shown.bin and background@2x-shown.bin, which vorelan.exe carries beside the JPEG
files so that it needs no decoder at those densities.

The pixels must be those Wine's WIC decoder gives, which the screenshots under Wine show (it
embeds IJG's libjpeg; Pillow's libjpeg-turbo decodes the files a little differently), so they
are decoded by a Windows tool of ours (store_shown_photograph.cpp, built with the program) under
a private Wine. Run it whenever make_artwork.py has drawn the photograph again, through the
Windows build (which builds the tool first) or by hand:

    cmake --build build-windows --target shown_photograph
    /usr/bin/python3 tools/store_shown_photograph.py \
        --tool build-windows/app/win32/store_shown_photograph.exe

--check makes them afresh in a scratch folder and compares them with the stored files instead
(a test; exit code 77 where Wine or the X tools are missing).
"""

import argparse
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "win32"))
import needs  # noqa: E402
import wine  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
# The densities at which the window shows a JPEG file at its own size, and that file.
UNSCALED = ((96, "background.jpg", "background-shown.bin"),
            (192, "background@2x.jpg", "background@2x-shown.bin"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="store_shown_photograph.exe")
    parser.add_argument("--resources", default=str(ROOT / "app" / "resources"))
    parser.add_argument("--check", action="store_true",
                        help="compare with the stored files instead of writing them")
    args = parser.parse_args()
    needs.require(wine.TOOLS)
    resources = Path(args.resources)
    with tempfile.TemporaryDirectory(prefix="vorelan-shown-") as scratch:
        scratch = Path(scratch)
        different = []
        with wine.WineDesktop(scratch / "logs") as desktop:
            for dpi, jpeg, stored in UNSCALED:
                made = scratch / stored
                done = desktop.wine([wine.windows_path(args.tool), str(dpi),
                                     wine.windows_path(resources / jpeg), wine.windows_path(made)],
                                    timeout=120)
                if done.returncode != 0 or not made.exists():
                    print(f"FAIL: {jpeg} was not decoded ({done.returncode}); see "
                          f"{scratch / 'logs' / 'wine.log'}")
                    print((scratch / "logs" / "wine.log").read_text(errors="replace")[-4000:])
                    return 1
                if args.check:
                    if made.read_bytes() != (resources / stored).read_bytes():
                        different.append(stored)
                else:
                    (resources / stored).write_bytes(made.read_bytes())
                    print(f"{resources / stored}: {made.stat().st_size} bytes")
        for stored in different:
            print(f"FAIL: {stored} is not the part of the photograph Wine decodes now; "
                  "run tools/store_shown_photograph.py")
        if args.check and not different:
            print("the stored parts are those Wine decodes")
        return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
