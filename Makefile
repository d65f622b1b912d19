# Quirebind: the two commands are `make run` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test bench demo format clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	$(BUILD)/bin/quirebind $(BUILD)/bin/scripts/tour.ebo

demo: build
	mkdir -p $(BUILD)/demo
	$(BUILD)/bin/quirebind-cli create --force $(BUILD)/bin/scripts/tour.ebo $(BUILD)/demo/tour.exe
	$(BUILD)/bin/quirebind-cli verify $(BUILD)/demo/tour.exe

bench: build
	bench/run $(BUILD) 256
	bench/viewer_run $(BUILD) 1 100 1024

format:
	find platform archive settings app cli viewer tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD)
