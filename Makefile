# Entry points: `make run` and `make test` set up a fresh Debian 12 machine
# (packages), build and run.  Everything DDS stays on loopback unless the
# caller set CYCLONEDDS_URI.
BUILD ?= build
JOBS ?= $(shell nproc)
CYCLONEDDS_URI ?= file://$(CURDIR)/examples/cyclonedds-loopback.xml
export CYCLONEDDS_URI

.PHONY: all deps build run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/cli/velmora -c examples/bridge.yaml

test: deps
	bash scripts/test-all.sh

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf build build-*
