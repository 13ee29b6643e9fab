# The two commands:
#   make run    the program against the bundled stand-in service (under Xvfb when there is no display)
#   make test   installs what it needs, builds, and runs every test
.PHONY: run test test-kde sanitizers fuzz windows package bench

run:
	scripts/install-deps.sh linux
	cmake --preset demo
	cmake --build --preset demo
	scripts/run-demo.sh build/demo

# Sanitizer runs first; then the Windows build and its tests under Wine, which mostly wait, so that
# the plain build, the short fuzz runs and the Windows build without a build type are made meanwhile
# (at a lower priority); the full suite of the plain build closes the run.
test: sanitizers
	scripts/install-deps.sh linux test wayland sway gnome x11desktops fuzz windows webview2
	scripts/test-windows.sh scripts/build-meanwhile.sh
	ctest --preset test

# The suite on KDE Plasma, which make test leaves out: its packages (about 250 MB to download, 700 MB
# installed) would take a large share of a CI run's time.
test-kde:
	scripts/install-deps.sh linux test kde
	cmake --preset test
	cmake --build --preset test
	DOVRENNA_KDE_SUITE=1 ctest --preset test -R '^desktop_kde$$'

sanitizers:
	scripts/install-deps.sh linux test
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

windows:
	scripts/install-deps.sh linux test windows webview2
	scripts/test-windows.sh

fuzz:
	scripts/install-deps.sh linux fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/run-fuzz.sh short

# What a player installs, into build/package/: the Debian package from a release build, and the
# Windows installer from a Windows release build (production origin unless PACKAGE_ORIGIN names
# another). Optional, for the Windows installer (see desktop/windows/make-installer.sh):
#   WEBVIEW2_LOADER=<Microsoft's x64 WebView2Loader.dll>   installed beside the program; by default the
#                                 one restored from Microsoft's SDK package (install-deps.sh webview2)
#   DOVRENNA_NO_WEBVIEW2_LOADER=1 an installer without the loader, on purpose
#   DOVRENNA_SIGN_PKCS12=<certificate.p12> DOVRENNA_SIGN_PASSWORD_FILE=<file holding its password>
#   DOVRENNA_SIGN_TIMESTAMP_URL=<RFC 3161 time-stamp server>  sign the program, NSIS's plug-ins, the
#                                 uninstaller and the installer, time-stamped; without a server the
#                                 build stops, unless DOVRENNA_SIGN_NO_TIMESTAMP=1 says that is meant
PACKAGE_ORIGIN ?= https://dovrenna.pl
export WEBVIEW2_LOADER DOVRENNA_NO_WEBVIEW2_LOADER DOVRENNA_SIGN_PKCS12 DOVRENNA_SIGN_PASSWORD_FILE DOVRENNA_SIGN_TIMESTAMP_URL
export DOVRENNA_SIGN_NO_TIMESTAMP
package:
	scripts/install-deps.sh linux package windows webview2
	cmake --preset release -DDOVRENNA_SERVICE_ORIGIN=$(PACKAGE_ORIGIN) -DDOVRENNA_BUILD_TESTS=OFF
	cmake --build --preset release
	scripts/make-deb.sh build/release build/package
	cmake --preset windows-release -DDOVRENNA_SERVICE_ORIGIN=$(PACKAGE_ORIGIN)
	cmake --build --preset windows-release
	desktop/windows/make-installer.sh build/windows-release/desktop build/package

# Every benchmark in turn, against the test build (each installs what it needs first, as this does).
# None may run while the tests do: they use the stand-in's port.
BENCHMARKS = bench_startup bench_first_frame bench_frame_timeline bench_notify bench_sign_in bench_soak
bench:
	scripts/install-deps.sh linux test bench
	cmake --preset test
	cmake --build --preset test
	for benchmark in $(BENCHMARKS); do /usr/bin/python3 bench/$$benchmark.py || exit 1; done
