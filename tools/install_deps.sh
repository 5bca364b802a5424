#!/bin/bash
# Makes sure that what the build needs is there, and installs what is missing
# from Debian's packages where it can (as root, or through sudo):
#   tools/install_deps.sh demo    the program and its data tables (make demo)
#   tools/install_deps.sh tests   the tests too (make, make check; the default)
# The libraries are looked for by the build's own CMake search (tools/deps,
# cmake/KeltarDeps.cmake), so headers outside /usr/include count when CMake
# finds them there (BOOST_ROOT, GTest_ROOT, CMAKE_PREFIX_PATH). Whatever is
# still missing is named with the Debian package that provides it, and the
# script fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
case ${1:-tests} in
demo) tests=OFF ;;
tests) tests=ON ;;
*)
  echo "usage: $0 [demo|tests]" >&2
  exit 2
  ;;
esac

probe_dir=$(mktemp -d) || exit 2
trap 'rm -rf "$probe_dir"' EXIT

# Fills `missing` with "Debian package|what it provides" entries.
probe() {
  missing=()
  command -v cmake >/dev/null || missing+=("cmake|CMake 3.20 or later, the build system")
  command -v make >/dev/null || missing+=("make|GNU make")
  { command -v "${CC:-gcc}" && command -v "${CXX:-g++}"; } >/dev/null ||
    missing+=("g++|the C and C++ compilers (gcc, g++ with C++20)")
  # The libraries can be looked for only with CMake and the compilers.
  unprobed=0
  [ ${#missing[@]} -eq 0 ] || unprobed=1
  { command -v gzip && command -v gunzip; } >/dev/null ||
    missing+=("gzip|gzip and gunzip, for compressed tables and list-mode files")
  [ $unprobed -eq 0 ] || return 0
  rm -rf "${probe_dir:?}"/*
  if ! cmake -S tools/deps -B "$probe_dir" -DKELTAR_TESTS=$tests >"$probe_dir/log" 2>&1; then
    tail -20 "$probe_dir/log"
    echo "install_deps: the dependency probe failed (above): it needs CMake 3.20 or later" \
      "and working C and C++ compilers (Debian packages cmake, g++)" >&2
    exit 1
  fi
  local line
  while IFS= read -r line; do
    [ -n "$line" ] && missing+=("$line")
  done <"$probe_dir/missing.txt"
  return 0
}

# Installs the packages of `missing`; on failure sets `reason`.
reason=""
updated=0
install_missing() {
  local packages=() entry sudo=()
  for entry in "${missing[@]}"; do packages+=("${entry%%|*}"); done
  if ! command -v apt-get >/dev/null; then
    reason="there is no apt-get here"
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      reason="this is not root and there is no sudo"
      return 1
    fi
    # no password prompt without a terminal to answer it
    sudo=(sudo)
    [ -t 0 ] || sudo=(sudo -n)
  fi
  echo "installing missing packages: ${packages[*]}"
  if [ $updated -eq 0 ]; then
    "${sudo[@]}" apt-get update -q || {
      reason="apt-get update failed"
      return 1
    }
    updated=1
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" || {
    reason="apt-get install failed"
    return 1
  }
}

# Twice: CMake and the compilers first, when missing, then the libraries the
# probe can look for only with them.
for round in 1 2; do
  probe
  [ ${#missing[@]} -eq 0 ] && exit 0
  install_missing || break
done
[ -n "$reason" ] || probe
[ ${#missing[@]} -eq 0 ] && exit 0

packages=""
{
  echo "install_deps: the build needs, and does not find:"
  for entry in "${missing[@]}"; do
    printf '  %-14s %s\n' "${entry%%|*}" "${entry#*|}"
    packages+=" ${entry%%|*}"
  done
  if [ $unprobed -ne 0 ]; then
    [ $tests = ON ] && packages+=" libgtest-dev"
    packages+=" libboost-dev"
    echo "  and the libraries, which only CMake can look for: Boost.Math headers" \
      "(libboost-dev)$([ $tests = ON ] && echo ' and GoogleTest (libgtest-dev)')"
  fi
  echo "They could not be installed${reason:+ ($reason)}. Install the Debian packages:"
  echo "  apt-get install$packages"
  echo "as root (or what provides the same elsewhere; CMake finds headers and libraries"
  echo "outside the standard places through BOOST_ROOT, GTest_ROOT or CMAKE_PREFIX_PATH)."
} >&2
exit 1
