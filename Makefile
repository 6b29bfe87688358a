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
  cups cups-client cups-bsd poppler-utils xauth xvfb

.PHONY: deps configure build run test test-sanitize bench examples clean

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if [ "$$CI" = "true" ]; then $(MAKE) --no-print-directory test-sanitize; fi

# The engine and printing tests under AddressSanitizer (with leak detection)
# and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@[ -f build/asan/build.ninja ] || cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPW_SANITIZE=address,undefined -DPW_BUILD_APP=OFF -DPW_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS) --target pw_core_tests pw_printing_tests
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target pw_bench
	$(BUILD)/bench/pw_bench

# Regenerates the sample PDFs from the fixture builder.
examples: configure
	cmake --build $(BUILD) --target pw_make_examples
	$(BUILD)/tests/pw_make_examples examples

clean:
	rm -rf build
