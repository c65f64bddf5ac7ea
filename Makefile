# make run  - install what is missing, build, start the program
# make test - install what is missing, build, run every test headless
PACKAGES := cmake g++ pkg-config libgtkmm-3.0-dev libwebkit2gtk-4.1-dev \
            libjpeg62-turbo-dev libwebp-dev libgtest-dev xvfb xauth fonts-wqy-zenhei \
            adwaita-icon-theme libjpeg-turbo-progs libpng-dev at-spi2-core \
            libatspi2.0-dev dbus-daemon libx11-dev libxtst-dev libglib2.0-dev-bin \
            nodejs
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
SCREEN := 1600x1200x24

.PHONY: all deps build run test bench install clean

all: build

# Only packages that are not installed yet, so a second run is quick.
deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

$(BUILD)/Makefile: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: starting the program under Xvfb"; \
	  xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/vidrelle; \
	else ./$(BUILD)/vidrelle; fi

# Tests own their display and their session bus: each test program that needs
# a display runs on an Xvfb and a private D-Bus session of its own
# (tests/with_display.sh), so that ctest runs them side by side, and the rest
# share one private session; nothing of the desktop session they are started
# from (its display, its accessibility bus) reaches them.
TEST_JOBS ?= $(shell nproc)
test: build
	env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The benchmarks are built only on request.
bench: deps $(BUILD)/Makefile
	cmake -S . -B $(BUILD) -DVIDRELLE_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target capture_bench stage_bench picture_bench startup_bench cli_bench scale_bench jobs_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/capture_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/picture_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/stage_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/startup_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/cli_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/scale_bench
	xvfb-run -a -s "-screen 0 $(SCREEN)" ./$(BUILD)/bench/jobs_bench

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
