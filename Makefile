# Front door: `make run` and `make test` install what is missing, build and go.
SHELL := /bin/bash
BUILD ?= build/release
JOBS ?= $(shell nproc)
SAMPLE := examples/sample-orders.pdf

# Debian packages the build and the tests need.
PACKAGES := build-essential cmake ninja-build pkg-config \
  libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libopenjp2-7-dev \
  libjpeg-dev libgumbo-dev libmujs-dev zlib1g-dev \
  qt6-base-dev libcups2-dev libpixman-1-dev libzbar-dev libqrencode-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  cups cups-client cups-bsd cups-filters poppler-utils xauth xvfb \
  g++-mingw-w64-x86-64 wine64 clang-14 libclang-rt-14-dev \
  librsvg2-bin file dpkg-dev lintian desktop-file-utils appstream man-db jq \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm autoconf automake libtool \
  afdko-bin fonts-urw-base35 python3 qt6-base-dev-tools wine meson \
  wixl msitools osslsigncode openssl

# (MuPDF itself is built from Debian 13's source by tools/build-mupdf.sh: see `mupdf`.)
.PHONY: deps mupdf configure build run test test-sanitize test-tsan fuzz test-windows windows-mupdf windows-cli windows-app windows-qt windows-installer \
  start-cups \
  bench screenshot screenshot-windows examples package test-package clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

# The one static MuPDF every build links (Linux builds here; the Windows one
# through windows-cli): 1.25.1 from Debian 13's source with this project's
# fixes, built once per machine into ${PARCELWISE_CACHE:-~/.cache/parcelwise}
# and taken from there after (a few minutes the first time).
mupdf: deps
	@JOBS=$(JOBS) tools/build-mupdf.sh linux >/dev/null

# CMAKE_ARGS: more options for CMake (-DPW_BUILD_APP=OFF, ...); a build
# folder is configured again whenever its options change.
CMAKE_ARGS ?=
configure: mupdf
	@tools/configure.sh $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/parcelwise $(SAMPLE)

# In CI a private CUPS server with file-backed test printers is started, so
# the print tests never skip; the Windows code is cross-compiled and its tests
# run under Wine against that server, the sanitizer builds and the fuzzer run,
# and the Debian package is built, checked and installed. The full suite runs
# last, so its summary closes the output.
test: build
	@if [ "$$CI" = "true" ]; then $(MAKE) --no-print-directory start-cups && \
	  $(MAKE) --no-print-directory test-windows; fi
	@if [ "$$CI" = "true" ]; then $(MAKE) --no-print-directory test-sanitize test-tsan fuzz test-package; fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The engine and printing tests under AddressSanitizer (with leak detection)
# and UndefinedBehaviorSanitizer.
test-sanitize: mupdf
	@tools/configure.sh build/asan -DCMAKE_BUILD_TYPE=Debug \
	  -DPW_SANITIZE=address,undefined -DPW_BUILD_APP=OFF -DPW_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS) --target pw_core_tests pw_cli_tests pw_printing_tests
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The threaded paths under ThreadSanitizer: two threads analysing and
# splitting their own documents, a print job on its own thread beside the
# preview, and the window's background jobs (Concurrency.* in each suite).
test-tsan: mupdf
	@tools/configure.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPW_SANITIZE=thread -DPW_BUILD_BENCH=OFF
	cmake --build build/tsan -j $(JOBS) --target pw_core_tests pw_cli_tests pw_printing_tests pw_app_tests
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -R '^Concurrency\.'

# The fuzzer: open, analyse, crop and save one page of whatever libFuzzer
# makes of the seeds (the hostile corpus, order pages, the samples), with
# address and undefined-behaviour checks, for FUZZ_SECONDS. What it finds
# lands in build/fuzz/findings; each finding becomes a file in
# tests/data/fuzz-regressions, which the core tests replay.
FUZZ_SECONDS ?= 90
fuzz: mupdf
	@CXX=clang++-14 tools/configure.sh build/fuzz \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_FUZZ=ON -DPW_BUILD_APP=OFF -DPW_BUILD_BENCH=OFF -DPW_BUILD_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target pw_fuzz_split pw_fuzz_seeds
	rm -rf build/fuzz/seeds && build/fuzz/tests/fuzz/pw_fuzz_seeds build/fuzz/seeds examples/*.pdf
	@mkdir -p build/fuzz/corpus build/fuzz/findings
	build/fuzz/tests/fuzz/pw_fuzz_split build/fuzz/corpus build/fuzz/seeds tests/data/fuzz-regressions \
	  -dict=tests/fuzz/pdf.dict -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=15 -max_len=131072 \
	  -artifact_prefix=build/fuzz/findings/ -print_final_stats=1

# The Windows code (Win32 printing and every printing file that builds
# without MuPDF, the window's desktop services) built with MinGW-w64, warnings
# as errors, and run under Wine: its print jobs go through Wine's spooler to
# the CUPS test server, and a Linux-side check looks at what arrived. Then
# the Windows command line (windows-cli, built first with its libraries)
# runs under Wine beside the Linux one on the samples, order pages of every
# layout, the hostile corpus and a file with a non-ASCII name, with and
# without the checks (barcodes read by ZBar), on one to four threads, and
# prints through Wine's spooler. Last, the window (windows-app, built with
# the Windows Qt) on a virtual display: its picture with the sample queued,
# a split of a file with a non-ASCII name through its own controls, equal
# to the Linux window's, and its labels printed through Wine's spooler
# (tests/windows/app_under_wine.sh). Then the installer: the MSI and the
# portable zip built from those programs (signed with a throwaway
# certificate and verified when CI=true), installed, run, upgraded and
# removed in a Wine prefix of their own
# (tests/windows/installer_under_wine.sh). The libraries' own probes
# (windows-mupdf) are left out: the program's comparisons cover what they read. See
# tests/windows/run.sh and cli_under_wine.sh. The test server is started if
# it is not running; the Wine prefix lives in $(WIN_BUILD)/wineprefix. The
# files are named in cmake/printing_sources.cmake and
# tests/windows/CMakeLists.txt.
WIN_BUILD ?= build/windows
test-windows: windows-app configure
	@[ -f $(WIN_BUILD)/cross/build.ninja ] || cmake -S tests/windows -B $(WIN_BUILD)/cross -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	@[ -f $(WIN_BUILD)/host/build.ninja ] || cmake -S tests/windows -B $(WIN_BUILD)/host -G Ninja
	cmake --build $(WIN_BUILD)/cross -j $(JOBS)
	cmake --build $(WIN_BUILD)/host -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target parcelwise-cli parcelwise pw_make_wine_inputs
	tests/windows/run.sh $(WIN_BUILD) $(BUILD)

# The Windows libraries, cross-built with MinGW-w64 from Debian's own source
# packages (the versions of the host's libraries) and checked under Wine; see
# the scripts' headers. Both are re-runnable and skip what is already built.
# windows-mupdf: static MuPDF, freetype, jbig2dec, openjpeg, libjpeg-turbo
#   and ZBar's decoder in $(WIN_BUILD)/prefix, with lib/cmake/mupdf
#   (find_package(mupdf CONFIG), target mupdf::mupdf), lib/pkgconfig/mupdf.pc
#   and zbar.pc; the check compares a probe's text of
#   examples/sample-orders.pdf under Wine with a native build.
# windows-qt: a static Qt 6 (Widgets, PrintSupport) in a per-machine cache
#   outside the checkout, ${PARCELWISE_CACHE:-~/.cache/parcelwise}/qt-*,
#   whose path the script prints last; built once (half an hour or more),
#   then reused. The check runs a Widgets probe under Wine on Xvfb.
windows-mupdf: deps
	JOBS=$(JOBS) tools/windows/build-mupdf.sh --check $(CURDIR)/$(WIN_BUILD)/prefix

# parcelwise-cli.exe: the engine, the Win32 printing backend and the command
# line for Windows, linked statically against the libraries above (built
# first when missing, without the probe) in $(WIN_BUILD)/engine/cli.
windows-cli: deps
	JOBS=$(JOBS) tools/windows/build-mupdf.sh $(CURDIR)/$(WIN_BUILD)/prefix
	@[ -f $(WIN_BUILD)/engine/build.ninja ] || cmake -S . -B $(WIN_BUILD)/engine -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DPW_TARGET_PREFIX=$(CURDIR)/$(WIN_BUILD)/prefix \
	  -DPW_BUILD_APP=OFF -DPW_BUILD_TESTS=OFF -DPW_BUILD_BENCH=OFF
	cmake --build $(WIN_BUILD)/engine -j $(JOBS) --target parcelwise-cli

# parcelwise.exe: the whole program (engine, printing, window) for Windows
# against the static Qt of windows-qt (built first when missing, from its
# cache after that, without the probe) and the libraries of windows-cli,
# linked statically, in $(WIN_BUILD)/app.
windows-app: windows-cli
	@qt=$$(JOBS=$(JOBS) tools/windows/build-qt.sh | tail -n1) && [ -d "$$qt" ] && \
	  { [ -f $(WIN_BUILD)/app/build.ninja ] || cmake -S . -B $(WIN_BUILD)/app -G Ninja \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DPW_TARGET_PREFIX=$(CURDIR)/$(WIN_BUILD)/prefix \
	    -DPW_QT_PREFIX="$$qt" -DPW_BUILD_TESTS=OFF -DPW_BUILD_BENCH=OFF; }
	cmake --build $(WIN_BUILD)/app -j $(JOBS) --target parcelwise

windows-qt: deps
	JOBS=$(JOBS) tools/windows/build-qt.sh --check

# What sellers download for Windows: $(WIN_BUILD)/Parcelwise-VERSION-x64.msi
# (wixl, from packaging/windows/parcelwise.wxs) and
# $(WIN_BUILD)/Parcelwise-VERSION-x64-portable.zip, both programs stripped,
# the version the project's. Signed with osslsigncode when PW_SIGN_PFX and
# PW_SIGN_PASSWORD (and optionally PW_SIGN_TIMESTAMP_URL) are set, unsigned
# (and saying so) otherwise; see tools/windows/build-installer.sh.
windows-installer: windows-app
	tools/windows/build-installer.sh $(WIN_BUILD)

# A private print server with two file-backed test printers (see the script);
# export CUPS_SERVER=/tmp/parcelwise-cups/cups.sock to print to it by hand.
start-cups: deps
	tests/printing/cups/start-cups.sh

# The engine's benchmarks, then the window's where the window is built.
# BENCH_ARGS go to the engine's, e.g. BENCH_ARGS=--benchmark_filter=Heavy;
# the heavy documents are written once into $(BUILD)/bench/data.
BENCH_ARGS ?=
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target pw_bench
	$(BUILD)/bench/pw_bench $(BENCH_ARGS)
	@if cmake --build $(BUILD) --target help | grep -q '^pw_bench_app:'; then \
	  cmake --build $(BUILD) -j $(JOBS) --target pw_bench_app && \
	  QT_QPA_PLATFORM=offscreen $(BUILD)/bench/pw_bench_app; fi

# docs/screenshot.png: the window with the sample queued, drawn by the program
# itself on Qt's offscreen platform with a 1920 x 1080 screen.
screenshot: configure
	cmake --build $(BUILD) -j $(JOBS) --target parcelwise
	@mkdir -p docs $(BUILD)/screenshot
	@echo '{"screens":[{"name":"docs","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}' \
	  > $(BUILD)/screenshot/screen.json
	QT_QPA_PLATFORM="offscreen:configfile=$(CURDIR)/$(BUILD)/screenshot/screen.json" \
	  $(BUILD)/app/parcelwise --screenshot docs/screenshot.png $(SAMPLE)

# docs/screenshot-windows.png: the same, drawn by parcelwise.exe under Wine
# on a virtual display of that size (in the Wine prefix of test-windows).
screenshot-windows: windows-app
	@mkdir -p docs
	WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
	  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" sh -c \
	  'wine $(WIN_BUILD)/app/app/parcelwise.exe --screenshot docs/screenshot-windows.png $(SAMPLE); rc=$$?; wineserver -k; exit $$rc'

# The Debian package of a Release build, $(BUILD)/parcelwise_VERSION_amd64.deb:
# only the programs and the files they install are built, then CPack packs
# what `cmake --install` lays out.
package: mupdf
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target pw_package_inputs
	rm -f $(BUILD)/parcelwise_*.deb
	cd $(BUILD) && cpack

# Builds the package, checks it (contents, desktop entry, AppStream
# metadata, lintian), installs it with apt and runs what it installed; see
# tests/package/check.sh. Leaves the package installed.
test-package: package
	tests/package/check.sh $(BUILD)

# Regenerates the sample PDFs from the fixture builder.
examples: configure
	cmake --build $(BUILD) --target pw_make_examples
	$(BUILD)/tests/pw_make_examples examples

clean:
	rm -rf build
