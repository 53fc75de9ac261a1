# The two commands of the README: `make demo` and `make test`. Both install
# what the project needs first.
BUILD ?= build
CMAKE_FLAGS ?=

FUZZ_SECONDS ?= 180

.PHONY: all setup build test unit-test sanitizer-tests fuzz bench demo clean

all: build

setup:
	@tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	$(MAKE) --no-print-directory sanitizer-tests
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=20

# The unit tests again under AddressSanitizer with UndefinedBehaviorSanitizer,
# and under ThreadSanitizer.
sanitizer-tests: setup
	cmake -S . -B $(BUILD)-asan -G Ninja -DPACKAGER_SANITIZER=address,undefined -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-asan --target unit_tests
	ctest --test-dir $(BUILD)-asan -L unit --output-on-failure
	cmake -S . -B $(BUILD)-tsan -G Ninja -DPACKAGER_SANITIZER=thread -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-tsan --target unit_tests
	ctest --test-dir $(BUILD)-tsan -L unit --output-on-failure

# Every fuzz target for FUZZ_SECONDS each (make test runs a short pass).
fuzz: setup
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPACKAGER_FUZZ=ON \
	  -DPACKAGER_SANITIZER=address,undefined -DPACKAGER_E2E=OFF >/dev/null
	cmake --build $(BUILD)-fuzz --target fuzz_targets
	tools/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The benchmarks: one table of ratios, also written to $(BUILD)/bench.json.
bench: build
	@bench/run.sh $(BUILD)

demo: build
	@tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
