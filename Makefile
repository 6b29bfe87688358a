# Front door: `make run` and `make test` install what is missing, build and go.
SHELL := /bin/bash
BUILD ?= build/release
JOBS ?= $(shell nproc)
SAMPLE := examples/sample-orders.pdf

# Debian packages the build and the tests need.
PACKAGES := build-essential cmake ninja-build pkg-config \
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libopenjp2-7-dev \
  libjpeg-dev libgumbo-dev libmujs-dev zlib1g-dev \
  qt6-base-dev libcups2-dev libpixman-1-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  cups cups-client cups-bsd cups-filters poppler-utils xauth xvfb \
  g++-mingw-w64-x86-64

.PHONY: deps configure build run test test-sanitize check-windows start-cups bench screenshot examples clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/parcelwise $(SAMPLE)

# In CI the Windows print backend is cross-compiled and a private CUPS server
# with file-backed test printers is started, so the print tests never skip.
test: build
	@if [ "$$CI" = "true" ]; then $(MAKE) --no-print-directory check-windows start-cups; fi
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if [ "$$CI" = "true" ]; then $(MAKE) --no-print-directory test-sanitize; fi

# The engine and printing tests under AddressSanitizer (with leak detection)
# and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@[ -f build/asan/build.ninja ] || cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPW_SANITIZE=address,undefined -DPW_BUILD_APP=OFF -DPW_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS) --target pw_core_tests pw_printing_tests
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Win32 print backend and the printing code it needs, cross-compiled with
# MinGW-w64 so it keeps building on machines that never run Windows; the
# probe program links them, which proves the spooler and GDI imports resolve.
MINGW_CXX ?= x86_64-w64-mingw32-g++
WIN_PRINTING_SOURCES := $(wildcard printing/win32_*.cpp) printing/backend.cpp printing/printers.cpp \
  printing/sheet_raster.cpp core/text_util.cpp
check-windows: deps
	@mkdir -p build/mingw
	@set -e; for src in $(WIN_PRINTING_SOURCES); do \
	  echo "$(MINGW_CXX) -c $$src"; \
	  $(MINGW_CXX) -std=c++20 -Wall -Wextra -Werror -Icore -Iprinting -c $$src -o build/mingw/$$(basename $$src .cpp).o; \
	done
	$(MINGW_CXX) -std=c++20 -Wall -Wextra -Werror -Icore -Iprinting -static -o build/mingw/pw-printers-probe.exe \
	  tests/printing/win32/printers_probe.cpp $(patsubst %.cpp,build/mingw/%.o,$(notdir $(WIN_PRINTING_SOURCES))) \
	  -lwinspool -lgdi32

# A private print server with two file-backed test printers (see the script);
# export CUPS_SERVER=/tmp/parcelwise-cups/cups.sock to print to it by hand.
start-cups: deps
	tests/printing/cups/start-cups.sh

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target pw_bench pw_bench_app
	$(BUILD)/bench/pw_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/pw_bench_app

# docs/screenshot.png: the window with the sample queued, drawn by the program
# itself on Qt's offscreen platform with a 1920 x 1080 screen.
screenshot: configure
	cmake --build $(BUILD) -j $(JOBS) --target parcelwise
	@mkdir -p docs $(BUILD)/screenshot
	@echo '{"screens":[{"name":"docs","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}' \
	  > $(BUILD)/screenshot/screen.json
	QT_QPA_PLATFORM="offscreen:configfile=$(CURDIR)/$(BUILD)/screenshot/screen.json" \
	  $(BUILD)/app/parcelwise --screenshot docs/screenshot.png $(SAMPLE)

# Regenerates the sample PDFs from the fixture builder.
examples: configure
	cmake --build $(BUILD) --target pw_make_examples
	$(BUILD)/tests/pw_make_examples examples

clean:
	rm -rf build
