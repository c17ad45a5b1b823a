# Front door of the project: `make run`, `make test`, `make bench`.
BUILD ?= build
BUILD_ASAN ?= build-asan
DEB_PACKAGES := cmake ninja-build g++ python3 libfmt-dev nlohmann-json3-dev libcli11-dev \
	libgtest-dev libgmock-dev libbenchmark-dev clang-format
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench asan-test format format-check clean

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The agent and the runner are all that `make run` needs; the tests wait for `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelk-agent-runner ZelkTunnelAgent
	$(BUILD)/bin/zelk-agent-runner --agent-library $(BUILD)/lib/libZelkTunnelAgent.so

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done

asan-test: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DZELK_SANITIZE=ON -DZELK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS)

# Every tracked C++ source is formatted with the repository's .clang-format.
format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
