# The two commands (README.md, DEVELOPING.md): `make demo` and `make test`.
# Both install what the project needs first.
#
# ARCH=aarch64 cross-builds the installer for aarch64 hosts into
# build-aarch64/ (PACKAGER_PAYLOAD_DIR=... builds it around another payload),
# with build-time helpers from the native build in build/.
ARCH ?= native
ifeq ($(ARCH),native)
BUILD ?= build
else
BUILD ?= build-$(ARCH)
endif
HOST_BUILD ?= build
CMAKE_FLAGS ?=
PACKAGER_PAYLOAD_DIR ?=
payload_flag = $(if $(PACKAGER_PAYLOAD_DIR),-DPACKAGER_PAYLOAD_DIR=$(abspath $(PACKAGER_PAYLOAD_DIR)))
cross_flags = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(ARCH)-linux-gnu.cmake \
  -DPACKAGER_SYSROOT=$(abspath $(BUILD))/sysroot -DPACKAGER_HOST_TOOLS_DIR=$(abspath $(HOST_BUILD))

FUZZ_SECONDS ?= 180

.PHONY: all setup build cross-build host-tools test unit e2e sanitizer-tests sanitizer-build sanitizer-unit \
  release-tests release-build release-check release-unit fuzz fuzz-build bench demo clean

all: build

setup:
	@tools/setup.sh $(filter-out native,$(ARCH))

# The native build's settings: warnings are errors, and the test programs'
# own sources compile quickly (CMakeLists.txt says why).
native_flags = -DPACKAGER_WERROR=ON -DPACKAGER_DEBUG_TEST_SOURCES=ON

ifeq ($(ARCH),native)
build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(native_flags) $(payload_flag) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)
else
build: setup host-tools
	@$(MAKE) --no-print-directory cross-build
endif
# The cross build alone, its build-time helpers already built: what make
# test runs beside the native build, which the helpers' ninja would race.
cross-build:
	@tools/aarch64-sysroot.sh $(BUILD)/sysroot
	@cmake -S . -B $(BUILD) -G Ninja -DPACKAGER_WERROR=ON $(cross_flags) $(payload_flag) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

# The helpers a cross build runs on this machine, from the native build
# (HOST_CMAKE_FLAGS: more of that build's own settings, so that building it
# whole later leaves the helpers as they are).
HOST_CMAKE_FLAGS ?=
host-tools:
	@cmake -S . -B $(HOST_BUILD) -G Ninja $(native_flags) $(HOST_CMAKE_FLAGS) >/dev/null
	@cmake --build $(HOST_BUILD) --target installer_seal payload_check make_tool_data

# Everything, with a table of the stages and their seconds at the end
# (tools/test.sh says how the stages share the machine).
test:
	@tools/test.sh

# One part alone: the native build and its unit tests, or its end-to-end
# tests on the simulated cluster.
unit: build
	ctest --test-dir $(BUILD) -L unit -j$(NPROC) --output-on-failure
e2e: build
	ctest --test-dir $(BUILD) -L e2e -j6 --output-on-failure

NPROC := $(shell nproc)
# A configuration's first unit run starts the slowest tests first, in the
# order of the times the native build's runs recorded (ctest's own record,
# the same test names): without it, RunProcess.ManyThreadsAtOnce, 10 s
# under TSan, started last and the run waited on it alone.
define seed_test_costs
@if [ ! -f $(1)/Testing/Temporary/CTestCostData.txt ] && [ -f $(BUILD)/Testing/Temporary/CTestCostData.txt ]; then \
  mkdir -p $(1)/Testing/Temporary && cp $(BUILD)/Testing/Temporary/CTestCostData.txt $(1)/Testing/Temporary/; fi
endef
CXX_RELEASE ?= g++
SANITIZER ?= asan
sanitizer_flags_asan = address,undefined
sanitizer_flags_tsan = thread

# The installer and the unit tests built the way release engineers build
# them: Release, with GCC and with Clang; each installer is checked to be
# the kind that ships.
release-tests: setup
	@$(MAKE) --no-print-directory release-build release-check release-unit CXX_RELEASE=g++
	@$(MAKE) --no-print-directory release-build release-check release-unit CXX_RELEASE=clang++
release-build:
	@cmake -S . -B $(BUILD)-release-$(CXX_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_COMPILER=$(CXX_RELEASE) -DPACKAGER_WERROR=ON -DPACKAGER_E2E=OFF >/dev/null
	@cmake --build $(BUILD)-release-$(CXX_RELEASE) --target packager unit_tests
release-check:
	@tools/check-installer.sh $(BUILD)-release-$(CXX_RELEASE)/packager
release-unit:
	$(call seed_test_costs,$(BUILD)-release-$(CXX_RELEASE))
	@ctest --test-dir $(BUILD)-release-$(CXX_RELEASE) -L unit --output-on-failure -j$(NPROC)

# The unit tests again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer. Debug builds: the sanitizers check the same
# code without the optimizer, and an ASan+UBSan test file compiles in 5.5 s
# at -O0 against 17.5 s at -O2 (the ASan build of the unit tests, 341 s at
# -O2, took 110 s with that and the precompiled test headers). With one
# unity blob a program, the headers are parsed once anyway: precompiling
# them first made the ASan build of the unit tests 33.3 s (50.2 s of
# processor time) against 30.1 s (46.6 s) without, on two processors.
sanitizer-tests: setup
	@$(MAKE) --no-print-directory sanitizer-build sanitizer-unit SANITIZER=asan
	@$(MAKE) --no-print-directory sanitizer-build sanitizer-unit SANITIZER=tsan
sanitizer-build:
	@cmake -S . -B $(BUILD)-$(SANITIZER) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPACKAGER_WERROR=ON \
	  -DPACKAGER_SANITIZER=$(sanitizer_flags_$(SANITIZER)) -DPACKAGER_E2E=OFF >/dev/null
	@cmake --build $(BUILD)-$(SANITIZER) --target unit_tests
sanitizer-unit:
	$(call seed_test_costs,$(BUILD)-$(SANITIZER))
	@ctest --test-dir $(BUILD)-$(SANITIZER) -L unit --output-on-failure -j$(NPROC)

# Every fuzz target for FUZZ_SECONDS each (make test runs a short pass).
fuzz: setup fuzz-build
	tools/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)
fuzz-build:
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPACKAGER_FUZZ=ON -DPACKAGER_WERROR=ON \
	  -DPACKAGER_SANITIZER=address,undefined -DPACKAGER_E2E=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz --target fuzz_targets

# The benchmarks: one table of ratios, also written to $(BUILD)/bench.json.
bench: build
	@bench/run.sh $(BUILD)

demo: build
	@tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-release-g++ $(BUILD)-release-clang++ build-aarch64
