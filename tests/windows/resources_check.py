# SPDX-License-Identifier: BSD-3-Clause
"""The resources of the Windows programs and the DLL, read back with wrestool
(icoutils): the version information, with the project's version in its fixed
part and its strings and the licence's copyright line; for the programs the
application manifest's settings and the project's icon, image for image.

    resources_check.py WRESTOOL VERSION LICENSE ICON FILE...
"""
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def resource(wrestool, path, kind, raw=True):
    command = [wrestool, "-x", "--type=%d" % kind] + (["--raw"] if raw else []) + [path]
    # Empty where the file has no such resource.
    return subprocess.run(command, capture_output=True).stdout


def version_nodes(data, offset=0, end=None):
    """The VS_VERSIONINFO tree: (key, value bytes, value is text, children)."""
    end = len(data) if end is None else end
    nodes = []
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_start:value_start + value_size]
        children_start = (value_start + value_size + 3) & ~3
        nodes.append((key, value, is_text, version_nodes(data, children_start, offset + length)))
        offset = (offset + length + 3) & ~3
    return nodes


def check_version(data, version, copyright_line, name, problems):
    roots = version_nodes(data) if len(data) >= 6 + 32 else []
    if not roots or roots[0][0] != "VS_VERSION_INFO":
        problems.append("%s: no VS_VERSION_INFO" % name)
        return
    _, fixed, _, children = roots[0]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    numbers = [int(n) for n in version.split(".")] + [0]
    expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    if signature != 0xFEEF04BD:
        problems.append("%s: the fixed version information has signature %#x" % (name, signature))
    if (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        def dotted(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        problems.append("%s: fixed file and product versions %s and %s, not %s.0"
                        % (name, dotted(file_ms, file_ls), dotted(product_ms, product_ls), version))
    strings = {}
    for key, _, _, tables in children:
        if key == "StringFileInfo":
            for _, _, _, entries in tables:
                for entry_key, value, _, _ in entries:
                    strings[entry_key] = value.decode("utf-16-le").rstrip("\0")
    wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "zorvex",
              "LegalCopyright": copyright_line, "OriginalFilename": name}
    for key, value in wanted.items():
        if strings.get(key) != value:
            problems.append("%s: %s is %r, not %r" % (name, key, strings.get(key), value))
    if not strings.get("FileDescription"):
        problems.append("%s: no FileDescription" % name)


def check_manifest(data, name, problems):
    if not data:
        problems.append("%s: no manifest" % name)
        return
    root = ET.fromstring(data)
    def texts(tag):
        return [e.text for e in root.iter() if e.tag.endswith("}" + tag)]
    def attributes(tag, attribute):
        return [e.get(attribute) for e in root.iter() if e.tag.endswith("}" + tag)]
    if texts("activeCodePage") != ["UTF-8"]:
        problems.append("%s: the manifest's activeCodePage is %r" % (name, texts("activeCodePage")))
    if texts("longPathAware") != ["true"]:
        problems.append("%s: the manifest's longPathAware is %r" % (name, texts("longPathAware")))
    if WINDOWS_10_AND_11 not in [i.lower() for i in attributes("supportedOS", "Id") if i]:
        problems.append("%s: the manifest names no supportedOS of Windows 10 and 11" % name)
    if attributes("requestedExecutionLevel", "level") != ["asInvoker"]:
        problems.append("%s: the manifest asks for the execution level %r"
                        % (name, attributes("requestedExecutionLevel", "level")))


def icon_images(data):
    """An .ico file's images: (width, height, bits per pixel, bytes) each."""
    if len(data) < 6:
        return None, []
    _, kind, count = struct.unpack_from("<HHH", data)
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, bits, data[offset:offset + size]))
    return kind, images


def main():
    wrestool, version, license_path, icon_path = sys.argv[1:5]
    with open(license_path, encoding="utf-8") as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright (c) "))
    with open(icon_path, "rb") as f:
        icon = icon_images(f.read())
    problems = []
    for path in sys.argv[5:]:
        name = os.path.basename(path)
        check_version(resource(wrestool, path, RT_VERSION), version, copyright_line, name, problems)
        if name.endswith(".exe"):
            check_manifest(resource(wrestool, path, RT_MANIFEST), name, problems)
            # wrestool makes an .ico file of the program's icon group.
            if icon_images(resource(wrestool, path, RT_GROUP_ICON, raw=False)) != icon:
                problems.append("%s: its icon is not %s" % (name, icon_path))
    for problem in problems:
        print("resources: " + problem)
    if problems:
        return 1
    print("resources: version %s, \"%s\", the manifest and the icon in %s"
          % (version, copyright_line, ", ".join(os.path.basename(p) for p in sys.argv[5:])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
