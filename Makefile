# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)

.PHONY: run build test test-build test-windows windows bench fuzz fuzz-build-check clean

build:
	@tools/install-deps build
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF
	cmake --build build --target qmere

# Without a display the program runs once under a virtual one, in a fresh data
# folder with the demo budget, and leaves a screenshot in the build folder
# (both replaced on each run).
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then ./build/qmere; else \
	  dir=$(CURDIR)/build/headless-run; rm -rf "$$dir"; mkdir -p "$$dir"; \
	  XDG_DATA_HOME=$$dir/data QMERE_DEMO=1 QMERE_WINDOW=1280x820 QMERE_SHOT=$$dir/quillmere.png \
	    timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" ./build/qmere && \
	  echo "No display: ran under a virtual one with the demo budget. Screenshot: $$dir/quillmere.png"; \
	fi

# The test builds compile each library and test program in batches of files
# (UNITY=OFF keeps every file apart, as a developer editing one file may
# prefer) and use ccache when it is installed; neither needs the other.
UNITY ?= ON
CCACHE_FLAGS = $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
TEST_BUILD_FLAGS = -DCMAKE_UNITY_BUILD=$(UNITY) $(CCACHE_FLAGS)

test-build:
	@tools/install-deps build test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
	  $(TEST_BUILD_FLAGS)
	cmake --build build-test

# Window tests need a display: run everything under a virtual one. The server
# must not reset when its last client leaves: tests come and go in parallel,
# and one connecting during a reset is refused.
test: test-build
	cd build-test && xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ctest --output-on-failure -j $(JOBS)

# The Windows build: cross-compiled with mingw-w64 in a folder of its own (no
# sanitizers there), its test programs run under wine in a prefix of that
# folder, on a virtual display with a window manager and one wineserver for
# the run (tools/testing/wine-desktop). The data folder wine's APPDATA points
# at starts empty on each run. A Linux program draws the pictures the Windows
# program's are compared with: the test build's when there is one (make test
# made it; brought up to date here), else the release build's (make build).
test-windows:
	@tools/install-deps windows
	@if [ -f build-test/build.ninja ]; then cmake --build build-test --target qmere; else $(MAKE) build; fi
	cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" \
	  "-DQM_LINUX_QMERE=$(CURDIR)/$(if $(wildcard build-test/build.ninja),build-test,build)/qmere" $(TEST_BUILD_FLAGS)
	cmake --build build-windows
	rm -rf build-windows/wine/drive_c/users/*/AppData/Roaming/Quillmere
	cd build-windows && WINEPREFIX=$(CURDIR)/build-windows/wine xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
	  ../tools/testing/wine-desktop ctest --output-on-failure -j $(JOBS)

# The Windows release, cross-compiled: an optimised qmere.exe with its icon,
# manifest and version information, keeping only the debug information its
# crash reports read (symbols and line tables), and its per-user Installer
# package, build-windows-release/Quillmere-<version>-x64.msi. The update key
# as on Linux: QM_UPDATE_KEY=<base64> make windows, or kept in the folder's cache.
# Compiled in batches as the test builds are (UNITY=OFF keeps the files apart).
windows:
	@tools/install-deps windows
	cmake -S . -B build-windows-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF $(TEST_BUILD_FLAGS) $(if $(QM_UPDATE_KEY),"-DQM_UPDATE_KEY=$(QM_UPDATE_KEY)")
	cmake --build build-windows-release --target qmere qmere_msi

bench:
	@tools/install-deps build bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON
	cmake --build build-bench
	@for b in build-bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# Every fuzz target, built with clang and libFuzzer, for FUZZ_SECONDS of
# processor time each, FUZZ_JOBS at a time; an input is too slow when it takes
# over a second of processor time alone, as in long campaigns.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
fuzz:
	@tools/install-deps build fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON
	cmake --build build-fuzz --target fuzz_targets
	tools/fuzz/campaign.py build-fuzz --cpu-seconds $(FUZZ_SECONDS) --jobs $(FUZZ_JOBS)

# That the fuzz targets still build with the compiler `make fuzz` uses, for
# CI: the targets and only their libraries, without sanitizers, libFuzzer or
# optimisation, each target linked with the seed-replaying main; the libraries
# in batches as in the test builds.
fuzz-build-check:
	@tools/install-deps build fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz-check -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g0" -DQM_FUZZ=ON -DQM_FUZZ_BUILD_CHECK=ON \
	  $(TEST_BUILD_FLAGS)
	cmake --build build-fuzz-check --target fuzz_targets -j $(JOBS)

clean:
	rm -rf build build-test build-windows build-windows-release build-bench build-fuzz build-fuzz-check
