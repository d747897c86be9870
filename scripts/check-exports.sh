#!/usr/bin/env bash
# Checks that a shared library exports the public API only: every dynamic symbol it
# defines belongs to a class or a namespace-scope function declared in the public
# headers (at global scope or in namespace orlevo), or is an operator or hash of a public
# type, or orlevo::runtimeVersion.
# Prints each symbol that is not, and fails.
#   scripts/check-exports.sh LIBRARY INCLUDE_DIR
set -euo pipefail
library="$1"
include="$2"

allowed="$(
  grep -rhoE '^(class|struct) [A-Za-z_][A-Za-z0-9_]*' "${include}" | awk '{print $2}'
  grep -rhE '^(\[\[nodiscard\]\] )?(inline |constexpr )*[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&]+[A-Za-z_][A-Za-z0-9_]*\(' "${include}" |
    grep -vE '^(class|struct|return|template|using|namespace|enum)' |
    grep -oE '^[^(]*\(' | grep -oE '[A-Za-z_][A-Za-z0-9_]*\($' | tr -d '('
)"

report="$(nm -D --defined-only -C "${library}" | cut -d' ' -f3- | grep -v '^ORLEVO_[0-9]*$' |
  awk -v allowed="${allowed}" '
    BEGIN { n = split(allowed, names, "\n"); for (i = 1; i <= n; i++) ok[names[i]] = 1 }
    {
      symbol = $0; name = symbol; sub(/@@.*$/, "", name)
      sub(/^(vtable for |typeinfo name for |typeinfo for |non-virtual thunk to )/, "", name)
      if (name == "orlevo::runtimeVersion()" || name ~ /^std::hash<ORV/ ||
          name ~ /^operator.*ORV/ || name ~ /^orlevo::operator/) next
      # The platform stand-ins and the engine interface live in namespace orlevo.
      if (name !~ /^orlevo::detail::/) sub(/^orlevo::/, "", name)
      match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
      head = substr(name, RSTART, RLENGTH)
      if (!(head in ok)) print "not public API: " symbol
    }')"
count="$(nm -D --defined-only "${library}" | wc -l)"
if [ -n "${report}" ]; then
  echo "${report}"
  echo "check-exports: $(wc -l <<<"${report}") of ${count} exported symbols are not public API" >&2
  exit 1
fi
echo "check-exports: ${count} exported symbols, all public API"
