#!/usr/bin/env bash
# Builds the libFuzzer programs (fuzz preset: clang, ASan + UBSan) and runs each for a
# bounded time on its seed corpus and token dictionary.
#
#   scripts/fuzz.sh [seconds-per-fuzzer] [fuzzer...]
#
# Defaults: 45 seconds each, every Fuzz/*Fuzzer.cpp. FUZZ_RUNS=N also ends each fuzzer after N
# executions (for long runs: a large time with FUZZ_RUNS=10000000). New inputs go to a scratch corpus
# under build/fuzz/corpus/<fuzzer> (the seeds in Fuzz/corpus stay as committed), findings
# to build/fuzz/findings/<fuzzer>/, each run's output to build/fuzz/logs/<fuzzer>.log.
# Exits non-zero naming every crashing input when any fuzzer finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-45}"
shift || true
if ! [[ "${seconds}" =~ ^[0-9]+$ ]] || [ "${seconds}" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds-per-fuzzer] [fuzzer...]" >&2
  exit 2
fi

fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  for source in Fuzz/*Fuzzer.cpp; do
    fuzzers+=("$(basename "${source}" .cpp)")
  done
fi
for fuzzer in "${fuzzers[@]}"; do
  if [ ! -f "Fuzz/${fuzzer}.cpp" ]; then
    echo "fuzz: no such fuzzer: ${fuzzer} (see Fuzz/*Fuzzer.cpp)" >&2
    exit 2
  fi
done

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${fuzzers[@]}"

# Seeds beyond the fuzzer's own folder, and the dictionary it runs with.
extra_seeds() {
  case "$1" in
    HlsPlaylistFuzzer) echo Tests/data/fixtures/hls ;;
  esac
}
dictionary() {
  case "$1" in
    SourceConfigurationFuzzer) echo Fuzz/dict/source-configuration.dict ;;
    ZanthResponseFuzzer) echo Fuzz/dict/zanth-response.dict ;;
    PersonalInfoFuzzer) echo Fuzz/dict/personal-info.dict ;;
    FairplayDocumentFuzzer) echo Fuzz/dict/fairplay.xml.dict ;;
    AdUrlsFuzzer) echo Fuzz/dict/ad-urls.dict ;;
    UrlQueryFuzzer) echo Fuzz/dict/url-query.dict ;;
    HlsPlaylistFuzzer) echo Fuzz/dict/m3u8.dict ;;
  esac
}
max_length() {
  case "$1" in
    HlsPlaylistFuzzer) echo 65536 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failures=()
for fuzzer in "${fuzzers[@]}"; do
  scratch="build/fuzz/corpus/${fuzzer}"
  findings="build/fuzz/findings/${fuzzer}"
  log="build/fuzz/logs/${fuzzer}.log"
  mkdir -p "${scratch}" "${findings}" "$(dirname "${log}")"
  options=(-max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048
           -max_len="$(max_length "${fuzzer}")" -print_final_stats=1
           -artifact_prefix="${findings}/")
  [ -n "${FUZZ_RUNS:-}" ] && options+=(-runs="${FUZZ_RUNS}")
  dict="$(dictionary "${fuzzer}")"
  [ -n "${dict}" ] && options+=(-dict="${dict}")
  corpora=("${scratch}")
  [ -d "Fuzz/corpus/${fuzzer}" ] && corpora+=("Fuzz/corpus/${fuzzer}")
  extra="$(extra_seeds "${fuzzer}")"
  [ -n "${extra}" ] && corpora+=("${extra}")

  echo "== fuzz: ${fuzzer} for ${seconds} s"
  before="$(find "${findings}" -type f | wc -l)"
  status=0
  "build/fuzz/Fuzz/${fuzzer}" "${options[@]}" "${corpora[@]}" >"${log}" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE' "${log}" | tail -n 1 || true
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "${log}" || true
  if [ "${status}" -ne 0 ] || [ "$(find "${findings}" -type f | wc -l)" -ne "${before}" ]; then
    input="$(ls -t "${findings}"/* 2>/dev/null | head -n 1 || true)"
    echo "fuzz: ${fuzzer} FAILED (exit ${status}); input: ${input:-none saved}; log: ${log}" >&2
    grep -E 'ERROR: |runtime error: |fuzz invariant broken: ' "${log}" | head -n 5 >&2 || true
    failures+=("${fuzzer}: ${input:-${log}}")
  fi
done

if [ ${#failures[@]} -ne 0 ]; then
  echo "fuzz: findings:" >&2
  printf '  %s\n' "${failures[@]}" >&2
  echo "reproduce with: build/fuzz/Fuzz/<fuzzer> <input>" >&2
  exit 1
fi
echo "fuzz: ${#fuzzers[@]} fuzzer(s), no findings"
