# The two commands of the README: `make play` and `make test`. Both do all the set-up.
JOBS ?= $(shell nproc)

.PHONY: setup build programs test test-dev test-asan test-tsan test-fuzz play gallery cluster cluster-restart bench clean

setup:
	@scripts/setup.sh

build: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# Only what `make play` runs; the tests, benchmarks and fuzz target come with `make build`.
PROGRAMS = verseduel verseduel-sim verseduel-server
programs: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS) --target $(PROGRAMS)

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

# A short, bounded fuzzing run of the match message readers (new inputs go to a temp folder).
test-fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	corpus=$$(mktemp -d) && build-fuzz/bin/fuzz_match_frame -runs=20000 -close_fd_mask=2 $$corpus fuzz/corpus; \
	  status=$$?; rm -rf $$corpus; exit $$status

test: test-dev test-asan test-tsan test-fuzz

play: programs
	@scripts/play.sh

# Every screen and pop-up against the reference server: out/gallery/index.html.
gallery: programs
	@scripts/gallery.sh

# PostgreSQL, Redis, backends, match nodes and HAProxy on loopback, and their rolling restart
# (see "Running past one machine").
cluster: programs
	@scripts/cluster.sh

cluster-restart:
	@scripts/cluster.sh restart

bench: build
	@for b in build/bin/bench_*; do $$b; done

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
