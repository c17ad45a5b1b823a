# Front door of the project: `make run`, `make test`, `make bench`.
BUILD ?= build
# One clang build holds both the sanitizer tests and the fuzz targets: the
# same instrumented objects serve both, so CI compiles the tree twice, not three times.
BUILD_SAN ?= build-san
DEB_PACKAGES := cmake ninja-build g++ python3 libfmt-dev nlohmann-json3-dev libcli11-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang-format
# libFuzzer comes with clang's runtime libraries.
FUZZ_PACKAGES := clang libclang-rt-14-dev
JOBS ?= $(shell nproc)
# Inputs per fuzz target in `make fuzz-run`; the three run side by side, about a minute.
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

# The sanitizer build: clang, AddressSanitizer and UndefinedBehaviorSanitizer
# throughout, with the coverage instrumentation the fuzz targets need.
$(BUILD_SAN)/build.ninja: | deps fuzz-deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DZELK_FUZZ=ON -DZELK_BUILD_BENCH=OFF

asan-test: deps fuzz-deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, in the sanitizer build.
fuzz: deps fuzz-deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS) --target fuzz_scenario fuzz_trace \
	  fuzz_show_eedb_outac

# Each target for a bounded number of inputs, from a fresh corpus seeded with
# the repository's scenarios and the trace files of two runner runs. A crash
# or a sanitizer report fails it, with the input kept in $(BUILD_SAN)/artifacts/.
fuzz-run: fuzz configure
	cmake --build $(BUILD) -j $(JOBS) --target zelk-agent-runner ZelkTunnelAgent
	rm -rf $(BUILD_SAN)/corpus
	mkdir -p $(BUILD_SAN)/corpus/scenario $(BUILD_SAN)/corpus/trace \
	  $(BUILD_SAN)/corpus/outac $(BUILD_SAN)/artifacts
	printf 'fap0\tfap1\n%s' 'show-eedb-outac' >$(BUILD_SAN)/corpus/outac/all
	printf 'a\tb\"c\n%s' 'show-eedb-outac,fapName:b"c, fapName:a,fapName:' \
	  >$(BUILD_SAN)/corpus/outac/names
	cp scenarios/*.json $(BUILD_SAN)/corpus/scenario/
	@for s in default jericho; do \
	  d=$$(mktemp -d) || exit 1; \
	  ZELK_CHUNK_DIR=$$d WISPLOGDIR=$$d $(BUILD)/bin/zelk-agent-runner --verbose \
	    --agent-library $(BUILD)/lib/libZelkTunnelAgent.so --scenario scenarios/$$s.json >/dev/null \
	    && cp $$d/ZelkTunnel.wl $(BUILD_SAN)/corpus/trace/$$s.wl; \
	  rc=$$?; rm -rf $$d; [ $$rc = 0 ] || exit $$rc; \
	done
	@rc=0; pids=""; \
	for t in scenario:scenario:$(FUZZ_RUNS_SCENARIO) trace:trace:$(FUZZ_RUNS_TRACE) \
	    show_eedb_outac:outac:$(FUZZ_RUNS_OUTAC); do \
	  name=$${t%%:*}; rest=$${t#*:}; corpus=$${rest%%:*}; runs=$${rest#*:}; \
	  $(BUILD_SAN)/bin/fuzz_$$name -runs=$$runs -artifact_prefix=$(BUILD_SAN)/artifacts/ \
	    $(BUILD_SAN)/corpus/$$corpus >$(BUILD_SAN)/fuzz_$$name.log 2>&1 & pids="$$pids $$!:$$name"; \
	done; \
	for p in $$pids; do \
	  if wait $${p%%:*}; then tail -n 1 $(BUILD_SAN)/fuzz_$${p#*:}.log; \
	  else rc=1; echo "fuzz_$${p#*:} failed:"; tail -n 60 $(BUILD_SAN)/fuzz_$${p#*:}.log; fi; \
	done; \
	exit $$rc

# Every tracked C++ source is formatted with the repository's .clang-format.
format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
