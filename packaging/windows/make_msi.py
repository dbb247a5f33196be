#!/usr/bin/python3
"""Builds the Windows installer with msitools' wixl and finishes it through libmsi.

    make_msi.py --wixl WIXL --source vorelan.wxs --output vorelan-1.00-x64.msi
                --define NAME=VALUE... --file NAME=PATH... --epoch-file FILE

wixl 0.101 (Debian 12) writes every text that is not ASCII as an empty string, takes the
package's dates from the clock and its package code from chance. So wixl gets the files
under their installed names with the artefact time as their modification time (the times
the cabinet keeps), and the source with the short ASCII names in place of the long ones;
then, through libmsi, this script sets the database's code page to the product's Codepage,
writes the texts wixl dropped where the source has them, reads them back, and sets the
summary information: its code page, subject, comments and language, the dates at the
artefact time, and a package code made from the contents. The same inputs give the same
bytes.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

WIX = "http://schemas.microsoft.com/wix/2006/wi"
# 100-nanosecond steps from 1601-01-01, the start of a Windows FILETIME, to 1970-01-01.
FILETIME_1970 = 116444736000000000


def wix(tag):
    return f"{{{WIX}}}{tag}"


class Texts:
    """The texts of the source that wixl drops, and where in the database each one goes:
    cells maps (table, key column, key, column) to the text."""

    def __init__(self, product):
        self.cells = {}
        self.placed = set()  # (element, attribute)
        self._put(product, "Name", ("Property", "Property", "ProductName", "Value"))
        for directory in product.iter(wix("Directory")):
            self._long_name(directory, ("Directory", "Directory", directory.get("Id"),
                                        "DefaultDir"))
        for shortcut in product.iter(wix("Shortcut")):
            cell = ("Shortcut", "Shortcut", shortcut.get("Id"))
            self._long_name(shortcut, (*cell, "Name"))
            self._put(shortcut, "Description", (*cell, "Description"))
        for upgrade in product.iter(wix("MajorUpgrade")):
            self._put(upgrade, "DowngradeErrorMessage",
                      ("LaunchCondition", "Condition", "NOT WIX_DOWNGRADE_DETECTED",
                       "Description"))
        # These go into the summary information.
        package = product.find(wix("Package"))
        self.placed |= {(package, "Description"), (package, "Comments")}
        for element in product.iter():
            for attribute, value in element.attrib.items():
                if not value.isascii() and (element, attribute) not in self.placed:
                    raise SystemExit(f"{element.tag.split('}')[1]} {attribute}=\"{value}\": "
                                     "wixl would leave this text empty, and make_msi.py does "
                                     "not know where it goes")

    def _put(self, element, attribute, cell):
        if element.get(attribute) is not None:
            self.cells[cell] = element.get(attribute)
            self.placed.add((element, attribute))

    def _long_name(self, element, cell):
        """A name that is not ASCII goes with its ShortName, as "short|long"."""
        name, short = element.get("Name"), element.get("ShortName")
        if name is None or name.isascii():
            return
        if not short or not short.isascii():
            raise SystemExit(f"{element.get('Id')}: a name that is not ASCII needs an ASCII "
                             "ShortName, its name on 8.3 file systems")
        self.cells[cell] = f"{short}|{name}"
        self.placed.add((element, "Name"))


def preprocess(wixl, source, defines):
    """The source with wixl's variables filled in."""
    arguments = [wixl, "-E"]
    for define in defines:
        arguments += ["-D", define]
    return subprocess.run(arguments + [str(source)], check=True, capture_output=True).stdout


def source_for_wixl(root, path):
    """Writes the source as wixl can take it: where an element has a ShortName, which wixl
    does not know, its Name is the short one."""
    for element in root.iter():
        short = element.attrib.pop("ShortName", None)
        if short is not None:
            element.set("Name", short)
    ElementTree.register_namespace("", WIX)
    ElementTree.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


def query(database, sql, *values):
    """Runs one SQL statement with its ? parameters; returns the rows it selects."""
    statement = Libmsi.Query.new(database, sql)
    parameters = None
    if values:
        parameters = Libmsi.Record.new(len(values))
        for field, value in enumerate(values, 1):
            parameters.set_string(field, value)
    statement.execute(parameters)
    rows = []
    if sql.startswith("SELECT"):
        while (row := statement.fetch()) is not None:
            rows.append(row)
    statement.close()
    return rows


def finish(path, texts, summary, codepage, scratch):
    database = Libmsi.Database.new(str(path), Libmsi.DbFlags.TRANSACT, None)
    # The code page every text of the tables is stored in, as an archive of tables sets it.
    codepage_table = scratch / "_ForceCodepage.idt"
    codepage_table.write_bytes(f"\r\n\r\n{codepage}\t_ForceCodepage\r\n".encode("ascii"))
    database.import_(str(codepage_table))
    for (table, key, row, column), text in texts.cells.items():
        query(database, f"UPDATE `{table}` SET `{column}` = ? WHERE `{key}` = ?", text, row)
        found = query(database, f"SELECT `{column}` FROM `{table}` WHERE `{key}` = ?", row)
        if [record.get_string(1) for record in found] != [text]:
            raise SystemExit(f"{table} {row}: {column} did not take \"{text}\"")

    info = Libmsi.SummaryInfo.new(database, len(summary))
    for prop, value in summary.items():
        if isinstance(value, str):
            info.set_string(prop, value)
        elif prop in (Libmsi.Property.CREATED_TM, Libmsi.Property.LASTSAVED_TM):
            info.set_filetime(prop, value)
        else:
            info.set_int(prop, value)
    info.save(database)
    database.commit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wixl", required=True)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--arch", default="x64")
    parser.add_argument("--define", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--file", action="append", default=[], metavar="NAME=PATH",
                        help="a file the source names, and where it is")
    parser.add_argument("--epoch-file", required=True, type=Path,
                        help="holds the artefact time; SOURCE_DATE_EPOCH, if set, wins")
    args = parser.parse_args()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or args.epoch_file.read_text().strip())

    preprocessed = preprocess(args.wixl, args.source, args.define)
    root = ElementTree.fromstring(preprocessed)
    product = root.find(wix("Product"))
    package = product.find(wix("Package"))
    texts = Texts(product)

    with tempfile.TemporaryDirectory(prefix="vorelan-msi-") as folder:
        scratch = Path(folder)
        stage = scratch / "files"
        stage.mkdir()
        contents = hashlib.sha256(preprocessed)
        for entry in sorted(args.file):
            name, path = entry.split("=", 1)
            shutil.copyfile(path, stage / name)
            os.utime(stage / name, (epoch, epoch))
            contents.update(name.encode() + b"\0" + (stage / name).read_bytes())
        source_for_wixl(root, stage / "package.wxs")
        built = scratch / "package.msi"
        # The cabinet keeps each file's time as a DOS time, which has no zone: UTC, whatever
        # the zone of the machine.
        subprocess.run([args.wixl, "-a", args.arch, "-o", str(built), "package.wxs"],
                       cwd=stage, env=dict(os.environ, TZ="UTC"), check=True)

        # A package code for each different package, the same for the same one.
        package_code = uuid.uuid5(uuid.UUID(product.get("UpgradeCode")), contents.hexdigest())
        time = FILETIME_1970 + epoch * 10_000_000
        codepage = int(product.get("Codepage"))
        summary = {
            Libmsi.Property.CODEPAGE: codepage,
            Libmsi.Property.SUBJECT: package.get("Description") or product.get("Name"),
            Libmsi.Property.COMMENTS: package.get("Comments") or "",
            Libmsi.Property.TEMPLATE: f"{args.arch};{product.get('Language')}",
            Libmsi.Property.UUID: "{" + str(package_code).upper() + "}",
            Libmsi.Property.CREATED_TM: time,
            Libmsi.Property.LASTSAVED_TM: time,
        }
        finish(built, texts, summary, codepage, scratch)
        args.output.parent.mkdir(parents=True, exist_ok=True)
        shutil.move(built, args.output)


if __name__ == "__main__":
    sys.exit(main())
