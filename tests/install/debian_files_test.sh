#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The Debian packaging (debian/) says what the sources say: its changelog's
# version is the project's (the packages are named by it), its symbols file
# lists exactly the functions zorvex.h exports (dpkg-gensymbols would fail
# the package build on any difference), and its copyright file carries the
# text of LICENSE. The packages themselves are built and tried by
# tools/debian_packages.sh, which needs root.
#
#   tests/install/debian_files_test.sh SOURCE_DIR VERSION
set -eu
test_name="debian files test"
# shellcheck source-path=SCRIPTDIR source=script_support.sh
. "$(dirname "$0")/script_support.sh"
source=$1 version=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorvex_debian.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

said=$(sed -n '1s/^zorvex (\([^)]*\)) .*/\1/p' "$source/debian/changelog")
[ "$said" = "$version" ] || fail "debian/changelog's latest entry is version '$said', not $version"

grep '^ZRQ_API' "$source/include/zorvex.h" | sed 's/^[^(]*[ *]\(zrq_[a-z0-9_]*\)(.*/\1/' | sort >"$tmp/declared"
[ -s "$tmp/declared" ] || fail "no ZRQ_API functions found in zorvex.h"
sed -n 's/^ \(zrq_[a-z0-9_]*\)@Base .*/\1/p' "$source/debian/libzorvex0.symbols" | sort >"$tmp/listed"
if ! cmp -s "$tmp/declared" "$tmp/listed"; then
  diff "$tmp/declared" "$tmp/listed" >&2 || true
  fail "debian/libzorvex0.symbols (+) does not list the functions of zorvex.h (-)"
fi
major=${version%%.*}
grep -qx "libzorvex.so.$major libzorvex$major #MINVER#" "$source/debian/libzorvex0.symbols" ||
  fail "debian/libzorvex0.symbols is not for libzorvex.so.$major in libzorvex$major"

# The licence's conditions and disclaimer, from "Redistribution" on: in the
# copyright file each line is indented by a space and an empty line is " .".
sed -n '/^Redistribution/,$p' "$source/LICENSE" >"$tmp/licence"
[ -s "$tmp/licence" ] || fail "LICENSE has no paragraph starting with Redistribution"
awk 'BEGIN { RS = "" } /^License: BSD-3-Clause\n/ { print }' "$source/debian/copyright" |
  sed -e '1d' -e 's/^ //' -e 's/^\.$//' >"$tmp/copyright"
if ! cmp -s "$tmp/licence" "$tmp/copyright"; then
  diff "$tmp/licence" "$tmp/copyright" >&2 || true
  fail "debian/copyright's BSD-3-Clause text (+) is not LICENSE's (-)"
fi
grep -q "^Copyright: 2026-2027 the zorvex authors$" "$source/debian/copyright" ||
  fail "debian/copyright does not name the zorvex authors' copyright of LICENSE"
grep -q "^Copyright (c) 2026-2027 the zorvex authors$" "$source/LICENSE" ||
  fail "LICENSE's copyright line is not the one debian/copyright names"
echo "ok: debian/ agrees with the version, zorvex.h and LICENSE"
