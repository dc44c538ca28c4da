# Entry points: `make run` builds and opens the program on the local stand-ins;
# `make test` installs what is missing, builds everything and runs every suite.
BUILD ?= build
NATIVE_BUILD := $(BUILD)/native
BUILD_TYPE ?= Debug
DEPLOYMENT ?= local
JOBS ?= $(shell nproc)

export BL_BUILD_DIR := $(abspath $(NATIVE_BUILD))
export BERTHLARK_DEPLOYMENT := $(DEPLOYMENT)

.PHONY: all deps build web native app run flood test lint bench clean

all: build

deps:
	@scripts/install-deps

web: deps
	cd web && npm run build
	@mkdir -p $(BUILD) && rm -f $(BUILD)/web-*.stamp && touch $(WEB_STAMP)

native: web
	cmake -S native -B $(NATIVE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DBERTHLARK_DEPLOYMENT=$(DEPLOYMENT) >/dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

build: native

# `make run` builds only the program: the front end again only when one of its inputs is newer
# than the last build of it (web/dist holds one deployment's build: one stamp at a time), then
# the app target alone (no tests, no benchmarks).
WEB_STAMP := $(BUILD)/web-$(DEPLOYMENT).stamp
WEB_INPUTS := $(shell find web/src web/public web/stubs web/tiers config -type f \
  -not -path web/src/bridge/deployment.ts 2>/dev/null) web/index.html web/package.json \
  web/package-lock.json web/tsconfig.json web/vite.config.ts native/core/config/app.json \
  native/tools/gen-config.mjs

$(WEB_STAMP): $(WEB_INPUTS)
	@scripts/install-deps
	cd web && npm run build
	@mkdir -p $(BUILD) && rm -f $(BUILD)/web-*.stamp && touch $@

app: $(WEB_STAMP)
	@[ -f $(NATIVE_BUILD)/build.ninja ] || cmake -S native -B $(NATIVE_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBERTHLARK_DEPLOYMENT=$(DEPLOYMENT) >/dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS) --target berthlark

# The program in a network namespace pair of its own with the stand-ins of a simulated vehicle,
# a private profile and keyring (scripts/make-run); `make flood` makes its flood sensor report.
run: app
	@scripts/make-run $(NATIVE_BUILD)/app/berthlark

flood:
	@scripts/make-run --flood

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
