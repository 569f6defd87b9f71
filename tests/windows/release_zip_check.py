# SPDX-License-Identifier: BSD-3-Clause
"""The release zip and its package-manager manifests, as files: what the zip
holds (exactly, in one folder of its name), that its documents and header are
the tree's, that no file names a folder of the machine that built it, and that
the winget and scoop manifests have the fields each format requires, filled
with the zip's name, version and SHA-256. Unpacks the zip into DEST.

    release_zip_check.py ZIP MANIFESTS SOURCE_DIR BUILD_DIR VERSION DEST
"""
import hashlib
import json
import os
import sys
import zipfile

import yaml

EXAMPLES = ["stream_info", "decode_to_wav", "feed_decode"]


def expected_files(version):
    top = "zorvex-%s-win64/" % version
    names = ["bin/zorvex.exe", "bin/zrqenc.exe", "bin/zorvex.dll", "include/zorvex.h",
             "lib/libzorvex.a", "lib/libzorvex.dll.a", "lib/zorvex.lib", "lib/zorvex.def",
             "lib/pkgconfig/zorvex.pc", "README.txt", "LICENSE", "CHANGELOG.md"]
    names += ["bin/%s.exe" % e for e in EXAMPLES] + ["examples/%s.c" % e for e in EXAMPLES]
    names += ["lib/cmake/zorvex/%s" % f for f in
              ["zorvexConfig.cmake", "zorvexConfigVersion.cmake", "zorvexTargets.cmake", "zorvexTargets-release.cmake"]]
    return top, {top + n for n in names}


def check_zip(path, source, build, version, problems):
    top, expected = expected_files(version)
    with zipfile.ZipFile(path) as z:
        files = {n for n in z.namelist() if not n.endswith("/")}
        for name in sorted(expected - files):
            problems.append("the zip lacks %s" % name)
        for name in sorted(files - expected):
            problems.append("the zip holds %s, which it should not" % name)
        same = {"README.txt": "README.md", "LICENSE": "LICENSE", "CHANGELOG.md": "CHANGELOG.md",
                "include/zorvex.h": "include/zorvex.h"}
        for name, tree_name in same.items():
            if top + name in files:
                with open(os.path.join(source, tree_name), "rb") as f:
                    if z.read(top + name) != f.read():
                        problems.append("%s in the zip differs from the tree's %s" % (name, tree_name))
        # The folders of the machine that built it, as a compiler or a tool
        # might have written them into a file.
        leaks = {os.path.realpath(d).encode() for d in (source, build)}
        for name in sorted(files):
            data = z.read(name)
            for leak in leaks:
                if leak in data or leak.replace(b"/", b"_") in data:
                    problems.append("%s names the build machine's folder %s" % (name, leak.decode()))
    return top.rstrip("/")


def require(manifest, fields, where, problems):
    for field in fields:
        if manifest.get(field) in (None, "", []):
            problems.append("%s lacks %s" % (where, field))


def check_winget(folder, version, zip_name, digest, top, names, problems):
    def load(suffix):
        with open(os.path.join(folder, "zorvex.zorvex%s.yaml" % suffix), encoding="utf-8") as f:
            return yaml.safe_load(f)

    identity = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
    version_file, installer, locale = load(""), load(".installer"), load(".locale.en-US")
    require(version_file, identity + ["DefaultLocale"], "the winget version manifest", problems)
    require(installer, identity + ["Installers"], "the winget installer manifest", problems)
    require(locale, identity + ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"],
            "the winget locale manifest", problems)
    for manifest, kind in ((version_file, "version"), (installer, "installer"), (locale, "defaultLocale")):
        if manifest.get("ManifestType") != kind:
            problems.append("winget: ManifestType %r where %r belongs" % (manifest.get("ManifestType"), kind))
        if manifest.get("PackageVersion") != version:
            problems.append("winget %s manifest: version %r, not %s" % (kind, manifest.get("PackageVersion"), version))
        if manifest.get("PackageIdentifier") != "zorvex.zorvex":
            problems.append("winget %s manifest: identifier %r" % (kind, manifest.get("PackageIdentifier")))
    if locale.get("PackageLocale") != version_file.get("DefaultLocale"):
        problems.append("winget: the locale manifest is not the default locale's")
    if locale.get("License") != "BSD-3-Clause":
        problems.append("winget: licence %r" % locale.get("License"))
    for entry in installer.get("Installers") or []:
        merged = dict(installer, **entry)
        require(merged, ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"],
                "a winget installer", problems)
        if merged.get("InstallerSha256") != digest.upper():
            problems.append("winget: InstallerSha256 %r is not the zip's %s" % (merged.get("InstallerSha256"), digest.upper()))
        if not str(merged.get("InstallerUrl", "")).endswith("/" + zip_name):
            problems.append("winget: InstallerUrl %r does not name %s" % (merged.get("InstallerUrl"), zip_name))
        if merged.get("InstallerType") == "zip":
            require(merged, ["NestedInstallerType", "NestedInstallerFiles"], "a winget zip installer", problems)
            for nested in merged.get("NestedInstallerFiles") or []:
                path = str(nested.get("RelativeFilePath", "")).replace("\\", "/")
                if path not in names:
                    problems.append("winget: NestedInstallerFiles names %r, which the zip lacks" % path)
                if merged.get("NestedInstallerType") == "portable" and not nested.get("PortableCommandAlias"):
                    problems.append("winget: the portable %r has no PortableCommandAlias" % path)


def check_scoop(path, version, zip_name, digest, top, names, problems):
    with open(path, encoding="utf-8") as f:
        manifest = json.load(f)
    require(manifest, ["version", "description", "homepage", "license", "bin"], "the scoop manifest", problems)
    if manifest.get("version") != version:
        problems.append("scoop: version %r, not %s" % (manifest.get("version"), version))
    if manifest.get("license") != "BSD-3-Clause":
        problems.append("scoop: licence %r" % manifest.get("license"))
    download = manifest.get("architecture", {}).get("64bit", manifest)
    require(download, ["url", "hash"], "the scoop manifest's 64-bit download", problems)
    if download.get("hash") != digest:
        problems.append("scoop: hash %r is not the zip's %s" % (download.get("hash"), digest))
    if not str(download.get("url", "")).endswith("/" + zip_name):
        problems.append("scoop: url %r does not name %s" % (download.get("url"), zip_name))
    folder = download.get("extract_dir", manifest.get("extract_dir", ""))
    bins = manifest.get("bin")
    for program in [bins] if isinstance(bins, str) else bins or []:
        path = "/".join(p for p in (folder, str(program).replace("\\", "/")) if p)
        if path not in names:
            problems.append("scoop: bin %r is not in the zip (as %s)" % (program, path))


def main():
    zip_path, manifests, source, build, version, dest = sys.argv[1:7]
    problems = []
    top = check_zip(zip_path, source, build, version, problems)
    with zipfile.ZipFile(zip_path) as z:
        names = set(z.namelist())
        z.extractall(dest)
    with open(zip_path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    zip_name = os.path.basename(zip_path)
    if zip_name != top + ".zip":
        problems.append("the zip is called %s, its folder %s" % (zip_name, top))
    check_winget(os.path.join(manifests, "winget"), version, zip_name, digest, top, names, problems)
    check_scoop(os.path.join(manifests, "scoop", "zorvex.json"), version, zip_name, digest, top, names, problems)
    for problem in problems:
        print("release zip: " + problem)
    if problems:
        return 1
    print("release zip: %d files in %s/, the winget and scoop manifests name it with SHA-256 %s"
          % (len([n for n in names if not n.endswith("/")]), top, digest))
    return 0


if __name__ == "__main__":
    sys.exit(main())
