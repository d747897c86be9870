#!/usr/bin/env bash
# The demo on a fresh Debian 12 machine: installs what is missing, builds the shared
# library, orlevo-play and zanth-sim (release preset, so that `cmake --install
# build/release` works afterwards) and plays the demo channel of an in-process simulator.
# Arguments go to orlevo-play; without any it plays for 60 seconds. The demo keeps its
# state in a store of its own ($XDG_STATE_HOME/orlevo/demo/), never the real one.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
export CCACHE_BASEDIR="$PWD"
cmake --preset release >/dev/null
cmake --build --preset release --target orlevo_shared orlevo-play zanth-sim
if [ $# -eq 0 ]; then
  set -- --duration 60
fi
exec build/release/Tools/orlevo-play/orlevo-play "$@"
