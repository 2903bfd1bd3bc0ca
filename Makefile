# Front door: every target installs what is missing first (scripts/bootstrap).
BUILD      ?= build/release
ASAN_BUILD ?= build/asan
FUZZ_BUILD ?= build/fuzz
SAMPLE     ?= data/sample/sample64.dll
FUZZ_SECONDS ?= 60

.PHONY: run test build fuzz bench clean bootstrap

bootstrap:
	scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	scripts/run-sample $(BUILD) $(SAMPLE)

test: bootstrap
	scripts/fetch-samples
	-scripts/fetch-wine-dlls
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON -DTARVEX_BENCH=OFF -DTARVEX_WERROR=ON
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j2

fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARVEX_FUZZ=ON -DTARVEX_WERROR=ON -DTARVEX_GUI=OFF -DTARVEX_TESTS=OFF -DTARVEX_BENCH=OFF
	cmake --build $(FUZZ_BUILD)
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	scripts/run-benchmarks $(BUILD)

clean:
	rm -rf build
