# Set-up and everyday commands. `make test` and `make run` work on a fresh
# machine: they check for the tools and build what they need.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
USERS_PORT ?= 6300
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build test test-san fuzz tidy install run deps clean

all: build

deps:
	@./.ci/deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMERIDAN_SANITIZE=ON -DMERIDAN_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every fuzz target under libFuzzer (clang, ASan, UBSan) for FUZZ_SECONDS each.
fuzz: deps
	JOBS=$(JOBS) ./fuzz/run.sh $(FUZZ_SECONDS) $(FUZZ_BUILD)

# clang-tidy with .clang-tidy over the station, the seam's back ends, the
# emulated TNC and the program; any finding fails.
TIDY_FOLDERS = (base|tnc|commands|services|mail|core|platform|tncemu|app)
tidy: $(BUILD)/CMakeCache.txt
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/$(TIDY_FOLDERS)/'

# The programs, the systemd unit (its program path under PREFIX) and an
# example station to copy into the station directory (deploy/README.md).
install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/lib/systemd/system \
		$(DESTDIR)$(PREFIX)/share/meridan/example/FLEXNET $(DESTDIR)$(PREFIX)/share/doc/meridan
	install -m 755 $(BUILD)/meridan $(BUILD)/tncemu $(DESTDIR)$(PREFIX)/bin/
	sed 's|/usr/local/bin/|$(PREFIX)/bin/|' deploy/meridan.service > $(DESTDIR)$(PREFIX)/lib/systemd/system/meridan.service
	chmod 644 $(DESTDIR)$(PREFIX)/lib/systemd/system/meridan.service
	install -m 644 examples/station/FLEXNET/meridan.ini examples/station/FLEXNET/meridan.dat \
		$(DESTDIR)$(PREFIX)/share/meridan/example/FLEXNET/
	install -m 644 deploy/README.md $(DESTDIR)$(PREFIX)/share/doc/meridan/

# The example station runs from a copy in the build directory, so that its
# data file and the box's mails stay out of the source tree; a later run
# goes on with the state of the last one.
RUN_STATION = $(BUILD)/station
BOX_PASSWORD = BOX-PASSWORD-AT-LEAST-12

run: build
	@mkdir -p $(RUN_STATION)/BOXMAIL
	@cp -rn examples/station/. $(RUN_STATION)/
	@echo "meridan on the built-in emulated TNC; radio users connect with: telnet 127.0.0.1 $(USERS_PORT)"
	@echo "The emulated box CZ0BOX writes the mails it takes to $(RUN_STATION)/BOXMAIL."
	@echo "Alt-X (ESC x) or Ctrl-C ends the station."
	cd $(RUN_STATION) && $(CURDIR)/$(BUILD)/meridan --tnc emulator:$(USERS_PORT) --com 3F8=sim \
		--emulator-box CZ0BOX=$(BOX_PASSWORD) --emulator-box-mail BOXMAIL

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
