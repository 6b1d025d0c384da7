# The commands of the README. Each installs the Debian packages the build
# needs if any are missing, configures and builds.
#   make run    the release build, then the program against the practice site on 127.0.0.1:8480
#               (and over HTTPS on 8443)
#   make test   the test build (AddressSanitizer and UndefinedBehaviorSanitizer), then every test
#   make build  the release build only: build/quorrel with its data files beside it
#   make install   the release build, installed under PREFIX (default /usr/local; DESTDIR is honoured)
#   make uninstall removes what make install put in place (as listed in build/install_manifest.txt)
#   make deb    the release build as a Debian package: quorrel_VERSION_amd64.deb here

# What building and running the program needs; what the tests, the
# package and the test desktop need besides. `make run` installs the first
# only.
RUN_PACKAGES := cmake make g++ pkg-config libboost-regex-dev libcurl4-openssl-dev libcpp-httplib-dev \
                zlib1g-dev openssl ca-certificates gzip \
                libwxgtk3.2-dev libgtk-3-dev \
                libsecret-1-dev nlohmann-json3-dev
TEST_PACKAGES := xvfb xauth libgtest-dev clang libclang-rt-14-dev libfaketime \
                 dpkg-dev file desktop-file-utils appstream lintian x11-utils \
                 libx11-dev libxtst-dev openbox imagemagick \
                 dbus-daemon libglib2.0-bin python3-dbusmock libnotify4 dunst \
                 gnome-keyring systemd openssh-server openssh-client weston sway
PACKAGES := $(RUN_PACKAGES) $(TEST_PACKAGES)
JOBS := $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PREFIX ?= /usr/local

.PHONY: run test build install uninstall deb deps run-deps clean

# deps: every package; run-deps: those for building and running only.
deps run-deps:
	@missing=""; \
	for p in $(if $(filter run-deps,$@),$(RUN_PACKAGES),$(PACKAGES)); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

test: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DQUORREL_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

build: run-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF
	cmake --build build -j $(JOBS)

# Installing asks for root (through sudo) only when the prefix is not the
# user's to write.
install: build
	@if [ -n "$(DESTDIR)" ] || { mkdir -p "$(PREFIX)" 2>/dev/null && [ -w "$(PREFIX)" ]; }; then \
	  DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"; \
	else \
	  $(SUDO) cmake --install build --prefix "$(PREFIX)"; \
	fi

uninstall:
	@[ -f build/install_manifest.txt ] || { echo "build/install_manifest.txt: nothing was installed from build/"; exit 1; }
	@if [ -w "$$(head -n 1 build/install_manifest.txt | xargs dirname)" ]; then \
	  xargs rm -f < build/install_manifest.txt; \
	else \
	  xargs $(SUDO) rm -f < build/install_manifest.txt; \
	fi

# The package's tools come with the tests' packages.
deb: deps build
	rm -rf build/package
	cd build && cpack -G DEB -B package
	cp build/package/quorrel_*_amd64.deb .

# The practice site runs while the program does, and stops with it; the
# program starts only once the site answers, as a snipe against no site
# would only fail.
run: build
	@rm -f build/practice-site.out; \
	build/practice-site --port 8480 --tls-port 8443 --log build/practice-site.log > build/practice-site.out & site=$$!; \
	trap 'kill $$site 2>/dev/null; wait $$site 2>/dev/null' EXIT; \
	for i in $$(seq 100); do \
	  grep -q '^practice-site: http' build/practice-site.out 2>/dev/null && break; \
	  kill -0 $$site 2>/dev/null || break; \
	  sleep 0.1; \
	done; \
	cat build/practice-site.out; \
	if ! grep -q '^practice-site: http' build/practice-site.out || ! kill -0 $$site 2>/dev/null; then \
	  echo "make run: the practice site could not start on 127.0.0.1:8480 and 8443 (is another copy" \
	       "running?); see its message above. Quorrel was not started." >&2; \
	  exit 1; \
	fi; \
	cd build && ./quorrel

clean:
	rm -rf build build-test quorrel_*_amd64.deb
