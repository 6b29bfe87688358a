#!/usr/bin/env bash
# Builds the one MuPDF every build of Parcelwise links: 1.25.1 from Debian 13
# (trixie)'s source package, static, with the fixes in tools/mupdf/patches.
#
#   tools/build-mupdf.sh [linux|mingw]           build once, or reuse the cache
#   tools/build-mupdf.sh --print [linux|mingw]   print the prefix and stop
#
# linux (the default): against Debian 12's -dev libraries (freetype,
# harfbuzz, openjpeg, jbig2dec, libjpeg, zlib, gumbo, mujs), for the native
# builds (release, sanitizers, fuzzer, the package).
# mingw: for 64-bit Windows with MinGW-w64's POSIX-thread compilers, against
# the Windows libraries tools/windows/build-mupdf.sh builds into its prefix
# (PW_WINDOWS_DEPS, default build/windows/prefix; PW_HARFBUZZ_SRC, the
# harfbuzz headers; PW_DEPS_KEY, their builds' stamps); that script calls
# this one. JavaScript and every HTML-based handler stay out there (and with
# them gumbo), as before.
#
# The source comes through a private apt configuration (a deb-src line for
# trixie on this machine's mirror, signed by the Debian archive keyring):
# nothing under /etc/apt changes. The result goes to a per-machine cache
# outside the checkout, like the Windows Qt:
#   ${PARCELWISE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parcelwise}/mupdf-1.25.1-TARGET-HASH
# where HASH covers the source version, the make options, the compiler, the
# patches and the recipe's own revision (bump it when the steps change), so a
# change to any of them builds a new tree beside the old one. A tree counts
# only once its stamp file is written.
# The prefix holds lib/libmupdf.a, lib/libmupdf-third.a, include/ and a CMake
# package (lib/cmake/mupdf: find_package(mupdf 1.25 CONFIG), mupdf::mupdf),
# and share/doc/mupdf/copyright, the source's copyright statements.
# The last line on stdout is the prefix.
#
# Environment: JOBS (parallel jobs, default: nproc).
PW_TAG=build-mupdf
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=windows/common.sh
source "$here/windows/common.sh"
pw_trap_errors

mode=build
target=linux
extra_key=()
for arg in "$@"; do
  case "$arg" in
    --print) mode=print ;;
    linux|mingw) target=$arg ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) pw_die "unknown argument '$arg' (use linux, mingw, --print or --help)" ;;
  esac
done

mupdf_version=1.25.1
src_version=1.25.1+ds1-6+deb13u1
suite=trixie
jobs=${JOBS:-$(nproc)}
patches=("$here"/mupdf/patches/*.patch)
cache=${PARCELWISE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parcelwise}
triplet=x86_64-w64-mingw32

# ICC off and no fallback fonts, as Debian builds it and as before: outputs
# keep their own fonts, only the rendering of non-embedded non-Latin text
# would change.
xcflags="-DFZ_ENABLE_ICC=0 -DTOFU -DTOFU_CJK"
case "$target" in
  linux)
    # -fPIC: Debian 12's gcc links position-independent executables.
    xcflags="$xcflags -fPIC"
    cc=gcc
    defines="FZ_ENABLE_ICC=0"
    make_args=(OS=Linux HAVE_X11=no HAVE_GLUT=no HAVE_LIBCRYPTO=no)
    link_libs="mujs;gumbo;harfbuzz;freetype;openjp2;jbig2dec;jpeg;z;m;Threads::Threads"
    ;;
  mingw)
    deps=$(realpath -m "${PW_WINDOWS_DEPS:-$root/build/windows/prefix}")
    hb=${PW_HARFBUZZ_SRC:-}
    # The libraries' builds, as tools/windows/build-mupdf.sh stamped them.
    extra_key=("deps ${PW_DEPS_KEY:-}")
    [ -n "$hb" ] || pw_die "mingw: PW_HARFBUZZ_SRC must name harfbuzz's src folder (tools/windows/build-mupdf.sh sets it)"
    # Without any HTML-based handler MuPDF leaves gumbo out by itself.
    off="JS HTML_ENGINE HTML EPUB MOBI FB2 TXT OFFICE"
    for f in $off; do xcflags="$xcflags -DFZ_ENABLE_$f=0"; done
    # MinGW defines _M_AMD64, which turns on MuPDF's SSE 4.1 paths without
    # the compiler flags they need; the Linux build has them off as well.
    xcflags="$xcflags -DARCH_HAS_SSE=0"
    patches+=("$here"/mupdf/patches/windows/*.patch)
    cc=$triplet-gcc-posix
    defines="FZ_ENABLE_ICC=0$(for f in $off; do printf ';FZ_ENABLE_%s=0' "$f"; done)"
    # Its make target for MinGW does not ask pkg-config: the paths go by
    # hand, and the compilers are named because the unsuffixed MinGW names
    # are the win32 thread model.
    make_args=(OS=mingw64-cross CC="$cc" CXX="$triplet-g++-posix" LD="$cc" AR="$triplet-ar"
      WINDRES="$triplet-windres"
      SYS_FREETYPE_CFLAGS="-I$deps/include/freetype2" SYS_HARFBUZZ_CFLAGS="-I$hb"
      SYS_JBIG2DEC_CFLAGS="-I$deps/include" SYS_LIBJPEG_CFLAGS="-I$deps/include"
      SYS_OPENJPEG_CFLAGS="-I$deps/include/openjpeg-2.5 -DOPJ_STATIC"
      SYS_ZLIB_CFLAGS= SYS_GUMBO_CFLAGS= SYS_MUJS_CFLAGS= SYS_LCMS2_CFLAGS=)
    link_libs="\${_mupdf_prefix}/lib/libmupdf-third.a;$deps/lib/libfreetype.a;$deps/lib/libjbig2dec.a;$deps/lib/libjpeg.a;$deps/lib/libopenjp2.a;/usr/$triplet/lib/libz.a"
    ;;
esac
make_args+=(build=release USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes "XCFLAGS=$xcflags")

recipe=1
key=$( { printf '%s\n' "$recipe" "$src_version" "$target" "${make_args[@]}" "$link_libs" "$("$cc" --version | head -n1)" "${extra_key[@]}";
         cat "${patches[@]}"; } | sha256sum | cut -c1-10)
prefix=$cache/mupdf-$mupdf_version-$target-$key
stamp=$prefix/.parcelwise-complete
if [ "$mode" = print ]; then echo "$prefix"; exit 0; fi
if [ -f "$stamp" ]; then
  pw_log "MuPDF $mupdf_version ($target) is in the cache: $prefix"
  echo "$prefix"
  exit 0
fi

pw_need_tools "$cc" make apt-get dpkg-source patch python3 sha256sum flock
tx=$(command -v tx || true)
[ -n "$tx" ] || { [ -x /usr/libexec/afdko/tx ] && tx=/usr/libexec/afdko/tx; } ||
  pw_die "afdko's tx is missing (install afdko-bin): it makes MuPDF's base fonts"
urw=/usr/share/fonts/type1/urw-base35
[ -d "$urw" ] || pw_die "$urw is missing (install fonts-urw-base35)"

mkdir -p "$cache"
exec 9>"$cache/.mupdf-$mupdf_version.lock"
flock 9
[ -f "$stamp" ] && { pw_log "built meanwhile: $prefix"; echo "$prefix"; exit 0; }

# ---------------------------------------------------------------- source

src_dir=$cache/src/mupdf-$src_version
fetch_source() {
  [ -f "$src_dir/.complete" ] && return 0
  rm -rf "$src_dir" && mkdir -p "$src_dir"
  pw_fetch_trixie_source "$src_dir" "mupdf=$src_version" "$cache/apt-$suite"
  [ -n "$(pw_unpacked_dir "$src_dir" mupdf)" ] || pw_die "mupdf=$src_version did not unpack in $src_dir"
  touch "$src_dir/.complete"
}

# ---------------------------------------------------------------- build

# Debian strips the base fonts and the CMap tables from the source and
# makes them at build time (debian/replace-fonts.sh, debian/rules): the same
# steps, for exactly what a build without fallback fonts embeds.
prepare_tree() {
  local b=$1 f
  mkdir -p "$b/resources/fonts/urw/input"
  for f in "$urw"/*.t1; do ln -sf "$f" "$b/resources/fonts/urw/input/$(basename "$f")"; done
  mv "$b/resources/fonts/urw/input/D050000L.t1" "$b/resources/fonts/urw/input/Dingbats.t1"
  ( cd "$b/resources/fonts/urw" && PATH=$(dirname "$tx"):$PATH bash tocff.sh ) > "$work.log" 2>&1 ||
    { tail -n 20 "$work.log" >&2; pw_die "converting the base fonts with tx failed (log: $work.log)"; }
  mv "$b/resources/fonts/urw/D050000L.cff" "$b/resources/fonts/urw/Dingbats.cff"
  mkdir -p "$b/source/pdf/cmaps"
  ( cd "$b" && sh scripts/runcmapdump.sh > /dev/null ) || pw_die "making the CMap tables failed"
}

write_cmake_package() {
  mkdir -p "$prefix/lib/cmake/mupdf"
  cat > "$prefix/lib/cmake/mupdf/mupdf-config.cmake" <<EOF
# MuPDF $mupdf_version ($target), static, written by tools/build-mupdf.sh.
# Use: -Dmupdf_DIR=<prefix>/lib/cmake/mupdf, find_package(mupdf CONFIG),
# target_link_libraries(... mupdf::mupdf).
get_filename_component(_mupdf_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET mupdf::mupdf)
  if(NOT TARGET Threads::Threads)
    find_package(Threads REQUIRED)
  endif()
  add_library(mupdf::mupdf STATIC IMPORTED)
  set_target_properties(mupdf::mupdf PROPERTIES
    IMPORTED_LOCATION "\${_mupdf_prefix}/lib/libmupdf.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_mupdf_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "$defines"
    INTERFACE_LINK_LIBRARIES "$( [ "$target" = linux ] && printf '%s' "\${_mupdf_prefix}/lib/libmupdf-third.a;")$link_libs")
endif()
set(MUPDF_INCLUDE_DIRS "\${_mupdf_prefix}/include")
set(MUPDF_LIBRARIES mupdf::mupdf)
set(MUPDF_COPYRIGHT "\${_mupdf_prefix}/share/doc/mupdf/copyright")
unset(_mupdf_prefix)
EOF
  cat > "$prefix/lib/cmake/mupdf/mupdf-config-version.cmake" <<EOF
set(PACKAGE_VERSION "$mupdf_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
}

work=$prefix.build
t0=$SECONDS
fetch_source
rm -rf "$prefix" "$work"
mkdir -p "$(dirname "$work")"
cp -a "$(pw_unpacked_dir "$src_dir" mupdf)" "$work"
for p in "${patches[@]}"; do
  pw_log "applying $(basename "$p")"
  patch -d "$work" -p1 --forward --quiet < "$p" || pw_die "$(basename "$p") does not apply to mupdf $src_version"
done
prepare_tree "$work"
pw_log "building MuPDF $mupdf_version for $target (a few minutes; log: $work.log)"
if ! make -C "$work" -j"$jobs" "${make_args[@]}" prefix="$prefix" libs >> "$work.log" 2>&1 ||
   ! make -C "$work" "${make_args[@]}" prefix="$prefix" install-libs >> "$work.log" 2>&1; then
  tail -n 30 "$work.log" >&2
  pw_die "building MuPDF failed (full log: $work.log)"
fi
mkdir -p "$prefix/share/doc/mupdf"
cp "$work/debian/copyright" "$prefix/share/doc/mupdf/copyright"
write_cmake_package
rm -rf "$work"
printf '%s\n' "mupdf $src_version $target" > "$stamp"
pw_log "MuPDF $mupdf_version ($target) built in $((SECONDS - t0)) s: $prefix"
echo "$prefix"
