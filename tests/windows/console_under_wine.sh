#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Under Wine: standard output on a console is refused as on a terminal, and
# the same run with standard output redirected to a file decodes; messages
# on the console show names beyond ASCII as they were written, while a pipe
# gets their UTF-8 bytes. Wine gives a program a console that answers
# GetConsoleMode only when it runs on a terminal, so the runs go through
# script(1), on a pseudo-terminal.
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
# Wine's console shows in the terminal what the program wrote, in the
# terminal's UTF-8 (LANG), whatever the console's code page (437 here): text
# written to it as UTF-8 bytes would come out as "Caf├⌐ ΓÇô ├£".
name='Café – Ü.zrq'
message="Can't open input file '$name': No such file or directory"
LANG=C.UTF-8 script -qec "'$ZORVEX_WINE_RUN' '$ZORVEX_EXE' '$name' out.wav" /dev/null </dev/null >console.txt 2>&1
status=$?
if [ $status -ne 1 ] || ! grep -qF "zorvex: $message" console.txt; then
  echo "a name beyond ASCII on the console: status $status (1 expected), console text:"
  cat console.txt
  exit 1
fi
LANG=C.UTF-8 "$ZORVEX_WINE_RUN" "$ZORVEX_EXE" --quiet "$name" out.wav </dev/null 2>pipe.txt
if ! printf 'zorvex: %s: %s\r\n' "$name" "$message" | cmp -s - pipe.txt; then
  echo "a name beyond ASCII through a pipe:"
  od -c pipe.txt
  exit 1
fi
echo "a Wine console as standard output is refused, a file is not; names reach the console and pipes as written"
