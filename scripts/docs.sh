#!/usr/bin/env bash
# Builds the public API reference (build/doxygen/html) with Doxygen and fails on
# any warning, an undocumented public declaration first among them.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build/doxygen
log=build/doxygen/warnings.log
# WARN_AS_ERROR=FAIL_ON_WARNINGS already makes doxygen exit non-zero; the log is
# checked as well so that a warning never passes silently.
status=0
doxygen Doxyfile 2>"${log}" || status=$?
if [ -s "${log}" ]; then
  cat "${log}" >&2
  echo "docs: $(grep -c . "${log}") warning line(s) from doxygen" >&2
  exit 1
fi
if [ "${status}" -ne 0 ]; then
  echo "docs: doxygen failed (exit ${status})" >&2
  exit "${status}"
fi
echo "docs: build/doxygen/html/index.html, no warnings"
