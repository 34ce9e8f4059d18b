# The two set-up commands of the README:
#   make run   - build and run the main job (a simulated phone when no real one is attached)
#   make test  - build and run every test
BUILD ?= build
JOBS ?= $(shell nproc)
PACKAGES = cmake g++ make pkg-config googletest libgtest-dev libgmock-dev \
           libbenchmark-dev libsqlite3-dev libudev-dev qt6-base-dev \
           libsystemd-dev dbus python3-dbusmock xvfb gammu libxcb1-dev desktop-file-utils

.PHONY: all deps build run test asan-test fuzz tidy tidy-changed format-check clean

all: build

# Installs the Debian packages given in $(1) that are missing.
define apt_install
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages: $$missing"; \
	  SUDO=$$( [ $$(id -u) -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call apt_install,$(PACKAGES))

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-demo.sh $(BUILD)/bin

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The unit and end-to-end tests once more under AddressSanitizer and UBSan.
# Line tables only (-g1): enough for the reports' file:line, and a quicker
# build than full debug information.
asan-test: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DFL_SANITIZE=ON -DFL_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# Every parser of outside text has a libFuzzer target; run each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
fuzz: deps
	$(call apt_install,clang-14 libclang-rt-14-dev)
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFL_FUZZ=ON -DFL_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@set -e; for f in $$(find $(BUILD)-fuzz/bin -name '*_fuzz' -type f -executable | sort); do \
	  echo "== $$(basename $$f) for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 2>&1 | tail -2; \
	done

# clang-tidy with the checks of .clang-tidy over every source file of the
# build (its compile_commands.json), files in parallel; any finding fails.
tidy: build
	$(call apt_install,clang-tidy)
	python3 scripts/tidy.py $(BUILD) $(JOBS)

# The same checks over only the translation units that a change since the
# commit in .ci/tidy-base can have affected (their sources or any file they
# include); everything when that commit is unknown or the checks changed.
# After a full `make tidy` passes, record its commit there.
tidy-changed: build
	$(call apt_install,clang-tidy)
	python3 scripts/tidy.py --changed $(BUILD) $(JOBS)

# Every C++ file git knows is formatted as .clang-format says.
format-check:
	$(call apt_install,clang-format git)
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
