# The front door: `make run ARGS="…"` builds and starts zuv, `make test` builds and runs
# every test. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
STAMP := build/.setup-stamp
# `make tsan` builds these targets under the thread sanitizer and runs the matching tests.
TSAN_TARGETS ?= zuv_matchwork_test zuv_terminal_test zuv_plugin_test zuv_base_test zuv_tui_test zuv_watcher_test zuv_git_test
TSAN_FILTER ?= ConcurrencyTest|^SessionTest\.|^PluginThreads\.|^WakeWord\.|^Context\.|^EventQueue\.|^HostAnswers\.|^Watcher|^SharedRead\.|^ChangeBatch\.|^Guard\.
# Optimisation and debug flags of `make fuzz`; CI, which only builds the fuzzers, passes
# FUZZ_FLAGS="-O0 -gline-tables-only".
FUZZ_FLAGS ?= -g -O1

.PHONY: run test release testbuild bench fuzz tsan clean

$(STAMP): scripts/setup scripts/packages.txt package.json package-lock.json
	scripts/setup

build/release/build.ninja: $(STAMP) CMakeLists.txt
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZUV_BUILD_TESTS=OFF

build/test/build.ninja: $(STAMP) CMakeLists.txt
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON

release: build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target zuv

testbuild: build/test/build.ninja
	cmake --build build/test -j $(JOBS)

run: release
	build/release/zuv $(ARGS)

test: testbuild
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

bench: build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/*_bench; do echo "== $$b"; "$$b"; done
	@echo "== bench/jsonrpc_bench.mjs"; node bench/jsonrpc_bench.mjs
	@echo "== bench/tokenize_reference.mjs"; node bench/tokenize_reference.mjs build/release/tokenize-dump
	@echo "== bench/plugin_json_bench.lua (lua-cjson)"; lua5.1 bench/plugin_json_bench.lua

tsan: $(STAMP)
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZUV_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -R '$(TSAN_FILTER)'

fuzz: $(STAMP)
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZUV_BUILD_TESTS=OFF -DZUV_LIBFUZZER=ON \
	  -DZUV_FUZZ_FLAGS="$(FUZZ_FLAGS)"
	cmake --build build/fuzz -j $(JOBS) --target zuv_fuzzers

clean:
	rm -rf build/release build/test build/tsan build/fuzz
