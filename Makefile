# The two commands of the README: `make play` and `make test`. Both do all the set-up.
JOBS ?= $(shell nproc)

.PHONY: setup build test test-dev test-asan test-tsan play bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

test-dev: build
	ctest --preset dev -j $(JOBS)

test-asan: setup
	cmake --preset asan-ubsan >/dev/null
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

test-tsan: setup
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" ctest --preset tsan -j $(JOBS)

test: test-dev test-asan test-tsan

play: build
	@scripts/play.sh

bench: build
	@for b in build/bin/bench_*; do $$b; done

clean:
	rm -rf build build-asan build-tsan build-release
