# Front door of the project: `make run`, `make test`, `make bench`.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
DEB_PACKAGES := cmake ninja-build g++ python3 libfmt-dev nlohmann-json3-dev libcli11-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang-format
# libFuzzer comes with clang's runtime libraries.
FUZZ_PACKAGES := clang libclang-rt-14-dev
JOBS ?= $(shell nproc)
# Inputs per fuzz target in `make fuzz-run`: about a minute and a half for all.
FUZZ_RUNS_SCENARIO ?= 400000
FUZZ_RUNS_TRACE ?= 150000
FUZZ_RUNS_OUTAC ?= 15000

.PHONY: deps fuzz-deps configure build run test golden bench asan-test fuzz fuzz-run format \
	format-check clean

# $(call install-missing,<Debian packages>) installs those not installed yet.
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install-missing,$(DEB_PACKAGES))

fuzz-deps:
	$(call install-missing,$(FUZZ_PACKAGES))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The agent and the runner are all that `make run` needs; the tests wait for `make test`.
# `make run SCENARIO=scenarios/jericho.json` plays a scenario file instead of
# the embedded default.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelk-agent-runner ZelkTunnelAgent
	$(BUILD)/bin/zelk-agent-runner --agent-library $(BUILD)/lib/libZelkTunnelAgent.so \
	  $(if $(SCENARIO),--scenario '$(SCENARIO)')

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Rewrites the checked-in creation journals of tests/fixtures/golden/ from
# the pass as it is now; review their diff before committing.
golden: configure
	cmake --build $(BUILD) -j $(JOBS) --target test_creation_pass_golden
	ZELK_GOLDEN_UPDATE=1 $(BUILD)/bin/test_creation_pass_golden

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

asan-test: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DZELK_SANITIZE=ON -DZELK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built with clang, instrumented throughout.
fuzz: deps fuzz-deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZELK_FUZZ=ON \
	  -DZELK_BUILD_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_scenario fuzz_trace \
	  fuzz_show_eedb_outac

# Each target for a bounded number of inputs, from a fresh corpus seeded with
# the repository's scenarios and the trace files of two runner runs. A crash
# or a sanitizer report fails it, with the input kept in $(BUILD_FUZZ)/artifacts/.
fuzz-run: fuzz configure
	cmake --build $(BUILD) -j $(JOBS) --target zelk-agent-runner ZelkTunnelAgent
	rm -rf $(BUILD_FUZZ)/corpus
	mkdir -p $(BUILD_FUZZ)/corpus/scenario $(BUILD_FUZZ)/corpus/trace \
	  $(BUILD_FUZZ)/corpus/outac $(BUILD_FUZZ)/artifacts
	printf 'fap0\tfap1\n%s' 'show-eedb-outac' >$(BUILD_FUZZ)/corpus/outac/all
	printf 'a\tb\"c\n%s' 'show-eedb-outac,fapName:b"c, fapName:a,fapName:' \
	  >$(BUILD_FUZZ)/corpus/outac/names
	cp scenarios/*.json $(BUILD_FUZZ)/corpus/scenario/
	@for s in default jericho; do \
	  d=$$(mktemp -d) || exit 1; \
	  ZELK_CHUNK_DIR=$$d WISPLOGDIR=$$d $(BUILD)/bin/zelk-agent-runner --verbose \
	    --agent-library $(BUILD)/lib/libZelkTunnelAgent.so --scenario scenarios/$$s.json >/dev/null \
	    && cp $$d/ZelkTunnel.wl $(BUILD_FUZZ)/corpus/trace/$$s.wl; \
	  rc=$$?; rm -rf $$d; [ $$rc = 0 ] || exit $$rc; \
	done
	$(BUILD_FUZZ)/bin/fuzz_scenario -runs=$(FUZZ_RUNS_SCENARIO) \
	  -artifact_prefix=$(BUILD_FUZZ)/artifacts/ $(BUILD_FUZZ)/corpus/scenario
	$(BUILD_FUZZ)/bin/fuzz_trace -runs=$(FUZZ_RUNS_TRACE) \
	  -artifact_prefix=$(BUILD_FUZZ)/artifacts/ $(BUILD_FUZZ)/corpus/trace
	$(BUILD_FUZZ)/bin/fuzz_show_eedb_outac -runs=$(FUZZ_RUNS_OUTAC) \
	  -artifact_prefix=$(BUILD_FUZZ)/artifacts/ $(BUILD_FUZZ)/corpus/outac

# Every tracked C++ source is formatted with the repository's .clang-format.
format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
