# Quirebind: the two commands are `make run` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)

ASAN_BUILD ?= build-asan
SECONDS ?= 60
SANITIZER_ENV = QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all bootstrap configure configure-asan build run test test-asan fuzz install package bench demo format clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# The whole suite built with clang, AddressSanitizer and UndefinedBehaviorSanitizer;
# the fuzz targets run for a few seconds each.
configure-asan: bootstrap
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
		-DCMAKE_C_FLAGS_SANITIZE="-O1 -gline-tables-only" \
		-DCMAKE_CXX_FLAGS_SANITIZE="-O1 -gline-tables-only" \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQB_SANITIZE=ON

test-asan: configure-asan
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

# Every fuzz target for SECONDS seconds (make fuzz SECONDS=N), one after another.
fuzz: configure-asan
	cmake -S . -B $(ASAN_BUILD) -DQB_FUZZ_SECONDS=$(SECONDS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -R '^fuzz_' --timeout $$(($(SECONDS) + 300))

# Only what the composer needs: the window, the template, the command line
# tool and the sample book (make test builds the tests and benchmarks).
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quirebind quirebind-cli Folivue4 qb_tour_media
	@if [ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
		echo "make run: the composer is a window and needs a display, but neither DISPLAY nor" \
			"WAYLAND_DISPLAY is set. Start it from a desktop session (or under xvfb-run);" \
			"$(BUILD)/bin/quirebind-cli does the same jobs without a window." >&2; \
		exit 1; \
	fi
	$(BUILD)/bin/quirebind $(BUILD)/bin/scripts/tour.ebo

# make install PREFIX=P: the programs into P/lib/quirebind, links in P/bin.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

demo: build
	mkdir -p $(BUILD)/demo
	$(BUILD)/bin/quirebind-cli create --force $(BUILD)/bin/scripts/tour.ebo $(BUILD)/demo/tour.exe
	$(BUILD)/bin/quirebind-cli verify $(BUILD)/demo/tour.exe

bench: build
	bench/run $(BUILD) 256
	bench/viewer_run $(BUILD) 1 100 1024
	bench/epub_run $(BUILD) 1000
	bench/web_run $(BUILD) 10
	bench/layout_run $(BUILD)

format:
	find platform archive settings app cli viewer epub tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# A Debian package of the build (build/quirebind_VERSION_ARCH.deb).
package: build
	cd $(BUILD) && cpack -G DEB
