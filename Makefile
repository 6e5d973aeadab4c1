# The two commands of the README: `make run` and `make test`. Both install what is missing first.
# `make check` is the inner loop: it builds and runs the unit tests and the checks of the tree only.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RUN_DIR := build/release
FUZZ_DIR := build/fuzz
# ThreadSanitizer build of the app's daemon client (its reader and writer threads): only that test program.
TSAN_DIR := build/tsan
TSAN_TARGETS := terminal_client_tests terminal_helper_stub
TSAN_TESTS := ^TermClient\.
# Seconds each fuzz target runs inside `make test`; `make fuzz FUZZ_SECONDS=600` runs longer.
FUZZ_SECONDS ?= 10

.PHONY: all deps test test-steps test-suite test-side-builds check format run build install fuzz bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALUNE_BUILD_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)

run: build
	scripts/run-app $(RUN_DIR)/stage

# The steps run under a guard that fails the run when /tmp or HOME has another mode or owner afterwards, with
# a temporary folder of their own so nothing a test leaves lands in /tmp.
test: deps
	scripts/keep-folder-modes -- scripts/with-private-tmpdir $(MAKE) --no-print-directory test-steps

# The suite mostly waits on real programs (the daemon, Xvfb, shells), so the fuzz targets and the
# ThreadSanitizer client tests are built beside it at the lowest priority, and run once it is done: each
# fuzz target for its whole FUZZ_SECONDS with a processor to itself.
test-steps:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALUNE_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	$(MAKE) --no-print-directory -j 2 test-suite test-side-builds
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/terminal/tsan.supp" \
		ctest --output-on-failure -R '$(TSAN_TESTS)' --timeout 600

test-suite:
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-side-builds:
	nice -n 19 cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	nice -n 19 cmake --build $(FUZZ_DIR) -j $(JOBS)
	nice -n 19 cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALUNE_TSAN=ON
	nice -n 19 cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)

check:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALUNE_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS) --target unit-tests
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -L '^(unit|check)$$'

# Lays out every C and C++ file git tracks as .clang-format says (make check fails on one that differs).
format:
	scripts/check-format --fix

fuzz: deps
	cmake -S fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALUNE_BUILD_TESTS=OFF -DCORVALUNE_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bench/run-all build/bench

install: build
	cmake --install $(RUN_DIR) --prefix $(PREFIX)

clean:
	rm -rf build
