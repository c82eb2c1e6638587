# Entry points for people and CI. Each target installs what is missing first.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
PKGS  := build-essential cmake qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps test release run gui bench fuzz clean

deps:
	@missing=$$(for p in $(PKGS); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# Test build: Debug with AddressSanitizer and UndefinedBehaviorSanitizer.
build/test/CMakeCache.txt: | deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUORLIX_SANITIZE=ON

test: deps build/test/CMakeCache.txt
	cmake --build build/test -j $(JOBS)
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

build/release/CMakeCache.txt: | deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORLIX_TESTS=OFF -DQUORLIX_BENCH=ON

release: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

run: release
	bash scripts/demo.sh build/release

clean:
	rm -rf build
