#!/usr/bin/env bash
# The demo on a fresh Debian 12 machine: installs what is missing, builds orlevo-play
# (release preset) and plays the demo channel of an in-process simulator. Arguments go
# to orlevo-play; without any it plays for 60 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
export CCACHE_BASEDIR="$PWD"
cmake --preset release >/dev/null
cmake --build --preset release --target orlevo-play
if [ $# -eq 0 ]; then
  set -- --duration 60
fi
exec build/release/Tools/orlevo-play/orlevo-play "$@"
