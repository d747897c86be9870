#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Idempotent: silent when everything is present; runs `apt-get update` only
# when something has to be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev uuid-dev libexpat1-dev
  libsqlite3-dev libnl-route-3-dev libsystemd-dev libfmt-dev libcli11-dev
  libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy iproute2 ca-certificates doxygen
  chromium
  # The decoding engine, the demo media the simulator encodes, and the window tests.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-x xvfb x11-apps xauth
  # Wayland output: waylandsink's library, the client library, xdg-shell for orlevo-play's
  # window, and a headless compositor for the tests.
  libgstreamer-plugins-bad1.0-dev libwayland-dev wayland-protocols weston
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
