# SPDX-License-Identifier: BSD-3-Clause
# shellcheck shell=sh disable=SC2154 # test_name and tmp are the sourcing script's
# What the install tests' shell scripts share; sourced after they set
# test_name (the name their failures are reported under) and, for quietly,
# tmp (their temporary folder).

fail() {
  echo "$test_name: FAILED: $*" >&2
  exit 1
}

# Runs a command whose output goes to a log ($tmp/step.log, in $log) that is
# shown only if it fails.
quietly() {
  log=$tmp/step.log
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "this command failed: $*"
  fi
}

# Fails unless each variable named is set and not empty (ctest sets them).
require_variables() {
  for var in "$@"; do
    eval "value=\${$var:-}"
    [ -n "$value" ] || fail "$var is not set (this test is run by ctest)"
  done
}
