# `make demo` sets up, builds the bundles and the render tool, and renders the
# sample; `make test` sets up, builds everything and runs every test (plain
# and sanitized builds, fuzz targets). `./run demo` and `./run test` install
# make and the compiler first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: setup configure build demo-build demo test test-plain test-asan test-fuzz test-tsan bench clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs only the render tool and the bundles it loads.
demo-build: configure
	cmake --build $(BUILD) -j $(JOBS) --target tavrune-render

demo: demo-build
	bash scripts/demo.sh $(BUILD)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A tree configured with another compiler starts afresh: CMake would keep the
# new compiler but drop the options given with it.
clang_tree = if [ -f $(1)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' $(1)/CMakeCache.txt; then \
  rm -rf $(1); fi

# The runtime options of every run of an ASan/UBSan build: stop at the first
# error, and look for leaks at exit. intercept_tls_get_addr=0: clang 14's
# runtime (the defect lasts up to LLVM 16) records a bogus range for a
# dynamic TLS block that starts at a certain offset in its page, and the
# exit-time leak scan then crashes in a process whose tests passed, or not,
# depending only on the memory layout. Without the hook the scan still finds
# every leak, through glibc's own records of those blocks.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Built with clang, so the whole tree is built and tested with both compilers
# (the plain build is gcc's).
test-asan: setup
	$(call clang_tree,$(ASAN_BUILD))
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVRUNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	# CTest already runs a test per core: llvmpipe draws on the calling thread
	# (LP_NUM_THREADS=0) instead of starting rasteriser threads that only
	# contend with them (the GL tests take a tenth less time).
	cd $(ASAN_BUILD) && LP_NUM_THREADS=0 $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# Fuzz targets under clang's libFuzzer (with ASan+UBSan), a fixed number of
# inputs each; every target prints the edges it reached ("fuzz coverage:").
test-fuzz: setup
	$(call clang_tree,build-fuzz)
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVRUNE_FUZZ=ON -DTAVRUNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	cd build-fuzz && $(SANITIZER_ENV) ctest --output-on-failure -L fuzz -j $(JOBS)
	grep -h "^fuzz coverage:" build-fuzz/Testing/Temporary/LastTest.log

# The concurrency tests under ThreadSanitizer. The render tool's tests run
# the tool they start, built with it too.
TSAN_TESTS = tests/Corvantis/Overlay/corvantis_media_tests tests/Corvantis/Overlay/corvantis_overlay_tests \
  tests/TestHost/RenderTool/rendertool_pipeline_tests tests/TestHost/RenderTool/rendertool_tests \
  tests/Hosts/transition_adapter_tests tests/Corvantis/Effects/flash_remover_tests \
  tests/Corvantis/Effects/corvantis_effects_tests tests/Corvantis/Library/corvantis_catalogue_tests \
  tests/Corvantis/Library/corvantis_library_tests tests/TestHost/Host/testhost_core_tests
test-tsan: setup
	cmake -S . -B build-tsan -G Ninja -DTAVRUNE_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-tsan -j $(JOBS) --target $(notdir $(TSAN_TESTS)) Quellmar
	cd build-tsan && for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/scripts/tsan.supp ./$$t --gtest_filter='*Concurren*' || exit 1; \
	done

test: test-plain test-asan test-fuzz test-tsan

bench:
	bash scripts/setup-bench.sh
	cmake -S . -B build-bench -G Ninja -DTAVRUNE_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	bash scripts/bench.sh build-bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz build-tsan
