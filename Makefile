# The two commands of the README: `make demo` and `make test`. Both install
# what the project needs first.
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

.PHONY: all setup build host-tools test sanitizer-tests release-tests fuzz bench demo clean

all: build

setup:
	@tools/setup.sh $(filter-out native,$(ARCH))

ifeq ($(ARCH),native)
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DPACKAGER_WERROR=ON $(payload_flag) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)
else
build: setup host-tools
	@tools/aarch64-sysroot.sh $(BUILD)/sysroot
	@cmake -S . -B $(BUILD) -G Ninja -DPACKAGER_WERROR=ON $(cross_flags) $(payload_flag) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)
endif

# The helpers a cross build runs on this machine, from the native build.
host-tools:
	@cmake -S . -B $(HOST_BUILD) -G Ninja -DPACKAGER_WERROR=ON >/dev/null
	@cmake --build $(HOST_BUILD) --target installer_seal make_tool_data

# Everything: the aarch64 installer first, so the native end-to-end tests
# run it on the simulated cluster under emulation too.
test:
	$(MAKE) --no-print-directory build ARCH=aarch64 BUILD=build-aarch64
	cmake --build build-aarch64 --target packager_outdated
	$(MAKE) --no-print-directory build CMAKE_FLAGS="-DPACKAGER_AARCH64_INSTALLER=$(CURDIR)/build-aarch64/packager"
	ctest --test-dir $(BUILD) --output-on-failure
	$(MAKE) --no-print-directory release-tests
	$(MAKE) --no-print-directory sanitizer-tests
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

# The installer and the unit tests built the way release engineers build
# them: Release, with GCC and with Clang; each installer is checked to be
# the kind that ships.
release-tests: setup
	@for cxx in g++ clang++; do \
	  dir=$(BUILD)-release-$$cxx; \
	  cmake -S . -B $$dir -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$$cxx \
	    -DPACKAGER_WERROR=ON -DPACKAGER_E2E=OFF >/dev/null && \
	  cmake --build $$dir --target packager unit_tests && \
	  tools/check-installer.sh $$dir/packager && \
	  ctest --test-dir $$dir -L unit --output-on-failure -j2 || exit 1; \
	done

# The unit tests again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer.
sanitizer-tests: setup
	cmake -S . -B $(BUILD)-asan -G Ninja -DPACKAGER_WERROR=ON -DPACKAGER_SANITIZER=address,undefined -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-asan --target unit_tests
	ctest --test-dir $(BUILD)-asan -L unit --output-on-failure
	cmake -S . -B $(BUILD)-tsan -G Ninja -DPACKAGER_WERROR=ON -DPACKAGER_SANITIZER=thread -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-tsan --target unit_tests
	ctest --test-dir $(BUILD)-tsan -L unit --output-on-failure

# Every fuzz target for FUZZ_SECONDS each (make test runs a short pass).
fuzz: setup
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPACKAGER_FUZZ=ON -DPACKAGER_WERROR=ON \
	  -DPACKAGER_SANITIZER=address,undefined -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-fuzz --target fuzz_targets
	tools/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The benchmarks: one table of ratios, also written to $(BUILD)/bench.json.
bench: build
	@bench/run.sh $(BUILD)

demo: build
	@tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-release-g++ $(BUILD)-release-clang++ build-aarch64
