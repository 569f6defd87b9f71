#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Under Wine: standard output on a console is refused as on a terminal, and
# the same run with standard output redirected to a file decodes. Wine gives
# a program a console that answers GetConsoleMode only when it runs on a
# terminal, so both runs go through script(1), on a pseudo-terminal.
#
# Environment: ZORVEX_WINE_RUN (the build's wine/run), ZORVEX_EXE and
# ZRQENC_EXE (the programs, as host paths).
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 2
"$ZORVEX_WINE_RUN" "$ZRQENC_EXE" --demo 1 a.zrq </dev/null || { echo "zrqenc failed"; exit 1; }

script -qec "'$ZORVEX_WINE_RUN' '$ZORVEX_EXE' a.zrq -" /dev/null </dev/null >console.txt 2>&1
status=$?
if [ $status -ne 1 ] || ! grep -q "standard output is a terminal; redirect it or name an output file" console.txt; then
  echo "standard output on the console: status $status (1 expected), console text:"
  cat console.txt
  exit 1
fi
if grep -q RIFF console.txt; then
  echo "a WAVE header reached the console"
  exit 1
fi

script -qec "'$ZORVEX_WINE_RUN' '$ZORVEX_EXE' a.zrq - > out.wav" /dev/null </dev/null >console.txt 2>&1
status=$?
if [ $status -ne 0 ] || [ "$(head -c 4 out.wav)" != RIFF ]; then
  echo "standard output redirected on the console: status $status (0 expected), console text:"
  cat console.txt
  exit 1
fi
echo "a Wine console as standard output is refused, a file is not"
