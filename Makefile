# Entry points: `make run` builds and opens the program on the local stand-ins;
# `make test` installs what is missing, builds everything and runs every suite.
BUILD ?= build
NATIVE_BUILD := $(BUILD)/native
BUILD_TYPE ?= Debug
DEPLOYMENT ?= local
JOBS ?= $(shell nproc)

export BL_BUILD_DIR := $(abspath $(NATIVE_BUILD))
export BERTHLARK_DEPLOYMENT := $(DEPLOYMENT)

.PHONY: all deps build web native run test lint bench clean

all: build

deps:
	@scripts/install-deps

web: deps
	cd web && npm run build

native: web
	cmake -S native -B $(NATIVE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DBERTHLARK_DEPLOYMENT=$(DEPLOYMENT) >/dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

run: build
	scripts/run-local $(NATIVE_BUILD)/app/berthlark

test: build
	JOBS=$(JOBS) scripts/run-tests $(BUILD)/reports

lint: deps
	scripts/lint

# The benchmarks measure the Release build, in a folder of its own; bench/run lists them and
# prints the table.
BENCH_BUILD ?= build-rel
bench:
	$(MAKE) build BUILD_TYPE=Release BUILD=$(BENCH_BUILD)
	bench/run $(BENCH_BUILD)/native

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) web/dist
