#!/usr/bin/env bash
# Runs example hosts against a zanth-sim demo on a free loopback port, each for its ten
# seconds of play; fails when a host exits with an error.
#   scripts/run-example.sh ZANTH_SIM LIBDIR HOST...
set -euo pipefail
sim="$1"
libdir="$2"
shift 2
work="$(mktemp -d)"
trap 'kill "${sim_pid}" 2>/dev/null || true; rm -rf "${work}"' EXIT
# Real media where the simulator can encode it (the first run encodes it into the cache).
media=()
if LD_LIBRARY_PATH="${libdir}" "${sim}" --help | grep -q -- '--media'; then
  media=(--media)
fi
LD_LIBRARY_PATH="${libdir}" "${sim}" --demo "${media[@]}" --port 0 >"${work}/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1200); do
  grep -q "listening on" "${work}/sim.out" && break
  sleep 0.1
done
server="$(grep -o 'http://127.0.0.1:[0-9]*' "${work}/sim.out" | head -1)"
[ -n "${server}" ] || { echo "run-example: zanth-sim did not start" >&2; cat "${work}/sim.out" >&2; exit 1; }
for host in "$@"; do
  echo "run-example: $(basename "${host}") against ${server}"
  XDG_STATE_HOME="${work}/state" LD_LIBRARY_PATH="${libdir}" \
    "${host}" "${server}" demo-token demo-owner demo-live >"${work}/host.out" 2>&1 || {
    echo "run-example: $(basename "${host}") failed:" >&2
    cat "${work}/host.out" >&2
    exit 1
  }
  grep -q "final beacon: sent" "${work}/host.out" || {
    echo "run-example: $(basename "${host}") did not see its final beacon sent:" >&2
    cat "${work}/host.out" >&2
    exit 1
  }
  grep -q "source loaded" "${work}/host.out" || {
    echo "run-example: $(basename "${host}") never loaded its source:" >&2
    cat "${work}/host.out" >&2
    exit 1
  }
done
