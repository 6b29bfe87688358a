#!/usr/bin/env bash
# Builds a static Qt 6 (Core, Gui, Widgets, PrintSupport and what they pull
# in) for 64-bit Windows with MinGW-w64's POSIX-thread compilers, from
# Debian's own qt6-base source, the same version as the host Qt whose tools
# (moc, rcc, uic) the cross build uses.
#
#   tools/windows/build-qt.sh            build once, or reuse the cached build
#   tools/windows/build-qt.sh --check    also build and run the Widgets probe
#   tools/windows/build-qt.sh --print    print the prefix it would use and stop
#
# The result goes to a per-machine cache outside the checkout, because it
# takes half an hour on two cores and does not depend on the project's code:
#   ${PARCELWISE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parcelwise}/qt-VERSION-mingw-static-HASH
# where HASH covers the configure options, the toolchain and the patch, so a
# change to any of them builds a new tree beside the old one. A tree counts as
# complete only once its stamp file is written, after the install.
# The last line on stdout is the prefix, so callers can capture it:
#   QT_PREFIX=$(tools/windows/build-qt.sh | tail -n1)
#
# Environment: JOBS (parallel jobs, default: nproc), PW_KEEP_QT_BUILD=1 to
# keep the 3 GB build tree after the install.
PW_TAG=build-qt
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=common.sh
source "$here/common.sh"
pw_trap_errors

mode=build
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  --print) mode=print ;;
  -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) pw_die "unknown argument '$1' (use --check, --print or --help)" ;;
esac

jobs=${JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32
patch_file=$here/patches/qt6-base-windows-directwrite.patch

# The host tools must be the same Qt version as the target libraries.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
  pw_die "qt6-base-dev-tools is not installed: it provides moc, rcc and uic for the cross build"
qt_version=${host_version%%+*}
qt_version=${qt_version%%-*}
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

# Only what the program uses; the rest either costs build time or needs
# something MinGW or Debian's stripped source lacks (tablet events want
# wintab.h; direct2d is off because the plugin patch covers DirectWrite).
configure_opts=(
  -static -release -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu
  -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
  -no-feature-sql -no-feature-network -no-feature-tabletevent -no-feature-vulkan -no-feature-direct2d
)

toolchain_text="# Written by tools/windows/build-qt.sh: the compilers this Qt was built with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"

hash=$( { printf '%s\n' "$host_version" "${configure_opts[@]}"; printf '%s' "$toolchain_text"; cat "$patch_file"; } |
        sha256sum | cut -c1-10)
cache=${PARCELWISE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parcelwise}
prefix=$cache/qt-$qt_version-mingw-static-$hash
work=$prefix.build
stamp=$prefix/.parcelwise-complete

if [ "$mode" = print ]; then echo "$prefix"; exit 0; fi

build_qt() {
  pw_need_tools "$triplet-gcc-posix" "$triplet-g++-posix" "$triplet-windres" cmake ninja apt-get dpkg-source python3 patch
  [ -x /usr/lib/qt6/libexec/moc ] || pw_die "host moc not found in /usr/lib/qt6/libexec (install qt6-base-dev-tools)"
  [ -f "$host_cmake_dir/Qt6/Qt6Config.cmake" ] || pw_die "host Qt CMake files not found in $host_cmake_dir (install qt6-base-dev)"

  local start=$SECONDS
  pw_log "building Qt $host_version for Windows into $prefix (jobs: $jobs)"
  mkdir -p "$work"

  # Sources: fetched once; the patch is applied once, marked by a stamp.
  local src
  src=$(pw_unpacked_dir "$work/src" qt6-base)
  if [ -z "$src" ] || [ ! -f "$work/src/.unpacked" ]; then
    rm -rf "$work/src"
    pw_enable_deb_src
    pw_log "fetching qt6-base=$host_version"
    pw_fetch_source "$work/src" "qt6-base=$host_version" ||
      pw_die "apt-get source qt6-base=$host_version failed"
    src=$(pw_unpacked_dir "$work/src" qt6-base)
    [ -n "$src" ] || pw_die "qt6-base source did not unpack in $work/src"
    ( cd "$src" && patch -p1 --forward --quiet < "$patch_file" ) || pw_die "the DirectWrite patch does not apply to $src"
    touch "$work/src/.unpacked"
  fi

  # The toolchain lives in the prefix, since the installed Qt's own
  # qt.toolchain.cmake refers back to it.
  rm -f "$stamp"
  mkdir -p "$prefix"
  printf '%s' "$toolchain_text" > "$prefix/parcelwise-mingw-toolchain.cmake"

  local bld=$work/build log=$work/build.log
  mkdir -p "$bld"
  : > "$log"
  pw_log "log: $log"
  if [ ! -f "$bld/build.ninja" ]; then
    pw_log "configuring"
    ( cd "$bld" && "$src/configure" -prefix "$prefix" "${configure_opts[@]}" -- \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/parcelwise-mingw-toolchain.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" ) >> "$log" 2>&1 ||
      { tail -n 40 "$log" >&2; pw_die "Qt configure failed (full log: $log)"; }
  fi
  pw_log "compiling (about half an hour on two free cores)"
  cmake --build "$bld" --parallel "$jobs" >> "$log" 2>&1 ||
    { grep -n -m 20 -B2 -A8 'FAILED:\|error:' "$log" >&2 || tail -n 40 "$log" >&2; pw_die "Qt build failed (full log: $log)"; }
  pw_log "installing"
  cmake --install "$bld" >> "$log" 2>&1 || { tail -n 40 "$log" >&2; pw_die "Qt install failed (full log: $log)"; }

  for f in lib/libQt6Core.a lib/libQt6Gui.a lib/libQt6Widgets.a lib/libQt6PrintSupport.a \
           plugins/platforms/libqwindows.a lib/cmake/Qt6/Qt6Config.cmake; do
    [ -f "$prefix/$f" ] || pw_die "the install lacks $f"
  done
  cp "$log" "$prefix/parcelwise-build.log"
  { echo "qt6-base $host_version"; echo "built $(date -u +%FT%TZ) in $((SECONDS - start)) s";
    printf '%s\n' "${configure_opts[@]}"; } > "$stamp"
  if [ "${PW_KEEP_QT_BUILD:-0}" != 1 ]; then
    rm -rf "$work"
  fi
  pw_log "done in $((SECONDS - start)) s; installed tree: $(du -sh "$prefix" | cut -f1)"
}

# The probe: a small Widgets program cross-built against this Qt with the
# project's toolchain file, linked fully statically, run under Wine on a
# virtual display. It must draw, show a window and quit by itself.
check_qt() {
  pw_need_tools xvfb-run timeout "$triplet-objdump"
  local out=$root/build/windows/probe-qt exe
  rm -rf "$out"
  pw_log "building the Widgets probe in $out"
  cmake -S "$here/probe/qt" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DPW_QT_PREFIX="$prefix" >&2 ||
    pw_die "configuring the Qt probe failed"
  cmake --build "$out" >&2 || pw_die "building the Qt probe failed"
  exe=$out/pw_qt_probe.exe

  local dlls
  dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
  pw_log "imports: $(echo $dlls)"
  if echo "$dlls" | grep -qiE 'libstdc|libgcc|libwinpthread|qt6'; then
    pw_die "the probe needs MinGW or Qt DLLs: it is not fully static"
  fi

  pw_wine_setup "$root/build/windows/wineprefix-probe"
  pw_log "running the probe under Wine on a virtual display"
  local log=$out/run.log rc=0
  timeout 300 xvfb-run -a "$PW_WINE" "$exe" "$(winepath -w "$out/probe.png" 2>/dev/null)" > "$log" 2>&1 || rc=$?
  pw_wine_done
  tr -d '\r' < "$log" | grep '^probe:' >&2 || true
  [ "$rc" -eq 0 ] || { tail -n 20 "$log" >&2; pw_die "the Qt probe failed under Wine (exit $rc)"; }
  [ -s "$out/probe.png" ] || pw_die "the probe wrote no image"
  grep -q '^probe: platform windows' "$log" || pw_die "the probe did not run on the windows platform plugin"
  grep -q '^probe: ok' "$log" || pw_die "the probe did not finish"
  pw_log "Qt probe passed"
}

# Two runs on one machine (a developer's build beside a CI run) must never
# compile into the same tree at once: the second waits, then finds the stamp.
mkdir -p "$cache"
exec 9>"$prefix.lock"
if ! flock -n 9; then
  pw_log "another build of this Qt is running; waiting for it"
  flock 9
fi
if [ -f "$stamp" ]; then
  pw_log "reusing $prefix"
else
  build_qt
fi
exec 9>&-
[ "$mode" = check ] && check_qt
echo "$prefix"
