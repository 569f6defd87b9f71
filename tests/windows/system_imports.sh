#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The Windows programs and the DLL import nothing but Windows' own DLLs (the
# C and C++ runtime and the thread library are linked in), so that they run
# copied anywhere; the examples import zorvex.dll besides.
#
#   tests/windows/system_imports.sh OBJDUMP FILE...
set -u
objdump=$1
shift
status=0
for file in "$@"; do
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$imports" ]; then
    echo "$file: $objdump finds no imports"
    status=1
    continue
  fi
  for dll in $imports; do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      zorvex.dll)
        case $(basename "$file") in
          zorvex.dll | zorvex.exe | zrqenc.exe)
            echo "$file imports $dll"
            status=1
            ;;
        esac
        ;;
      *)
        echo "$file imports $dll, which is no DLL of Windows' own"
        status=1
        ;;
    esac
  done
  echo "$file:" $imports
done
exit $status
