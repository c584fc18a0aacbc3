# The two everyday commands: `make demo` and `make test`. Both install what is missing first.
# SAN=1 builds and tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-san/.

SAN ?= 0
JOBS ?= $(shell nproc)
ifeq ($(SAN),1)
  BUILD ?= build-san
  CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=Debug -DVASK_SANITIZE=ON
else
  BUILD ?= build
  CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

.PHONY: all setup configure build test demo bench fuzz fuzz-build screenshots clean

all: build

setup:
	@scripts/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# A synthetic artwork RIPped as a job onto the shipped default printer and media: the PRN,
# its sidecar, a preview and the queue line land in out/. Only the program and the PDF
# library are built; `make test` builds the rest.
demo: configure
	@echo "make demo: building only corvel and libpdfium.so (make test builds the libraries' tests and the rest)"
	@cmake --build $(BUILD) -j $(JOBS) --target corvel
	@mkdir -p out
	@$(BUILD)/cli/corvel synth out/demo-logo.png --width-mm 120 --height-mm 120 --dpi 300
	@CORVEL_HOME=$(CURDIR) $(BUILD)/cli/corvel rip out/demo-logo.png --out out/demo.prn --preview

# The README's pictures (docs/*.png), made again by corvel-gui in a virtual display.
screenshots: configure
	@cmake --build $(BUILD) -j $(JOBS) --target corvel corvel-gui
	@scripts/screenshots $(BUILD) docs

bench: setup
	@if [ ! -f build-bench/build.ninja ]; then cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVASK_BENCH=ON; fi
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# The fuzz targets as libFuzzer binaries (clang, ASan+UBSan) in build-fuzz/; only they and
# what they link are built. `make fuzz` then runs each for FUZZ_SECONDS (default 600),
# FUZZ_JOBS at a time (default 1), and reports every result at the end (scripts/fuzz).
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
fuzz-build: setup
	@if [ ! -f build-fuzz/build.ninja ]; then CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVASK_FUZZ=ON -DVASK_SANITIZE=ON; fi
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz build-fuzz

clean:
	rm -rf build build-san build-bench build-fuzz
