#!/usr/bin/env bash
# Cross-builds MuPDF and the libraries a PDF-only program needs, and ZBar's
# barcode decoder, as static libraries for 64-bit Windows (MinGW-w64, POSIX
# threads), from Debian's own source packages: MuPDF 1.25.1 from Debian 13
# (trixie) through tools/build-mupdf.sh, the one MuPDF the Linux builds link
# too (cached per machine, then copied into PREFIX), jbig2dec 0.20 from
# trixie as well, and the other libraries in the versions of the host's
# libzbar-dev and MuPDF's libraries, so the Windows program and the Linux
# one run the same code.
#
#   tools/windows/build-mupdf.sh [PREFIX]           build what is missing
#   tools/windows/build-mupdf.sh --check [PREFIX]   then run the probes under
#                                                    Wine and compare them
#                                                    with native builds
# PREFIX defaults to build/windows/prefix in the checkout. Sources are
# unpacked into build/windows/src, built in build/windows/build-mupdf.
#
# What goes in: freetype, jbig2dec, openjpeg2, libjpeg-turbo (built), the
# harfbuzz headers (MuPDF's HTML layout still compiles against them, but with
# HTML off nothing links it) and zlib from libz-mingw-w64-dev. What stays
# out: JavaScript (mujs), HTML/EPUB (gumbo, harfbuzz), colour management
# (lcms2, as in Debian's build) and the Noto/CJK/SIL fallback fonts; the 14
# base fonts are kept. ZBar: the decoder library only (tools/windows/zbar:
# no video, window, JPEG, ImageMagick, X, GTK, Qt or Python), with the
# symbologies of Debian's build. pixman, static, for the window's print
# previews (the Meson build of the upstream tree; see fetch_orig_only).
#
# Re-runnable: each library has a stamp in PREFIX/.stamps keyed by its
# version and build flags (MuPDF's also by its dependencies' stamps), and is
# rebuilt only when the key changes. To pick up a new Debian revision of a
# source, delete build/windows/src/PACKAGE.
#
# For CMake with cmake/mingw-w64.cmake:
#   -Dmupdf_DIR=PREFIX/lib/cmake/mupdf, then find_package(mupdf CONFIG) and
#   link mupdf::mupdf (static, with its libraries and zlib).
# For pkg-config: PKG_CONFIG_LIBDIR=PREFIX/lib/pkgconfig, `--static --libs mupdf`
# (and `zbar`, which has only a .pc file).
# The last line on stdout is PREFIX.
#
# Environment: JOBS (parallel jobs, default: nproc).
PW_TAG=build-mupdf
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=common.sh
source "$here/common.sh"
pw_trap_errors

mode=build
prefix_arg=
for arg in "$@"; do
  case "$arg" in
    --check) mode=check ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    -*) pw_die "unknown option '$arg' (use --check or --help)" ;;
    *) [ -z "$prefix_arg" ] || pw_die "only one PREFIX may be given"; prefix_arg=$arg ;;
  esac
done

win=$root/build/windows
cache=${PARCELWISE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parcelwise}
prefix=$(realpath -m "${prefix_arg:-$win/prefix}")
src_root=$win/src
bld_root=$win/build-mupdf
stamps=$prefix/.stamps
jobs=${JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix
toolchain=$root/cmake/mingw-w64.cmake
zlib_a=/usr/$triplet/lib/libz.a

# The host package each source is matched to: the Windows build takes the
# version installed here, so both builds run the same library code.
declare -A host_pkg=(
  [freetype]=libfreetype6 [jbig2dec]=libjbig2dec0
  [openjpeg2]=libopenjp2-7 [libjpeg-turbo]=libjpeg62-turbo [harfbuzz]=libharfbuzz0b
  [zbar]=libzbar0 [pixman]=libpixman-1-0
)

# Sources taken from Debian 13 (trixie) instead: jbig2dec 0.20 carries the
# security fixes 0.19 needed patches for.
declare -A trixie_pkg=([jbig2dec]=0.20-1+deb13u1)

# ---------------------------------------------------------------- sources

# The source version to build: the installed host library's, else the newest
# the source archive offers.
wanted_version() {
  local pkg=$1 v
  if [ -n "${trixie_pkg[$pkg]:-}" ]; then echo "${trixie_pkg[$pkg]}"; return 0; fi
  v=$(dpkg-query -W -f='${source:Version}' "${host_pkg[$pkg]}" 2>/dev/null || true)
  if [ -z "$v" ]; then
    pw_enable_deb_src
    v=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V | tail -n1)
    [ -n "$v" ] || pw_die "no source package '$pkg' in the archive"
    pw_log "$pkg: ${host_pkg[$pkg]} is not installed, taking the newest source, $v"
  fi
  echo "$v"
}

# The SHA-256 the signed source index gives for FILE of PKG at VERSION.
index_sha256() {
  apt-cache showsrc "$1" | awk -v ver="$2" -v file="$3" '
    /^Package: / { inrec = 0 }
    /^Version: / { inrec = ($2 == ver) }
    inrec && /^Checksums-Sha256:/ { insum = 1; next }
    /^[^ ]/ { insum = 0 }
    inrec && insum && $3 == file { print $1; exit }'
}

# fetch PKG: unpacks the wanted version into src/PKG once; src/PKG/.version
# names what is there.
fetch() {
  local pkg=$1 ver dir tmp
  ver=$(wanted_version "$pkg")
  dir=$src_root/$pkg
  if [ -f "$dir/.version" ] && [ -n "$(pw_unpacked_dir "$dir" "$pkg")" ] &&
     { [ "$(cat "$dir/.version")" = "$ver" ] || grep -qxF "wanted $ver" "$dir/.version"; }; then
    return 0
  fi
  pw_enable_deb_src
  rm -rf "$dir" "$dir.tmp"
  tmp=$dir.tmp
  mkdir -p "$tmp"
  pw_log "fetching $pkg=$ver"
  if [ -n "${trixie_pkg[$pkg]:-}" ]; then
    pw_fetch_trixie_source "$tmp" "$pkg=$ver" "$cache/apt-trixie"
    echo "$ver" > "$tmp/.version"
  elif pw_fetch_source "$tmp" "$pkg=$ver"; then
    echo "$ver" > "$tmp/.version"
  elif [ "$pkg" = jbig2dec ] && [[ $ver == *+deb* ]]; then
    fetch_jbig2dec_fallback "$ver" "$tmp"
  elif [ "$pkg" = pixman ]; then
    fetch_orig_only pixman "$ver" "$tmp"
  else
    pw_die "apt-get source $pkg=$ver failed"
  fi
  mv "$tmp" "$dir"
}

# The archive mirror has served 404 for jbig2dec's security update (its .dsc
# and the orig tarball path in the security pool) while its debian tarball
# was there. The orig tarball is the same for both revisions, so: build the
# previous revision, and when the update's debian tarball came through with
# the checksum of the signed index, apply the patches it adds.
fetch_jbig2dec_fallback() {
  local ver=$1 tmp=$2 base=${1%%+deb*} deb want have tree added p
  pw_warn "jbig2dec $ver (security update) could not be fetched; falling back to jbig2dec $base"
  deb=$tmp/jbig2dec_$ver.debian.tar.xz
  if [ -f "$deb" ]; then mv "$deb" "$tmp/../jbig2dec-update.debian.tar.xz"; deb=$tmp/../jbig2dec-update.debian.tar.xz; fi
  rm -rf "${tmp:?}"/*
  pw_fetch_source "$tmp" "jbig2dec=$base" || pw_die "apt-get source jbig2dec=$base failed too"
  tree=$(pw_unpacked_dir "$tmp" jbig2dec)
  printf '%s\nwanted %s\n' "$base" "$ver" > "$tmp/.version"
  want=$(index_sha256 jbig2dec "$ver" "jbig2dec_$ver.debian.tar.xz")
  have=$( [ -f "$deb" ] && sha256sum "$deb" | cut -d' ' -f1 || true)
  if [ -z "$have" ] || [ -z "$want" ] || [ "$have" != "$want" ]; then
    rm -f "$deb"
    pw_warn "jbig2dec is built WITHOUT the security fixes of $ver; rerun when the mirror serves it (rm -rf $src_root/jbig2dec)"
    return 0
  fi
  mkdir -p "$tmp/update"
  tar -xJf "$deb" -C "$tmp/update"
  rm -f "$deb"
  added=$(grep -vxFf <(grep -v '^#' "$tree/debian/patches/series") <(grep -v '^#' "$tmp/update/debian/patches/series") || true)
  for p in $added; do
    pw_log "jbig2dec: applying $p from $ver"
    patch -d "$tree" -p1 --forward --quiet < "$tmp/update/debian/patches/$p" || pw_die "jbig2dec: $p from $ver does not apply to $base"
    echo "patched $p" >> "$tmp/.version"
  done
  rm -rf "$tmp/update"
  pw_warn "jbig2dec: using $base plus the patches $ver adds ($(echo $added)), taken from its debian tarball (checksum matches the signed index)"
}

# The mirror has served 404 for pixman's Debian diff while its orig tarball
# came through. The diff only packages the library (the Meson build here does
# not read debian/), so the upstream tree is built when the tarball has the
# checksum of the signed index.
fetch_orig_only() {
  local pkg=$1 ver=$2 tmp=$3 up=${2%-*} orig want have
  orig=$tmp/${pkg}_$up.orig.tar.gz
  want=$(index_sha256 "$pkg" "$ver" "${pkg}_$up.orig.tar.gz")
  have=$( [ -f "$orig" ] && sha256sum "$orig" | cut -d' ' -f1 || true)
  [ -n "$want" ] && [ "$have" = "$want" ] || pw_die "apt-get source $pkg=$ver failed, and its orig tarball is missing or does not match the index"
  pw_warn "$pkg: the Debian diff of $ver could not be fetched; building the upstream $up tarball (checksum matches the signed index)"
  tar -xzf "$orig" -C "$tmp"
  [ -d "$tmp/$pkg-$up" ] || pw_die "$pkg: $orig did not unpack into $pkg-$up"
  printf '%s\norig only\n' "$ver" > "$tmp/.version"
}

# ---------------------------------------------------------------- building

cc_id() { "$cc" --version | head -n1; }
file_sum() { sha256sum "$@" | cut -c1-16 | tr '\n' ' '; }

# up_to_date NAME KEY: whether NAME was built with KEY.
up_to_date() { [ -f "$stamps/$1" ] && [ "$(cat "$stamps/$1")" = "$2" ]; }
mark_done() { mkdir -p "$stamps"; printf '%s' "$2" > "$stamps/$1"; }

# run_logged NAME CMD...: runs a build command into NAME's log; on failure
# shows the end of it.
run_logged() {
  local name=$1; shift
  local log=$bld_root/$name.log
  if ! "$@" >> "$log" 2>&1; then
    tail -n 30 "$log" >&2
    pw_die "$name: '$*' failed (full log: $log)"
  fi
}

# cmake_lib NAME SRC ARGS...: configure, build, install a CMake project.
cmake_lib() {
  local name=$1 src=$2; shift 2
  local b=$bld_root/$name
  rm -rf "$b"
  run_logged "$name" cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run_logged "$name" cmake --build "$b" --parallel "$jobs"
  run_logged "$name" cmake --install "$b"
}

declare -A built_time=()
step() {
  local name=$1 key=$2 fn=$3 t0=$SECONDS
  if up_to_date "$name" "$key"; then
    pw_log "$name: up to date"
    return 0
  fi
  pw_log "$name: building"
  rm -f "$stamps/$name"
  : > "$bld_root/$name.log"
  "$fn"
  mark_done "$name" "$key"
  built_time[$name]=$((SECONDS - t0))
  pw_log "$name: done in ${built_time[$name]} s"
}

freetype_flags=(-DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON)
build_freetype() { cmake_lib freetype "$(pw_unpacked_dir "$src_root/freetype" freetype)" "${freetype_flags[@]}"; }

openjpeg_flags=(-DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF)
build_openjpeg2() { cmake_lib openjpeg2 "$(pw_unpacked_dir "$src_root/openjpeg2" openjpeg2)" "${openjpeg_flags[@]}"; }

# Absolute install directories: a relative CMAKE_INSTALL_LIBDIR lands one
# level above the prefix with this version.
build_libjpeg_turbo() {
  cmake_lib libjpeg-turbo "$(pw_unpacked_dir "$src_root/libjpeg-turbo" libjpeg-turbo)" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
    -DCMAKE_INSTALL_BINDIR="$bld_root/libjpeg-turbo-tools" -DCMAKE_INSTALL_DATAROOTDIR="$bld_root/libjpeg-turbo-share" \
    -DCMAKE_INSTALL_DOCDIR="$bld_root/libjpeg-turbo-share/doc" -DCMAKE_INSTALL_MANDIR="$bld_root/libjpeg-turbo-share/man"
}

# jbig2.h defines `inline` away when it is not a macro, which turns MinGW's
# gnu_inline CRT functions into real definitions (duplicate llabs, _Exit...):
# making it a macro of itself keeps the keyword.
jbig2dec_cflags="-O2 -Dinline=inline"
build_jbig2dec() {
  local b=$bld_root/jbig2dec
  rm -rf "$b"
  cp -a "$(pw_unpacked_dir "$src_root/jbig2dec" jbig2dec)" "$b"
  # autogen.sh writes configure.ac from its template and passes its
  # arguments on to configure.
  ( cd "$b" && run_logged jbig2dec env CC="$cc" CFLAGS="$jbig2dec_cflags" ./autogen.sh \
      --host=$triplet --prefix="$prefix" --disable-shared --enable-static --without-libpng )
  run_logged jbig2dec make -C "$b" -j"$jobs" libjbig2dec.la
  run_logged jbig2dec make -C "$b" install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA
}

# MuPDF itself: tools/build-mupdf.sh builds it (or takes it from the
# per-machine cache) against the libraries above, and its archives and
# headers are copied into the prefix.
mupdf_xcflags="-DFZ_ENABLE_ICC=0 -DTOFU -DTOFU_CJK; no JS, HTML engine, HTML, EPUB, MOBI, FB2, TXT, Office"
# What consumers must agree on with the library: these change which parts of
# the public API do anything.
mupdf_defines="FZ_ENABLE_ICC=0;FZ_ENABLE_JS=0;FZ_ENABLE_HTML_ENGINE=0;FZ_ENABLE_HTML=0;FZ_ENABLE_EPUB=0;FZ_ENABLE_MOBI=0;FZ_ENABLE_FB2=0;FZ_ENABLE_TXT=0;FZ_ENABLE_OFFICE=0"
build_mupdf() {
  local built deps_key
  deps_key=$(cd "$stamps" && cat freetype jbig2dec openjpeg2 libjpeg-turbo | sha256sum | cut -c1-16)
  built=$(PW_WINDOWS_DEPS="$prefix" PW_DEPS_KEY="$deps_key" \
          PW_HARFBUZZ_SRC="$(pw_unpacked_dir "$src_root/harfbuzz" harfbuzz)/src" JOBS=$jobs \
          "$root/tools/build-mupdf.sh" mingw | tail -n1) || pw_die "tools/build-mupdf.sh mingw failed"
  [ -f "$built/lib/libmupdf.a" ] || pw_die "tools/build-mupdf.sh mingw gave no library in '$built'"
  rm -rf "$prefix/include/mupdf"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp -a "$built/include/mupdf" "$prefix/include/"
  cp "$built/lib/libmupdf.a" "$built/lib/libmupdf-third.a" "$prefix/lib/"
  echo "$built" > "$bld_root/mupdf.from"
}

# ZBar's own build (autotools) wants gettext's autopoint and an iconv and, on
# Windows, puts a GDI window into the library; a small CMake project builds
# the decoder from the same sources instead (see its header).
build_zbar() {
  local b=$bld_root/zbar
  rm -rf "$b" "$b-src"
  cp -a "$(pw_unpacked_dir "$src_root/zbar" zbar)" "$b-src"
  run_logged zbar patch -d "$b-src" -p1 --forward -i "$here/patches/zbar-decoder-reset-llp64.patch"
  cmake_lib zbar "$here/zbar" -DZBAR_SOURCE_DIR="$b-src"
}

# pixman (the window's print previews): its own Meson build, static, without
# its tests, GTK, libpng and OpenMP; SIMD paths as on the host.
pixman_flags="-Ddefault_library=static -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled"
build_pixman() {
  local b=$bld_root/pixman cross=$bld_root/pixman-cross.ini
  rm -rf "$b"
  printf '%s\n' "[binaries]" "c = '$cc'" "cpp = '$cxx'" "ar = '$triplet-ar'" "strip = '$triplet-strip'" \
    "windres = '$triplet-windres'" "pkg-config = 'false'" "[host_machine]" "system = 'windows'" \
    "cpu_family = 'x86_64'" "cpu = 'x86_64'" "endian = 'little'" > "$cross"
  # shellcheck disable=SC2086
  run_logged pixman meson setup "$b" "$(pw_unpacked_dir "$src_root/pixman" pixman)" --cross-file "$cross" \
    --buildtype=release --prefix="$prefix" --libdir=lib $pixman_flags
  run_logged pixman ninja -C "$b" -j "$jobs"
  run_logged pixman meson install -C "$b"
}

write_package_files() {
  local ver=$1
  mkdir -p "$prefix/lib/cmake/mupdf" "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/cmake/mupdf/mupdf-config.cmake" <<EOF
# MuPDF $ver for Windows x64 (MinGW-w64), static, written by
# tools/windows/build-mupdf.sh. Relocatable: paths are taken from this file's
# place. Use: -Dmupdf_DIR=<prefix>/lib/cmake/mupdf, find_package(mupdf CONFIG),
# target_link_libraries(... mupdf::mupdf).
get_filename_component(_mupdf_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET mupdf::mupdf)
  foreach(_mupdf_lib mupdf-third freetype jbig2dec jpeg openjp2)
    add_library(mupdf::\${_mupdf_lib} STATIC IMPORTED)
    set_target_properties(mupdf::\${_mupdf_lib} PROPERTIES
      IMPORTED_LOCATION "\${_mupdf_prefix}/lib/lib\${_mupdf_lib}.a")
  endforeach()
  add_library(mupdf::mupdf STATIC IMPORTED)
  set_target_properties(mupdf::mupdf PROPERTIES
    IMPORTED_LOCATION "\${_mupdf_prefix}/lib/libmupdf.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_mupdf_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "$mupdf_defines"
    INTERFACE_LINK_LIBRARIES "mupdf::mupdf-third;mupdf::freetype;mupdf::jbig2dec;mupdf::jpeg;mupdf::openjp2;$zlib_a")
endif()
set(MUPDF_INCLUDE_DIRS "\${_mupdf_prefix}/include")
set(MUPDF_LIBRARIES mupdf::mupdf)
unset(_mupdf_prefix)
EOF
  cat > "$prefix/lib/cmake/mupdf/mupdf-config-version.cmake" <<EOF
set(PACKAGE_VERSION "${ver%%+*}")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
  cat > "$prefix/lib/pkgconfig/mupdf.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: mupdf
Description: MuPDF for Windows x64 (MinGW-w64), static, PDF only
Version: ${ver%%+*}
Cflags: -I\${includedir} $(echo "$mupdf_defines" | sed 's/\([^;]*\)/-D\1/g; s/;/ /g')
Libs: -L\${libdir} -lmupdf
Libs.private: -lmupdf-third -lfreetype -ljbig2dec -ljpeg -lopenjp2 -lz
EOF
}

build_all() {
  pw_need_tools "$cc" "$cxx" "$triplet-ar" "$triplet-windres" cmake ninja meson make nasm autoconf automake libtoolize \
    patch apt-get dpkg-source python3 sha256sum
  [ -f "$zlib_a" ] || pw_die "$zlib_a is missing (install libz-mingw-w64-dev)"
  [ -f "$toolchain" ] || pw_die "$toolchain is missing"
  mkdir -p "$src_root" "$bld_root" "$prefix"
  local t0=$SECONDS p
  for p in freetype jbig2dec openjpeg2 libjpeg-turbo harfbuzz zbar pixman; do fetch "$p"; done
  local fetch_s=$((SECONDS - t0))

  local tc ver
  tc="$(cc_id) | $(file_sum "$toolchain")"
  ver() { head -n1 "$src_root/$1/.version"; }
  step freetype "freetype $(cat "$src_root/freetype/.version") | ${freetype_flags[*]} | $tc" build_freetype
  step jbig2dec "jbig2dec $(tr '\n' ' ' < "$src_root/jbig2dec/.version")| $jbig2dec_cflags | $tc" build_jbig2dec
  step openjpeg2 "openjpeg2 $(ver openjpeg2) | ${openjpeg_flags[*]} | $tc" build_openjpeg2
  step libjpeg-turbo "libjpeg-turbo $(ver libjpeg-turbo) | absolute dirs, static, no turbojpeg | $tc" build_libjpeg_turbo
  local deps
  deps=$(cd "$stamps" && cat freetype jbig2dec openjpeg2 libjpeg-turbo | sha256sum | cut -c1-16)
  # The shared script decides itself whether its cached build is current;
  # the step's key names what it was given.
  step mupdf "mupdf $(file_sum "$root/tools/build-mupdf.sh" "$root"/tools/mupdf/patches/*.patch) | harfbuzz $(ver harfbuzz) | deps $deps | $(cc_id)" build_mupdf
  write_package_files 1.25.1
  step zbar "zbar $(ver zbar) | $(file_sum "$here"/zbar/CMakeLists.txt "$here"/zbar/iconv_win32.c "$here"/zbar/include/iconv.h "$here/patches/zbar-decoder-reset-llp64.patch") | $tc" build_zbar
  step pixman "pixman $(ver pixman) | $pixman_flags | $tc" build_pixman
  pw_log "sources ready in ${fetch_s} s; total $((SECONDS - t0)) s; prefix $prefix ($(du -sh "$prefix" | cut -f1))"
}

# ---------------------------------------------------------------- the check

# The probe built natively against the Linux MuPDF and for Windows
# against the prefix, run on the same PDF: page count and page 1's text must
# be byte-identical, and the .exe must need no MinGW DLL.
check_mupdf() {
  local sample=$root/examples/sample-orders.pdf out=$win/probe-mupdf dlls rc=0
  pw_need_tools "$triplet-objdump" cmp
  [ -f "$sample" ] || pw_die "$sample is missing"
  rm -rf "$out"
  local linux
  linux=$("$root/tools/build-mupdf.sh" linux | tail -n1)
  pw_log "check: building the probe natively (the Linux build of the same MuPDF)"
  run_logged probe cmake -S "$here/probe/mupdf" -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -Dmupdf_DIR="$linux/lib/cmake/mupdf"
  run_logged probe cmake --build "$out/host"
  pw_log "check: building the probe for Windows (the prefix, through its CMake package)"
  run_logged probe cmake -S "$here/probe/mupdf" -B "$out/cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dmupdf_DIR="$prefix/lib/cmake/mupdf"
  run_logged probe cmake --build "$out/cross"

  dlls=$("$triplet-objdump" -p "$out/cross/mupdf_probe.exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
  pw_log "check: mupdf_probe.exe imports: $dlls($(stat -c %s "$out/cross/mupdf_probe.exe") bytes)"
  if echo "$dlls" | grep -qiE 'libstdc|libgcc|libwinpthread|zlib|libz|freetype|jpeg|openjp|jbig'; then
    pw_die "check: the probe needs DLLs beside it: it is not fully static"
  fi

  "$out/host/mupdf_probe" "$sample" > "$out/host.txt" || pw_die "check: the native probe failed"

  # A console program: Wine's display-less driver will do.
  unset DISPLAY WAYLAND_DISPLAY
  pw_wine_setup "$win/wineprefix-probe"
  pw_log "check: running the probe under Wine"
  "$PW_WINE" "$out/cross/mupdf_probe.exe" "$(winepath -w "$sample" 2>/dev/null)" > "$out/wine.txt" 2> "$out/wine.err" || rc=$?
  pw_wine_done
  [ "$rc" -eq 0 ] || { cat "$out/wine.err" >&2; pw_die "check: the probe failed under Wine (exit $rc)"; }
  if ! cmp "$out/host.txt" "$out/wine.txt" >&2; then
    diff "$out/host.txt" "$out/wine.txt" | head -n 20 >&2 || true
    pw_die "check: the Windows output differs from the native one"
  fi
  pw_log "check: $(head -n1 "$out/wine.txt"); page 1: $(($(wc -l < "$out/wine.txt") - 1)) lines, $(wc -c < "$out/wine.txt") bytes in all; byte-identical to the native build"
}

# The ZBar probe decodes one image natively (Debian's libzbar0) and under
# Wine (the prefix's ZBar): an EAN-13 and four QR codes, three of whose
# texts ZBar converts from their declared encodings with iconv (on Windows
# the stand-in in zbar/). The outputs must be byte-identical, with every
# symbol found, and the .exe must need no MinGW DLL.
check_zbar() {
  local out=$win/probe-zbar dlls rc=0
  rm -rf "$out"
  pw_log "check: building the ZBar probe natively (Debian's libzbar-dev) and for Windows (the prefix)"
  run_logged probe cmake -S "$here/probe/zbar" -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release
  run_logged probe cmake --build "$out/host"
  run_logged probe cmake -S "$here/probe/zbar" -B "$out/cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPW_TARGET_PREFIX="$prefix"
  run_logged probe cmake --build "$out/cross"

  dlls=$("$triplet-objdump" -p "$out/cross/zbar_probe.exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
  pw_log "check: zbar_probe.exe imports: $dlls"
  if echo "$dlls" | grep -qiE 'libstdc|libgcc|libwinpthread|zbar|iconv'; then
    pw_die "check: the ZBar probe needs DLLs beside it: it is not fully static"
  fi

  "$out/host/zbar_probe" --write "$out/symbols.pgm" || pw_die "check: the ZBar probe could not draw its image"
  "$out/host/zbar_probe" "$out/symbols.pgm" > "$out/host.txt" || pw_die "check: the native ZBar probe failed"
  [ "$(head -n1 "$out/host.txt")" = "symbols: 5" ] ||
    pw_die "check: the native ZBar probe found $(head -n1 "$out/host.txt"), not symbols: 5"
  unset DISPLAY WAYLAND_DISPLAY
  pw_wine_setup "$win/wineprefix-probe"
  pw_log "check: running the ZBar probe under Wine"
  "$PW_WINE" "$out/cross/zbar_probe.exe" "$(winepath -w "$out/symbols.pgm" 2>/dev/null)" > "$out/wine.txt" \
    2> "$out/wine.err" || rc=$?
  pw_wine_done
  [ "$rc" -eq 0 ] || { cat "$out/wine.err" >&2; pw_die "check: the ZBar probe failed under Wine (exit $rc)"; }
  if ! cmp "$out/host.txt" "$out/wine.txt" >&2; then
    diff "$out/host.txt" "$out/wine.txt" | head -n 20 >&2 || true
    pw_die "check: ZBar on Windows read the image differently from the native build"
  fi
  pw_log "check: ZBar read $(tail -n +2 "$out/wine.txt" | cut -d' ' -f1 | sort | uniq -c | sed 's/^ *//' | tr '\n' ' ')under Wine, byte-identical to the native build"
}

# One run at a time over the shared source and build folders: `make -j
# test-windows` starts this for the probes and for the command line at once.
mkdir -p "$win"
exec 8>"$win/.build-mupdf.lock"
flock 8

build_all
if [ "$mode" = check ]; then
  check_mupdf
  check_zbar
fi
echo "$prefix"
