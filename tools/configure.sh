#!/bin/bash
# Configures a build folder, and configures it again whenever it is asked
# for with other options: `tools/configure.sh DIR [cmake options...]`.
# CMake alone keeps the options of the first run once DIR exists, so a
# changed option would silently not apply; the options (and the compiler
# asked for through CC/CXX) of the last run are kept in DIR/.configured-with.
set -euo pipefail
dir=$1
shift
wanted=$(printf '%s\n' "CC=${CC:-}" "CXX=${CXX:-}" "$@")
stamp="$dir/.configured-with"
if [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
if [ -f "$dir/CMakeCache.txt" ] && [ -f "$stamp" ] && [ "$(sed -n 1,2p "$stamp")" != "$(printf '%s\n' "CC=${CC:-}" "CXX=${CXX:-}")" ]; then
  # Another compiler cannot be switched to in place: CMake needs a fresh cache.
  rm -f "$dir/CMakeCache.txt"
fi
cmake -S . -B "$dir" -G Ninja "$@"
printf '%s\n' "$wanted" > "$stamp"
