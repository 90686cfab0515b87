# Front door of the Sulvex build. `make` builds a release in build/, `make test` runs the whole
# suite in a normal and in a sanitizer build, `make demo` runs the example configuration,
# `make bench` runs the benchmarks (the library's and the end-to-end script's).

BUILD      := build
ASAN_BUILD := build-asan
JOBS       := $(shell nproc 2>/dev/null || echo 4)
# The program needs only these; the tests and benchmarks also need the libraries after them.
BUILD_PACKAGES := cmake g++ make
PACKAGES   := $(BUILD_PACKAGES) libgtest-dev libbenchmark-dev
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Warnings are errors in CI; set explicitly both ways so that a cached value never lingers.
ifeq ($(CI),true)
CMAKE_FLAGS := -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
else
CMAKE_FLAGS := -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF
endif

.PHONY: all build test deps build-deps demo bench bench-e2e clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Installs the Debian packages named in $(1) that are missing (apt-get update only then).
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && $(SUDO) apt-get install -y $$missing; \
	fi
endef

# What the program alone needs (make demo).
build-deps:
	$(call install_missing,$(BUILD_PACKAGES))

# The build and test dependencies, and the FTN peers of the interoperation tests.
deps:
	$(call install_missing,$(PACKAGES))
	@$(SUDO) sh scripts/install_peers.sh || \
	  echo "FTN peer programs could not be installed: the interoperation tests will say so and skip."

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	sh scripts/run_ctest.sh $(BUILD) $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSULVEX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	sh scripts/run_ctest.sh $(ASAN_BUILD) $(JOBS)

# Runs the example configuration in a scratch copy of examples/ and shows what it did. Needs
# only the program: the test libraries are neither installed nor built.
demo: build-deps
	@$(MAKE) --no-print-directory build
	@scratch=$$(mktemp -d /tmp/sulvex-demo.XXXXXX); \
	cp -R examples/. "$$scratch"/; \
	cd "$$scratch"; \
	find . -type f -exec md5sum {} + | sort -k2 > "$$scratch.before"; \
	echo "== sulvex -c sulvex.cfg (in $$scratch)"; \
	status=0; "$(CURDIR)/$(BUILD)/sulvex" -c sulvex.cfg || status=$$?; \
	echo "== exit status $$status"; \
	for log in *.log; do \
	  [ -f "$$log" ] || continue; echo "== $$log"; cat "$$log"; \
	done; \
	echo "== files changed (+ new or changed, - removed)"; \
	find . -type f -exec md5sum {} + | sort -k2 > "$$scratch.after"; \
	diff "$$scratch.before" "$$scratch.after" \
	  | sed -n 's/^> [0-9a-f]*  /+ /p; s/^< [0-9a-f]*  /- /p' | sort -k2 -u; \
	rm -f "$$scratch.before" "$$scratch.after"; \
	if [ -f show_bases.sh ]; then echo "== message bases"; sh show_bases.sh; fi; \
	echo "== scratch directory kept: $$scratch"

bench: deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/sulvex_bench
	sh bench/e2e_bench.sh $(BUILD)
	sh bench/route_bench.sh $(BUILD)

# Only the end-to-end jobs (settings in bench/e2e_bench.sh: N=, ROUNDS=, PLACES=...).
bench-e2e: build
	sh bench/e2e_bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
