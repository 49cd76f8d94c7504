# Set-up and everyday commands. `make test` and `make run` work on a fresh
# machine: they check for the tools and install what is missing (`make
# deps`); `make build` and `make install` never install packages.
BUILD ?= build
SAN_BUILD ?= build-san
ARM64_BUILD ?= build-arm64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
USERS_PORT ?= 6300
STATUS_HTTP ?= 127.0.0.1:6380
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
DESTDIR ?=
# The Debian architecture `make deb` builds for (amd64 here; ARCH=arm64
# cross-builds).
ARCH ?= $(shell dpkg --print-architecture 2>/dev/null)
DEB_DIR = $(BUILD)/deb

.PHONY: all build programs test test-san test-arm64 fuzz install run deps deb deb-check tidy format-check clean

all: build

deps:
	@./.ci/deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Everything: the programs, the tests, the benchmarks.
build: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DMERIDAN_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The two programs only. A build directory that make made for them alone
# leaves the tests out, so that GoogleTest need not be there.
programs:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DMERIDAN_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target meridan tncemu

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMERIDAN_SANITIZE=ON -DMERIDAN_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests cross-built for arm64 and run under qemu-user; the end-to-end
# tests start the arm64 programs through it too.
test-arm64:
	./.ci/deps-deb arm64
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDAN_WERROR=ON \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/deploy/aarch64-linux-gnu.cmake
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	file $(ARM64_BUILD)/meridan | grep -q 'ARM aarch64'
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every fuzz target under libFuzzer (clang, ASan, UBSan) for FUZZ_SECONDS each.
fuzz: deps
	JOBS=$(JOBS) ./fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_BUILD)

# clang-tidy with .clang-tidy over the station, the seam's back ends, the
# emulated TNC and the program; any finding fails.
TIDY_FOLDERS = (base|tnc|commands|services|mail|core|platform|tncemu|app)
tidy: $(BUILD)/CMakeCache.txt
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/$(TIDY_FOLDERS)/'

# Every tracked source as .clang-format writes it; a file that differs fails.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The programs, their manual pages, the systemd unit (its program path under
# PREFIX), the operator's guide and an example configuration to copy to
# /etc/meridan (deploy/README.md). The example's data file stays with
# `make run`: a station starts without one and makes its own.
install: programs
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/lib/systemd/system \
		$(DESTDIR)$(PREFIX)/share/man/man1 $(DESTDIR)$(PREFIX)/share/meridan/example \
		$(DESTDIR)$(PREFIX)/share/doc/meridan
	install -m 755 $(BUILD)/meridan $(BUILD)/tncemu $(DESTDIR)$(PREFIX)/bin/
	install -m 644 deploy/meridan.1 deploy/tncemu.1 $(DESTDIR)$(PREFIX)/share/man/man1/
	sed 's|/usr/bin/|$(PREFIX)/bin/|' deploy/meridan.service > $(DESTDIR)$(PREFIX)/lib/systemd/system/meridan.service
	chmod 644 $(DESTDIR)$(PREFIX)/lib/systemd/system/meridan.service
	install -m 644 examples/station/FLEXNET/meridan.ini $(DESTDIR)$(PREFIX)/share/meridan/example/
	install -m 644 deploy/README.md $(DESTDIR)$(PREFIX)/share/doc/meridan/

# A binary Debian package in $(DEB_DIR), built by dpkg-buildpackage from a
# copy of the tree (it writes its results next to the tree it builds).
VERSION = $(shell grep -m1 -o 'meridan VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
deb:
	./.ci/deps-deb $(ARCH)
	@test "$$(dpkg-parsechangelog -S Version)" = "$(VERSION)" || \
		{ echo "debian/changelog's version is not $(VERSION), the project's"; exit 1; }
	rm -rf $(DEB_DIR)/src $(DEB_DIR)/*_$(ARCH).* && mkdir -p $(DEB_DIR)/src
	tar --exclude=./.git --exclude='./build*' --exclude='./$(BUILD)' -cf - . | tar -xf - -C $(DEB_DIR)/src
	cd $(DEB_DIR)/src && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
		dpkg-buildpackage -b -us -uc --host-arch $(ARCH)
	rm -rf $(DEB_DIR)/src
	@ls $(DEB_DIR)/*.deb

# Installs the package on this machine, checks what it does, and purges it
# (root; a throwaway machine or container).
deb-check:
	deploy/package-check.sh $(DEB_DIR)/meridan_$(VERSION)_$(ARCH).deb

# The example station runs from a copy in the build directory, so that its
# data file and the box's mails stay out of the source tree; a later run
# goes on with the state of the last one.
RUN_STATION = $(BUILD)/station
BOX_PASSWORD = BOX-PASSWORD-AT-LEAST-12

run: deps
	$(MAKE) programs
	@mkdir -p $(RUN_STATION)/BOXMAIL
	@cp -rn examples/station/. $(RUN_STATION)/
	@echo "meridan on the built-in emulated TNC; radio users connect with: telnet 127.0.0.1 $(USERS_PORT)"
	@echo "The emulated box CZ0BOX writes the mails it takes to $(RUN_STATION)/BOXMAIL."
	@echo "The sysop's status page: http://$(STATUS_HTTP)/"
	@echo "Alt-X (ESC x) or Ctrl-C ends the station."
	cd $(RUN_STATION) && $(CURDIR)/$(BUILD)/meridan --tnc emulator:$(USERS_PORT) --com 3F8=sim \
		--emulator-box CZ0BOX=$(BOX_PASSWORD) --emulator-box-mail BOXMAIL --status-http $(STATUS_HTTP)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(ARM64_BUILD)
