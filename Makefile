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
	scripts/run-tests $(BUILD)/reports

lint: deps
	scripts/lint

bench: build
	cmake --build $(NATIVE_BUILD) --target berthlark_bench -j $(JOBS)
	$(NATIVE_BUILD)/bench/berthlark_bench
	cd web && npx vitest bench --run --config vitest.bench.config.ts
	bench/app-root/run $(NATIVE_BUILD)

clean:
	rm -rf $(BUILD) web/dist
