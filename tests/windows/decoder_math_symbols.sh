#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The decoder calls no function of the C library's mathematics whose results
# may differ between its implementations (pow, exp, sin, log and the like;
# exact ones such as fmod or trunc are fine), read from the symbols that the
# objects of the given static libraries leave undefined. The list is that of
# tests/e2e/portable_words_test.cpp, which reads a program's imports where
# the mathematics are a shared library's.
#
#   tests/windows/decoder_math_symbols.sh NM ARCHIVE...
set -u
nm=$1
shift
symbols=$("$nm" -P -u "$@" | awk '$2 == "U" { print $1 }' | sort -u)
if [ -z "$symbols" ]; then
  echo "$nm found no undefined symbol in $*"
  exit 1
fi
inexact='^(__imp_)?(__)?(pow|exp|exp2|exp10|expm1|log|log2|log10|log1p|logb|sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|cbrt|hypot|erf|erfc|lgamma|tgamma|j0|j1|jn|y0|y1|yn)[fl]?(_finite)?$'
found=$(printf '%s\n' "$symbols" | grep -E "$inexact")
if [ -n "$found" ]; then
  echo "the decoder calls inexact mathematics:"
  printf '%s\n' "$found"
  exit 1
fi
echo "$(printf '%s\n' "$symbols" | wc -l) undefined symbols, none of them inexact mathematics"
