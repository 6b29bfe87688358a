#!/usr/bin/env bash
# The Debian package as a user gets it. Looks inside the .deb that
# `make package` made (contents, permissions, dependencies, desktop entry,
# AppStream metadata, lintian), installs it with apt, and runs what it
# installed: both programs' --version, an analysis of the sample, the window
# on Qt's offscreen platform and under a virtual X server, and the manual
# pages. Changes the machine: the package stays installed.
#
# usage: tests/package/check.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
sample=examples/sample-orders.pdf
app_id=io.github.parcelwise.Parcelwise
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo

fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo; echo "== $*"; }
passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Starts "$@" in the background and reports whether it is still running
# after $wait_s seconds; ends it with SIGTERM either way. Its output goes to
# $work/$name.out and .err.
still_running_after() {
    local name=$1 wait_s=$2
    shift 2
    "$@" >"$work/$name.out" 2>"$work/$name.err" &
    local pid=$!
    pids+=("$pid")
    sleep "$wait_s"
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && rc=0 || rc=$?
        echo "--- $name ended early (exit $rc); its errors:" >&2
        cat "$work/$name.err" >&2
        return 1
    fi
    kill -TERM "$pid"
    wait "$pid" || true
}

# --- the package file ------------------------------------------------------
step "package file"
debs=("$build"/parcelwise_*_amd64.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "expected one $build/parcelwise_*_amd64.deb, found: ${debs[*]}"
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "parcelwise_${version}_amd64.deb" ] || fail "$deb is not named after its version $version"
built_version=$("$build/cli/parcelwise-cli" --version | head -n 1)
[ "$built_version" = "parcelwise-cli $version" ] || fail "package version $version, built program says '$built_version'"
ok "$deb, version $version, as the built program reports"

step "contents and permissions"
dpkg-deb -c "$deb" >"$work/contents"
expected=(
    ./usr/bin/parcelwise ./usr/bin/parcelwise-cli
    "./usr/share/applications/$app_id.desktop"
    "./usr/share/metainfo/$app_id.metainfo.xml"
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    ./usr/share/man/man1/parcelwise-cli.1.gz ./usr/share/man/man1/parcelwise.1.gz
    ./usr/share/doc/parcelwise/copyright ./usr/share/doc/parcelwise/changelog.gz
    ./usr/share/doc/parcelwise/README.md
)
for size in 16 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
for path in "${expected[@]}"; do
    grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
# Owned by root; programs 0755, other files 0644, directories 0755.
awk '$2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
     /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
     /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
     /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6; bad = 1 }
     END { exit bad }' "$work/contents" || fail "files with the wrong owner or mode (above)"
dpkg-deb --ctrl-tarfile "$deb" | tar -tv >"$work/control-contents"
awk '/^-/ && ($1 != "-rw-r--r--" || $2 != "root/root") { print $1 " " $2 ": " $6; bad = 1 }
     END { exit bad }' "$work/control-contents" || fail "control files with the wrong owner or mode (above)"
ok "${#expected[@]} expected files; owners and modes, also of the control files, as Debian wants"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
for program in parcelwise parcelwise-cli; do
    file "$work/root/usr/bin/$program" | grep -q ', stripped' || fail "usr/bin/$program is not stripped"
done
for size in 16 32 48 64 128 256; do
    file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" | grep -q "PNG image data, $size x $size," ||
        fail "the ${size}x${size} icon is not a $size x $size PNG"
done
ok "programs stripped; icons of the sizes their folders name"

step "dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The window needs Qt's X11 platform plugin at run time, which no linking
# shows: whichever package holds it must be among the dependencies.
xcb_package=$(dpkg -S '*/qt6/plugins/platforms/libqxcb.so' | head -n 1 | cut -d: -f1)
for needed in libc6 libqt6widgets6 libcups2 "$xcb_package"; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
ok "libc6, Qt Widgets, CUPS and the X11 platform plugin's package ($xcb_package) are dependencies"

# --- metadata ----------------------------------------------------------------
step "desktop entry"
desktop=$work/root/usr/share/applications/$app_id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
grep -qx 'Exec=parcelwise %F' "$desktop" || fail "Exec is not 'parcelwise %F'"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon is not $app_id"
grep -qx 'MimeType=application/pdf;' "$desktop" || fail "MimeType is not application/pdf"
ok "desktop-file-validate passes with no remarks; Exec, Icon and MimeType as meant"

step "AppStream metadata"
# No network in CI: the URLs are not fetched.
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
# The metadata, desktop entry and icons read together, as software centres do.
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"
grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metadata has no release $version"
ok "appstreamcli validate and validate-tree pass; release $version listed"

step "lintian"
lintian --info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian" || true
if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors (above)"; fi
ok "lintian: no errors ($(grep -c '^W:' "$work/lintian" || true) warnings)"

# --- installed ---------------------------------------------------------------
step "install"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall --no-install-recommends "./$deb" \
    >"$work/apt" 2>&1 || { cat "$work/apt"; fail "apt-get install ./$deb"; }
tail -n 3 "$work/apt"
[ "$(dpkg-query -W -f='${Status} ${Version}' parcelwise)" = "install ok installed $version" ] ||
    fail "dpkg does not list parcelwise $version as installed"
ok "apt-get installed parcelwise $version"

step "installed parcelwise-cli"
/usr/bin/parcelwise-cli --version | tee "$work/cli-version"
fz_version=$(sed -n 's/^#define FZ_VERSION "\(.*\)"$/\1/p' "$(tools/build-mupdf.sh --print linux)/include/mupdf/fitz/version.h")
printf 'parcelwise-cli %s\nMuPDF %s\n' "$version" "$fz_version" | diff - "$work/cli-version" ||
    fail "parcelwise-cli --version"
/usr/bin/parcelwise-cli analyse "$sample" >"$work/analysis.json"
pages=$(pdfinfo "$sample" | awk '/^Pages:/ { print $2 }')
jq -e --argjson pages "$pages" '
    (.pages | length) == $pages and
    all(.pages[]; .method != "ratio" and .label_rect != null and .invoice_rect != null and
                  .y_cut > .page_rect[1] and .y_cut < .page_rect[3])' "$work/analysis.json" >/dev/null ||
    { cat "$work/analysis.json"; fail "the installed analysis of $sample"; }
"$build/cli/parcelwise-cli" analyse "$sample" | diff - "$work/analysis.json" ||
    fail "the installed program analyses $sample differently from the built one"
ok "--version names $version and MuPDF $fz_version; analyse finds (not guesses) a cut and both halves on all $pages pages, as the built program does"

step "installed parcelwise (the window)"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/parcelwise --version | tee "$work/app-version"
[ "$(head -n 2 "$work/app-version")" = "$(printf 'parcelwise %s\nMuPDF %s' "$version" "$fz_version")" ] ||
    fail "parcelwise --version: the first two lines"
grep -Eqx 'Qt 6\.[0-9]+\.[0-9]+ \(built with 6\.[0-9]+\.[0-9]+\)' "$work/app-version" ||
    fail "parcelwise --version: no Qt line"
still_running_after offscreen 4 env QT_QPA_PLATFORM=offscreen /usr/bin/parcelwise "$sample" ||
    fail "the window on the offscreen platform ended by itself"
ok "runs on the offscreen platform with the sample queued for 4 s, until ended"
# The X11 plugin, from the packages the package depends on, under a virtual
# X server.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
pids+=("$xvfb")
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
still_running_after xcb 4 env -u WAYLAND_DISPLAY DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb \
    /usr/bin/parcelwise "$sample" || fail "the window under X11 ended by itself"
kill "$xvfb"
ok "runs under X11 (Xvfb) for 4 s, until ended"
# The window with the sample queued, drawn by the installed program.
QT_QPA_PLATFORM=offscreen /usr/bin/parcelwise --screenshot "$work/window.png" "$sample"
file "$work/window.png" | grep -q 'PNG image data' || fail "the installed program drew no window picture"
ok "draws its window with the sample queued ($(file -b "$work/window.png" | cut -d, -f2 | xargs))"

step "manual pages"
[ "$(man -w parcelwise-cli)" = /usr/share/man/man1/parcelwise-cli.1.gz ] || fail "man does not find parcelwise-cli(1)"
MANWIDTH=80 man --warnings -l /usr/share/man/man1/parcelwise-cli.1.gz >"$work/man.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man reports problems in parcelwise-cli(1)"; }
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS; do
    grep -qx "$heading" "$work/man.txt" || fail "parcelwise-cli(1) has no $heading section"
done
# Every command the program lists has its section, with its own options.
for command in $(/usr/bin/parcelwise-cli --help | awk '/^commands:$/ { on = 1; next } /^$/ { on = 0 } on { print $1 }'); do
    grep -qx "   $command" "$work/man.txt" || fail "parcelwise-cli(1) has no section for '$command'"
done
grep -q -- '--per-input' "$work/man.txt" || fail "parcelwise-cli(1) lacks the split command's options"
MANWIDTH=80 man --warnings -l /usr/share/man/man1/parcelwise.1.gz >"$work/man-window.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man reports problems in parcelwise(1)"; }
ok "man finds and renders parcelwise-cli(1) without warnings, every command with its options; parcelwise(1) renders too"

echo
echo "package: $passed passed, 0 failed"
