# Entry points for people and CI. Each target installs what is missing first.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
PKGS  := build-essential cmake qt6-base-dev qt6-l10n-tools libgl-dev libgtest-dev libgmock-dev libbenchmark-dev \
         help2man dpkg-dev file desktop-file-utils groff-base man-db lintian libtelnet-dev ser2net \
         pkg-config libxlsxwriter-dev python3-openpyxl \
         srecord libqt6sql6-sqlite libqt6sql6-psql postgresql postgresql-common stress-ng
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps test test-load release run gui bench fuzz package install clean

deps:
	@missing=$$(for p in $(PKGS); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# Each build folder is configured from its preset in CMakePresets.json (warnings
# are errors there); a changed preset configures it again.
# Test build (preset asan, in build/test): Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer.
build/test/CMakeCache.txt: CMakePresets.json | deps
	cmake --preset asan

# Where clang and its libFuzzer runtime are installed, every fuzz target also runs briefly.
TEST_FUZZ_SECONDS ?= 10
test: deps build/test/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	$(MAKE) --no-print-directory package
	bash scripts/package-check.sh build/release
	@if echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | \
	    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS); \
	else echo "clang with libFuzzer not installed: fuzz targets skipped"; fi

# The whole suite three times while stress-ng loads every core (not part of
# `make test`).
test-load: deps build/test/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	bash scripts/test-load.sh

build/release/CMakeCache.txt: CMakePresets.json | deps
	cmake --preset release

release: deps build/release/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

# The Debian package from the release build (only what it installs is built):
# build/release/quorlix_<version>_<arch>.deb.
package: deps build/release/CMakeCache.txt
	cmake --build --preset release -j $(JOBS) --target install-files
	cd build/release && cpack -G DEB

# Installs the release build under PREFIX; honours DESTDIR.
PREFIX ?= /usr/local
install: deps build/release/CMakeCache.txt
	cmake --build --preset release -j $(JOBS) --target install-files
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)" --strip

run: release
	bash scripts/demo.sh build/release

# The window on gateway-sim's port, preselected (needs a display).
gui: release
	bash scripts/gui.sh build/release

# Codec and serial micro-benchmarks, whole flash runs against gateway-sim, and
# listing a store of a million records.
bench: release
	./build/release/bench/bench_codec
	./build/release/bench/bench_serial
	./build/release/bench/bench_flash
	./build/release/bench/bench_records
	./build/release/bench/bench_campaign

# libFuzzer targets of tests/fuzz, built with clang; each runs FUZZ_SECONDS
# with the flags of its fuzz_<name>.args file, keeping its corpus in build/fuzz.
FUZZ_SECONDS ?= 60
build/fuzz/CMakeCache.txt: CMakePresets.json | deps
	@dpkg -s clang >/dev/null 2>&1 || { $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends clang; }
	cmake --preset fuzz

fuzz: deps build/fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/tests/fuzz/fuzz_*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; n=$$(basename $$f); mkdir -p build/fuzz/corpus/$$n; \
	  echo "== $$n"; $$f -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/ $$(cat tests/fuzz/$$n.args 2>/dev/null) build/fuzz/corpus/$$n; \
	done

clean:
	rm -rf build
