#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the Python wheel and the sdist as the README says (python3 -m build
# --no-isolation, Debian's python3-build), on a copy of the tree, and uses
# them as a Python user does, on a machine with no libzorvex installed:
#   - the wheel holds the binding and the library it loads (wheel_check.py),
#     and the library needs no newer glibc than the README says;
#   - pip installs it into a fresh venv (system packages for numpy only), where
#     "import zorvex" decodes the words the command line decodes, with the
#     wheel's library; pip uninstall leaves the venv as it was;
#   - pip installs the sdist the same way, building the library from the
#     sources it carries.
# Run by .ci/run after the native build.
#
#   tools/python_wheel.sh [BUILD_DIR]   (default: build in the tree; its zorvex and zrqenc make the streams)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
python=/usr/bin/python3

fail() {
  echo "tools/python_wheel.sh: FAILED: $*" >&2
  exit 1
}

for program in "$build/zorvex" "$build/zrqenc"; do
  [ -x "$program" ] || fail "$program is not built (the native build first)"
done
"$python" -c 'import build, setuptools, wheel, venv, ensurepip' 2>/dev/null ||
  fail "$python lacks build, setuptools, wheel or venv (python3-build python3-setuptools python3-wheel python3-venv)"
# Nothing else may offer a libzorvex or a zorvex module: the wheel's own
# must be the one that works.
if ldconfig -p | grep -q libzorvex; then fail "the system's loader knows a libzorvex: $(ldconfig -p | grep libzorvex)"; fi
if "$python" -c 'import zorvex' 2>/dev/null; then fail "$python imports a zorvex already"; fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_wheel.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$root/python/zorvex/__init__.py")
platform=$("$python" -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')

# The tree as it is (committed or not), without build folders.
mkdir "$tmp/tree"
(cd "$root" && git ls-files -co --exclude-standard | grep -v '^build' | tar -cf - -T -) | (cd "$tmp/tree" && tar -xf -)
quietly() {
  if ! "$@" >"$tmp/step.log" 2>&1; then
    cat "$tmp/step.log" >&2
    fail "this command failed: $*"
  fi
}
quietly "$python" -m build --wheel --no-isolation --outdir "$tmp/dist" "$tmp/tree/python"
quietly "$python" -m build --sdist --no-isolation --outdir "$tmp/dist" "$tmp/tree/python"
wheel=$tmp/dist/zorvex-$version-py3-none-$platform.whl
sdist=$tmp/dist/zorvex-$version.tar.gz
[ -f "$wheel" ] && [ -f "$sdist" ] || fail "the build made $(ls "$tmp/dist")"
library=$(ls "$tmp"/tree/python/build/temp.*/libzorvex/libzorvex.so.0)
"$python" "$root/tests/install/wheel_check.py" "$wheel" "$root" "$version" "$platform" "$library"

# The library asks only for the C library, its maths library and the C++
# runtime, in versions no newer than the README names.
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "ld-linux-x86-64.so.2 libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] ||
  [ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] || fail "the wheel's library needs $needed"
newest() { objdump -T "$library" | grep -o "$1[0-9.]*" | sort -uV | tail -n 1; }
glibc=$(newest GLIBC_) cxxabi=$(newest CXXABI_)
grep -q "glibc ${glibc#GLIBC_} or later" "$root/README.md" || fail "the README does not say the wheel needs glibc ${glibc#GLIBC_}"
grep -q "$cxxabi" "$root/README.md" || fail "the README does not say the wheel needs the C++ runtime's $cxxabi"
echo "ok: the wheel's library needs $needed($glibc, $cxxabi), as the README says"

# The streams and what the command line makes of them.
"$build/zrqenc" --demo 1.5 "$tmp/tagged.zrq" 2>/dev/null
printf 'TAG%-30s%-30s%-30s%-4s%-28s\000\005\021' "Title" "Artist" "Album" "2020" "Comment" >>"$tmp/tagged.zrq"
"$build/zorvex" --quiet "$tmp/tagged.zrq" "$tmp/cli.wav"

venv=$tmp/venv
"$python" -m venv --system-site-packages "$venv"
site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
snapshot() { (cd "$venv" && find . -print | LC_ALL=C sort); }
snapshot >"$tmp/venv.before"
for package in "$wheel" "$sdist"; do
  name=$(basename "$package")
  quietly env -i HOME="$tmp" PATH=/usr/bin:/bin "$venv/bin/pip" install --no-index --no-cache-dir \
    --no-build-isolation "$package"
  [ -f "$site/zorvex/libzorvex.so.0" ] || fail "$name: pip installed no $site/zorvex/libzorvex.so.0"
  env -i HOME="$tmp" PATH=/usr/bin:/bin "$venv/bin/python" "$root/tests/install/python_package_check.py" \
    "$site" "$tmp/cli.wav" "$tmp/tagged.zrq" "$version" "$site/zorvex/libzorvex.so.0" metadata ||
    fail "$name: the installed package does not work"
  # The archive tests, whose workers (Dask's and a process pool's) run in the
  # venv's interpreter with no variable that says where the package or its
  # library is: they find them as installed by the wheel.
  if [ "$package" = "$wheel" ]; then
    ZORVEX_INSTALLED_PYTHON=$venv/bin/python ZORVEX_BINARY=$build/zorvex ZRQENC_BINARY=$build/zrqenc \
      ZORVEX_LIBRARY=$site/zorvex/libzorvex.so.0 PYTHONPATH=$root/python/tests PYTHONDONTWRITEBYTECODE=1 \
      quietly "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests/test_archives.py"
    summary=$(tail -n 1 "$tmp/step.log")
    case "$summary" in *skipped*|*deselected*|"") fail "$name: the archive tests did not all run: $summary" ;; esac
    echo "ok: $name: the archive tests' workers decode with the installed wheel ($summary)"
  fi
  quietly env -i HOME="$tmp" PATH=/usr/bin:/bin "$venv/bin/pip" uninstall --yes zorvex
  snapshot >"$tmp/venv.after"
  if ! cmp -s "$tmp/venv.before" "$tmp/venv.after"; then
    diff "$tmp/venv.before" "$tmp/venv.after" >&2 || true
    fail "$name: pip uninstall left the venv otherwise than it was (+: now)"
  fi
  echo "ok: $name installs into a fresh venv, decodes as zorvex does, and uninstalls without a trace"
done
