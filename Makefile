# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)

.PHONY: deps run build test test-build bench clean

deps:
	@tools/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF
	cmake --build build --target qmere

run: build
	./build/qmere

test-build: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON
	cmake --build build-test

# Window tests need a display: run everything under a virtual one.
test: test-build
	cd build-test && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF -DQM_BENCH=ON
	cmake --build build-bench
	@for b in build-bench/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-test build-bench
