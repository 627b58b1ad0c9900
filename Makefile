# The project's commands. Each one installs what is missing first.
JOBS ?= $(shell nproc)
CMAKE_CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE

.PHONY: run test sanitize tsan soak fuzz bench perf build release-data deps deps-run deps-fuzz clean

# Only the program and its data: the show starts as early as it can.
run: deps-run
	$(CMAKE_CONFIGURE)=Release -DBUILD_TESTING=OFF -B build
	cmake --build build -j$(JOBS) --target txm
	./build/txm

test: build
	cd build && ctest --output-on-failure -j$(JOBS)

# The sanitizer builds use the release build's data rather than generate it.
DATA_FROM = -DTXM_DATA_FROM=$(CURDIR)/build/data

release-data: deps
	$(CMAKE_CONFIGURE)=Release -B build
	cmake --build build -j$(JOBS) --target txm_data

# AddressSanitizer and UndefinedBehaviorSanitizer over every test.
sanitize: release-data
	$(CMAKE_CONFIGURE)=Debug -DTXM_SANITIZE=address,undefined $(DATA_FROM) -B build-asan
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# ThreadSanitizer over the tests that start threads (labelled "threads").
tsan: release-data
	$(CMAKE_CONFIGURE)=Debug -DTXM_SANITIZE=thread $(DATA_FROM) -B build-tsan
	cmake --build build-tsan -j$(JOBS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -L threads

# The whole show three times in a resizing pseudo-terminal with random keys,
# under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
soak: release-data
	$(CMAKE_CONFIGURE)=Debug -DTXM_SANITIZE=address,undefined $(DATA_FROM) -B build-asan
	cmake --build build-asan -j$(JOBS) --target txm txm_soak
	ASAN_OPTIONS=detect_leaks=1 ./build-asan/txm_soak

# Every fuzz target for FUZZ_SECONDS each, from its corpus under tests/fuzz,
# with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_SECONDS ?= 60
fuzz: deps-fuzz
	$(CMAKE_CONFIGURE)=Debug -DCMAKE_CXX_COMPILER=clang++ -DTXM_FUZZ=ON -DBUILD_TESTING=OFF \
		-DTXM_DATA_FROM=$(CURDIR)/build/data -B build-fuzz
	cmake --build build-fuzz -j$(JOBS) --target txm_fuzz
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

bench: build
	./build/txm_bench

# The whole show headless at a grid (GRID=120x34), frame times per scene.
GRID ?= 120x34
perf: build
	scripts/perf-report --run $(GRID)

build: deps
	$(CMAKE_CONFIGURE)=Release -DBUILD_TESTING=ON -B build
	cmake --build build -j$(JOBS)

deps:
	@scripts/install-deps

deps-run:
	@scripts/install-deps run

deps-fuzz:
	@scripts/install-deps fuzz

clean:
	rm -rf build build-asan build-tsan build-fuzz
