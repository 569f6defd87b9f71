#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the Debian packages from a clean clone of the committed tree
# (dpkg-buildpackage -us -uc -b, offline: the suite runs in the build
# through dh_auto_test unless DEB_BUILD_OPTIONS has nocheck), checks them
# with lintian (an error fails, warnings are shown), installs them with
# apt-get and uses each as its users do, in an environment with no
# GST_PLUGIN_PATH, LD_LIBRARY_PATH or PYTHONPATH:
#   gst-inspect-1.0 zrqdec and a decodebin pipeline (gstreamer1.0-zorvex),
#   python3 -c 'import zorvex' (python3-zorvex), a C program built with
#   pkg-config (libzorvex-dev), man -w (zorvex, zorvex-tools),
# each decoding the words "zorvex --raw-le" writes for a stream the
# installed zrqenc made. Then it purges the packages, and what apt-get
# brought in for them, and checks that the machine's packages and files are
# as they were. Needs root; run by .ci/run.
#
#   tools/debian_packages.sh [WORK_DIR]   (default: a temporary folder, removed afterwards)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "tools/debian_packages.sh: apt-get needs root" >&2; exit 1; }

fail() {
  echo "tools/debian_packages.sh: FAILED: $*" >&2
  exit 1
}

packages=(zorvex zorvex-tools libzorvex0 libzorvex-dev gstreamer1.0-zorvex python3-zorvex)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# Files that are there only while the packages are.
files=(/usr/bin/zorvex /usr/bin/zrqenc "/usr/lib/$multiarch/libzorvex.so.0" /usr/include/zorvex.h
  "/usr/lib/$multiarch/gstreamer-1.0/libgstzorvex.so" /usr/lib/python3/dist-packages/zorvex
  /usr/share/man/man1/zorvex.1.gz /usr/share/doc/libzorvex0)

apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
export DEBIAN_FRONTEND=noninteractive

installed_list() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | awk '$1 == "ii" { print $2, $3 }' | sort
}
before=$(installed_list)
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then
    fail "$package is installed already: this test installs and purges it"
  fi
done
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is there already, though no zorvex package is installed"
done

keep=${1:-}
if [ -n "$keep" ]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_debian.XXXXXX")
fi
# What apt-get is to install besides the packages (their dependencies the
# machine lacks), found before it installs them; purged with them.
brought=()
purge_all() {
  local present=()
  for package in "${packages[@]}" "${brought[@]}"; do
    if dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^.i'; then present+=("$package"); fi
  done
  [ ${#present[@]} -eq 0 ] || "${apt[@]}" purge "${present[@]}" >/dev/null
}
cleanup() {
  status=$?
  purge_all || status=1
  [ -n "$keep" ] || rm -rf "$work"
  exit $status
}
trap cleanup EXIT

# --- Build -----------------------------------------------------------------------
# The committed tree, as a clean clone has it; the packages land beside it.
rm -rf "$work/src"
mkdir -p "$work/src"
git clone --quiet --no-hardlinks "$root" "$work/src/zorvex"
log=$work/build.log
echo "building the packages (DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}), log in $log"
if ! (cd "$work/src/zorvex" && dpkg-source -I -b . >"$log" 2>&1 &&
      dpkg-buildpackage -us -uc -b -j"$(nproc)" >>"$log" 2>&1); then
  tail -n 60 "$log" >&2
  fail "dpkg-buildpackage failed"
fi
# dh_auto_test ran the suite (ctest's summary), unless asked not to.
case " ${DEB_BUILD_OPTIONS:-} " in
  *" nocheck "*) echo "note: nocheck: the suite did not run in the build" ;;
  *)
    summary=$(grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+$' "$log" || true)
    [ -n "$summary" ] || fail "the package build ran no test suite (no ctest summary in $log)"
    echo "ok: dh_auto_test: $summary"
    ;;
esac
cd "$work/src"
version=$(dpkg-parsechangelog -l zorvex/debian/changelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
debs=()
for package in "${packages[@]}"; do
  deb=$(ls "${package}_${version}_"{"$arch",all}.deb 2>/dev/null || true)
  [ -n "$deb" ] || fail "no package $package was built"
  debs+=("./$deb")
done

# --- lintian ---------------------------------------------------------------------
if ! lintian --fail-on error --display-level '>=warning' "zorvex_${version}.dsc" \
    "zorvex_${version}_${arch}.changes" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
grep -v '^running with root privileges' "$work/lintian.log" || true
echo "ok: lintian reports no errors"

# --- Install and use -----------------------------------------------------------------
mapfile -t brought < <("${apt[@]}" -s install "${debs[@]}" | awk '/^Inst / { print $2 }' |
  grep -vxF -f <(printf '%s\n' "${packages[@]}") || true)
[ ${#brought[@]} -eq 0 ] || echo "apt-get installs for them: ${brought[*]}"
"${apt[@]}" install "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
home=$work/home
mkdir -p "$home"
# A user's environment: nothing points at the build or the packages' folders.
as_user() {
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
cd "$home"
as_user zrqenc --demo 2 in.zrq
as_user zorvex --quiet --raw-le in.zrq cli.raw
as_user zorvex --quiet in.zrq cli.wav
[ -s cli.raw ] || fail "zorvex --raw-le wrote nothing"

as_user gst-inspect-1.0 zrqdec >inspect.out 2>&1 || fail "gst-inspect-1.0 zrqdec: $(cat inspect.out)"
# (On a merged /usr system GStreamer may name it through /lib.)
plugin=$(sed -n 's/^ *Filename  *//p' inspect.out)
if [ -z "$plugin" ] || [ "$(readlink -f "$plugin")" != "$(readlink -f "${files[4]}")" ]; then
  fail "gst-inspect-1.0 names the plugin file '$plugin', not ${files[4]}"
fi
grep -q "License  *BSD\$" inspect.out || fail "gst-inspect-1.0 gives no BSD licence: $(cat inspect.out)"
as_user gst-launch-1.0 -q filesrc location=in.zrq ! decodebin ! filesink location=gst.raw >gst.out 2>&1 ||
  fail "the decodebin pipeline: $(cat gst.out)"
cmp -s gst.raw cli.raw || fail "decodebin gives other words than zorvex --raw-le"
echo "ok: GStreamer finds zrqdec and decodebin decodes the words of zorvex --raw-le"

as_user python3 -c '
import sys, numpy, zorvex
if not zorvex.__file__.startswith("/usr/lib/python3/dist-packages/zorvex/"):
    sys.exit("zorvex was imported from " + zorvex.__file__)
data, rate = zorvex.read("in.zrq", "int32")
words = numpy.fromfile("cli.raw", "<i4").reshape(-1, 2)
if rate != 44100 or not numpy.array_equal(data, words):
    sys.exit("zorvex.read gives other words than zorvex --raw-le")
' || fail "the Python module"
echo "ok: import zorvex decodes the words of zorvex --raw-le"

# shellcheck disable=SC2046 # the flags are words
as_user cc -std=c99 -Wall -Wextra -Werror -o decode_to_wav "$work/src/zorvex/examples/decode_to_wav.c" \
  $(as_user pkg-config --cflags --libs zorvex) || fail "a C program built with pkg-config"
as_user ./decode_to_wav in.zrq out.wav >/dev/null || fail "the C program failed"
cmp -s out.wav cli.wav || fail "the C program wrote another file than zorvex"
echo "ok: a C program built with pkg-config --cflags --libs zorvex decodes as zorvex does"

for page in zorvex zrqenc; do
  found=$(as_user man -w "$page") || fail "man -w $page finds no page"
  [ "$found" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives $found"
done
echo "ok: man -w finds zorvex(1) and zrqenc(1)"
cd "$work"

# --- Purge -----------------------------------------------------------------------------
purge_all
after=$(installed_list)
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the installed packages are not those before the test (+: now)"
fi
for file in "${files[@]}"; do
  [ ! -e "$file" ] || fail "$file is left after the purge"
done
if ldconfig -p | grep -q libzorvex; then fail "the loader's cache still names libzorvex"; fi
echo "ok: purged; the machine's packages are those before the test"
