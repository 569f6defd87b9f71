# SPDX-License-Identifier: BSD-3-Clause
"""Opens a zorvex wheel as the zip it is and checks what it carries, as pip
will read it: run by tools/python_wheel.sh for the Linux wheel and by
tools/cross.sh windows for the Windows one, which no Python here can run.

    wheel_check.py WHEEL SOURCE_DIR VERSION PLATFORM LIBRARY

The wheel must be named zorvex-VERSION-py3-none-PLATFORM.whl and hold the
binding's modules as SOURCE_DIR/python/zorvex/ has them, SOURCE_DIR's
LICENSE, and LIBRARY byte for byte (as zorvex/zorvex.dll for a Windows
platform, else as zorvex/libzorvex.so.0), its metadata (version, licence,
numpy), a WHEEL file for platform files with that tag, and a RECORD whose
sizes and SHA-256 sums are those of every other file.
"""

import base64
import email.parser
import glob
import hashlib
import os
import sys
import zipfile


def fail(text):
    sys.exit(f"wheel_check: {text}")


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def main(wheel, source_dir, version, platform, library):
    tag = f"py3-none-{platform}"
    if os.path.basename(wheel) != f"zorvex-{version}-{tag}.whl":
        fail(f"{wheel} is not named zorvex-{version}-{tag}.whl")
    windows = platform.startswith("win")
    library_name = "zorvex/zorvex.dll" if windows else "zorvex/libzorvex.so.0"
    info = f"zorvex-{version}.dist-info"

    expected = {library_name: open(library, "rb").read(),
                "zorvex/LICENSE": open(os.path.join(source_dir, "LICENSE"), "rb").read()}
    for module in glob.glob(os.path.join(source_dir, "python", "zorvex", "*.py")):
        expected["zorvex/" + os.path.basename(module)] = open(module, "rb").read()
    if not any(name.endswith("/__init__.py") for name in expected):
        fail(f"no binding in {source_dir}/python/zorvex")

    with zipfile.ZipFile(wheel) as archive:
        if archive.testzip() is not None:
            fail(f"{wheel}: a member's CRC is wrong")
        members = {name: archive.read(name) for name in archive.namelist() if not name.endswith("/")}

    metadata_files = {f"{info}/{name}" for name in ("METADATA", "WHEEL", "RECORD", "top_level.txt")}
    missing = (set(expected) | metadata_files) - set(members)
    extra = set(members) - set(expected) - metadata_files
    if missing or extra:
        fail(f"the wheel lacks {sorted(missing)} and has besides {sorted(extra)}")
    for name, data in expected.items():
        if members[name] != data:
            fail(f"{name} in the wheel is not the file it was made from")

    if windows:
        # A PE file for x86-64 (machine 0x8664) that is a DLL (characteristic 0x2000).
        data = members[library_name]
        at = int.from_bytes(data[0x3C:0x40], "little")
        if data[:2] != b"MZ" or data[at:at + 4] != b"PE\0\0":
            fail(f"{library_name} is no PE file")
        machine = int.from_bytes(data[at + 4:at + 6], "little")
        characteristics = int.from_bytes(data[at + 22:at + 24], "little")
        if machine != 0x8664 or not characteristics & 0x2000:
            fail(f"{library_name}: machine {machine:#x}, characteristics {characteristics:#x}: not an x86-64 DLL")
    elif members[library_name][:4] != b"\x7fELF":
        fail(f"{library_name} is no ELF file")

    parser = email.parser.BytesParser()
    wheel_file = parser.parsebytes(members[f"{info}/WHEEL"])
    if wheel_file["Root-Is-Purelib"] != "false" or wheel_file.get_all("Tag") != [tag]:
        fail(f"WHEEL says Root-Is-Purelib {wheel_file['Root-Is-Purelib']}, tags {wheel_file.get_all('Tag')}")
    metadata = parser.parsebytes(members[f"{info}/METADATA"])
    found = (metadata["Name"], metadata["Version"], metadata["License"], metadata.get_all("Requires-Dist"))
    if found != ("zorvex", version, "BSD-3-Clause", ["numpy"]):
        fail(f"METADATA gives name, version, licence and requirements {found}")
    if members[f"{info}/top_level.txt"].split() != [b"zorvex"]:
        fail(f"top_level.txt is {members[info + '/top_level.txt']!r}")

    recorded = {}
    for line in members[f"{info}/RECORD"].decode().splitlines():
        name, digest, size = line.rsplit(",", 2)
        recorded[name] = (digest, size)
    if set(recorded) != set(members):
        fail(f"RECORD lists {sorted(recorded)}, the wheel holds {sorted(members)}")
    for name, data in members.items():
        if name == f"{info}/RECORD":
            if recorded[name] != ("", ""):
                fail(f"RECORD gives itself {recorded[name]}")
        elif recorded[name] != (record_hash(data), str(len(data))):
            fail(f"RECORD gives {name} {recorded[name]}, the file has {record_hash(data)}, {len(data)}")
    print(f"ok: {os.path.basename(wheel)}: {len(members)} files, {library_name} from {library}")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
