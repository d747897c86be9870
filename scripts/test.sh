#!/usr/bin/env bash
# The whole test run for a fresh Debian 12 machine: installs what is missing,
# then builds and runs every test, plainly and under the sanitizers, and ends with a
# short run of every fuzzer (the fuzz stage; FUZZ_SECONDS per fuzzer, 40 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

# Compiler cache entries keyed on paths relative to the checkout, so that a fresh
# clone reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD"
# Debug objects hash their build directory by default, which keeps a clone elsewhere from
# reusing them; the debug info's compilation directory is the price.
export CCACHE_NOHASHDIR=1

echo "== format: every C++ file follows .clang-format"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

echo "== layering: the helpers in Sources/Util include nothing of the platform layer"
if git grep -n '#include "Platform/' -- Sources/Util; then
  echo "Sources/Util must take platform pieces through its own interfaces" >&2
  exit 1
fi

echo "== docs: the public API reference builds with no warning"
scripts/docs.sh

presets=(dev plain asan tsan fuzz)
if [ $# -gt 0 ]; then
  presets=("$@")
fi

for preset in "${presets[@]}"; do
  if [ "${preset}" = plain ]; then
    # A consumer's build: no preset, plain Release and Debug configurations with each of
    # Debian's compilers, the library and its tools only (warnings stay warnings, as for
    # them, so the log is checked for any).
    for compiler in g++ clang++; do
      for type in Release Debug; do
        echo "== plain: ${type} build of the library and tools with ${compiler}"
        dir="build/plain-${compiler}-${type}"
        cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE="${type}" \
          -DCMAKE_CXX_COMPILER="${compiler}" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
          -DORLEVO_BUILD_TESTS=OFF -DORLEVO_BUILD_BENCHMARKS=OFF >/dev/null
        cmake --build "${dir}" | tee "${dir}/build.log"
        if grep -n "warning:" "${dir}/build.log"; then
          echo "a plain ${type} build with ${compiler} warns" >&2
          exit 1
        fi
      done
    done
    continue
  fi
  if [ "${preset}" = fuzz ]; then
    echo "== fuzz: build the fuzzers, run each for ${FUZZ_SECONDS:-40} s"
    scripts/fuzz.sh "${FUZZ_SECONDS:-40}"
    continue
  fi
  echo "== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  echo "== ${preset}: test"
  ctest --preset "${preset}"
  if [ "${preset}" = dev ]; then
    echo "== dev: install, then build examples/ against the installed package"
    prefix="$(mktemp -d)"
    cmake --install build/dev --prefix "${prefix}/install" >/dev/null
    cmake -S examples -B "${prefix}/build" -G Ninja -DCMAKE_PREFIX_PATH="${prefix}/install" >/dev/null
    cmake --build "${prefix}/build"
    echo "== dev: the Debian package, unpacked into another prefix: examples built (CMake and pkg-config) and run"
    (cd build/dev && cpack -G DEB -B "${prefix}/deb" >/dev/null)
    dpkg-deb -x "${prefix}"/deb/orlevo_*.deb "${prefix}/root"
    cmake -S examples -B "${prefix}/deb-build" -G Ninja -DCMAKE_PREFIX_PATH="${prefix}/root/usr" >/dev/null
    cmake --build "${prefix}/deb-build"
    pcdir="$(dirname "$(find "${prefix}/root" -name orlevo.pc)")"
    libdir="$(PKG_CONFIG_PATH="${pcdir}" pkg-config --variable=libdir orlevo)"
    # shellcheck disable=SC2046 # the flags are words
    c++ -std=c++20 -Wall -Wextra -Werror examples/host.cpp -o "${prefix}/host-pc" \
      $(PKG_CONFIG_PATH="${pcdir}" pkg-config --cflags --libs orlevo)
    scripts/run-example.sh "${prefix}/root/usr/bin/zanth-sim" "${libdir}" \
      "${prefix}/deb-build/orlevo-example-host" "${prefix}/host-pc" \
      "${prefix}/deb-build/orlevo-example-poll-host"
    rm -rf "${prefix}"
  fi
done
