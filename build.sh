#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for Ворелан, builds it and runs or tests it.
#   ./build.sh run    install what the build needs, build, open the window
#   ./build.sh test   install what the build and the tests need, build, run every test,
#                     the Windows build and its tests under Wine, then the sanitizer run
#                     and a minute of fuzzing
#   ./build.sh windows            cross-build the Windows program, build-windows/vorelan.exe
#   ./build.sh sanitize           the C++ tests under AddressSanitizer and UBSan (build-asan)
#   ./build.sh tsan               the C++ tests under ThreadSanitizer (build-tsan)
#   ./build.sh fuzz [SECONDS]     fuzz the checks for SECONDS (default 60; build-fuzz)
#   ./build.sh bench              the start-up benchmark: the installed program against a dialog
#                                 with one line of text and a bare dialog (build-bench)
#   ./build.sh install [PREFIX]   build and install into PREFIX (default /usr/local)
#   ./build.sh package            build and make the Debian package in the build folder
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}

build_packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
    libfontconfig-dev)
# What the program loads as it runs: the narrow fallback font, Qt's translations, and Qt's
# Wayland plugin for a Wayland session without XWayland.
build_packages+=(fonts-liberation qt6-translations-l10n qt6-wayland)
# A real X session for the end-to-end tests: server, window manager, input, D-Bus and the
# accessibility bus the tests read the window through, and a screenshot tool.
test_packages=(xvfb xauth metacity xdotool x11-utils dbus dbus-x11 at-spi2-core python3
    python3-gi python3-pyatspi imagemagick)
# The window manager draws its title bar in Debian's default desktop face, as it did when the
# end-to-end tests' reference screenshots were taken; without it metacity falls back to another.
test_packages+=(fonts-dejavu-core)
# A Wayland session for the end-to-end tests: Weston's headless compositor with XWayland.
test_packages+=(weston xwayland)
test_packages+=(orca speech-dispatcher speech-dispatcher-espeak-ng) # Orca, for e2e_speech
# The Debian package: dpkg-shlibdeps finds its dependencies, and CPack needs file for that.
package_packages=(dpkg-dev file)
# The packaging tests: the desktop's validators, Debian's package checker and a cross windres
# for the Windows version record, besides what the package itself needs.
test_packages+=(desktop-file-utils appstream lintian binutils-mingw-w64-x86-64
    "${package_packages[@]}")
# The fuzzing run: clang with libFuzzer and its sanitizer runtimes. (The sanitizer run uses
# g++, whose runtimes come with build-essential.)
fuzz_packages=(cmake clang-14 libclang-rt-14-dev)
test_packages+=("${fuzz_packages[@]}")
# The Windows program: Debian's MinGW-w64 cross compiler. Its tests run it under Wine (with
# Wine's own fonts) on a private X server and take a screenshot.
windows_packages=(cmake g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
# The X libraries Wine's display driver loads when they are there (recommended, not required).
# DejaVu Sans stands in for Tahoma in the tests' Wine prefix.
wine_packages=(wine wine64 fonts-wine fonts-dejavu-core libxrender1 libxrandr2 libxi6 libxcursor1
    libxinerama1 libxcomposite1 libxfixes3)
test_packages+=("${windows_packages[@]}" "${wine_packages[@]}")
# The start-up benchmark: a private X server and session bus, its driver, and the DAMAGE
# extension's client library for the observer that watches the first frame.
bench_packages=(xvfb dbus python3 libxcb-damage0-dev)

usage() {
    sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            echo "$package"
    done
}

install_packages() {
    if [[ ${VORELAN_SKIP_INSTALL:-} == 1 ]]; then
        return
    fi
    if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
        echo "build.sh installs its tools on Debian or Ubuntu only. On this system install" >&2
        echo "the equivalents of these Debian packages yourself:" >&2
        echo "  $*" >&2
        echo "then run again with VORELAN_SKIP_INSTALL=1." >&2
        exit 1
    fi
    local missing
    mapfile -t missing < <(missing_packages "$@")
    if ((${#missing[@]} == 0)); then
        return
    fi
    local as_root=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}" >&2
            echo "Run build.sh as root, or install sudo, to install them." >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Whether the current user can create and write the folder $1: the nearest folder on its
# path that exists must be writable.
can_write() {
    local folder=$1
    while [[ ! -e $folder ]]; do
        folder=$(dirname "$folder")
    done
    [[ -w $folder ]]
}

configure_and_build() {
    local options=(-DCMAKE_BUILD_TYPE=Release)
    # CI treats every warning as an error; a local build only shows them.
    if [[ ${CI:-} == true ]]; then
        options+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
    fi
    cmake -S . -B "$BUILD_DIR" "${options[@]}" "$@"
    cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}

# The Windows program, cross-built with MinGW-w64 into build-windows/vorelan.exe.
build_windows() {
    BUILD_DIR=build-windows configure_and_build \
        "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake"
}

# The Windows build and its tests: the program file, and the program under Wine.
run_windows_tests() {
    if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
        echo "No MinGW-w64 cross compiler (Debian: g++-mingw-w64-x86-64)." >&2
        if [[ ${CI:-} == true ]]; then
            exit 1
        fi
        echo "Skipping the Windows build and its tests under Wine." >&2
        return
    fi
    build_windows
    ctest --test-dir build-windows --output-on-failure
}

# The names of the C++ test programs of build folder $1 as a CTest regular expression: the
# tests of the installed program and its packages are Python scripts and are left out.
cxx_test_programs() {
    local build=$1 programs
    programs=$(ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, re, sys
build = os.path.realpath(sys.argv[1]) + os.sep
names = [test["name"] for test in json.load(sys.stdin)["tests"]
         if os.path.realpath(test["command"][0]).startswith(build)]
print("^(" + "|".join(map(re.escape, names)) + ")$" if names else "")' "$build")
    if [[ -z $programs ]]; then
        echo "$build has no C++ test programs" >&2
        exit 1
    fi
    echo "$programs"
}

# The C++ test programs once more, in a Debug build of their own under AddressSanitizer
# (leaks included) and UndefinedBehaviorSanitizer; the first finding fails the run.
run_sanitized_tests() {
    BUILD_DIR=build-asan configure_and_build -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    local programs
    programs=$(cxx_test_programs build-asan)
    # g++ 12's leak checker misreads glibc's dynamic thread-local storage once a plugin that
    # uses it is loaded, and crashes; its roots are left out of the leak search instead.
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0 \
        LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-asan --output-on-failure -R "$programs"
}

# The C++ test programs under ThreadSanitizer, in a build of their own: the window's start-up
# threads (fontconfig, the photograph) against the user-interface thread. A finding fails
# the test that made it.
run_thread_sanitized_tests() {
    BUILD_DIR=build-tsan configure_and_build -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer"
    local programs
    programs=$(cxx_test_programs build-tsan)
    # The widget test starts itself again in another language; QProcess forks and at once
    # executes, which is safe in a threaded process.
    TSAN_OPTIONS=halt_on_error=1:exitcode=66:die_after_fork=0:suppressions=$PWD/tests/tsan.supp:print_suppressions=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir build-tsan --output-on-failure -R "$programs"
}

# The checks under libFuzzer for $1 seconds, in a clang build of their own (fuzz/). A crash
# or a broken rule fails the run and leaves the input in build-fuzz/crashes/.
run_fuzzer() {
    local seconds=$1
    if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
        echo "fuzz: SECONDS must be a whole number of seconds, not '$seconds'" >&2
        exit 2
    fi
    local options=(-DCMAKE_CXX_COMPILER=clang++-14 -DVORELAN_FUZZ_SECONDS="$seconds")
    if [[ ${CI:-} == true ]]; then
        options+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
    fi
    cmake -S fuzz -B build-fuzz "${options[@]}"
    cmake --build build-fuzz --parallel "$(nproc)"
    ctest --test-dir build-fuzz --output-on-failure
}

command=${1:-}
case $command in
run)
    install_packages "${build_packages[@]}"
    configure_and_build
    exec "$BUILD_DIR/app/qt/vorelan"
    ;;
test)
    install_packages "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build
    ctest --test-dir "$BUILD_DIR" --output-on-failure
    run_windows_tests
    run_sanitized_tests
    run_fuzzer 60
    ;;
windows)
    install_packages "${windows_packages[@]}" "${wine_packages[@]}"
    build_windows
    echo "Program: $(realpath build-windows/vorelan.exe)"
    ;;
sanitize)
    install_packages "${build_packages[@]}" python3
    run_sanitized_tests
    ;;
tsan)
    install_packages "${build_packages[@]}" python3
    run_thread_sanitized_tests
    ;;
fuzz)
    install_packages "${fuzz_packages[@]}"
    run_fuzzer "${2:-60}"
    ;;
bench)
    install_packages "${build_packages[@]}" "${bench_packages[@]}"
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORELAN_BENCH=ON
    cmake --build build-bench --parallel "$(nproc)"
    # The program exactly as installed, from a scratch prefix.
    cmake --install build-bench --prefix build-bench/prefix
    /usr/bin/python3 bench/startup.py --observer build-bench/bench/first_paint \
        --window build-bench/prefix/bin/vorelan --text-floor build-bench/bench/text_floor \
        --bare build-bench/bench/bare_dialog
    ;;
install)
    prefix=${2:-/usr/local}
    # A relative prefix is taken from where build.sh was started.
    [[ $prefix == /* ]] || prefix=$OLDPWD/$prefix
    install_packages "${build_packages[@]}"
    configure_and_build
    as_root=()
    if ((EUID != 0)) && ! can_write "$prefix"; then
        if ! command -v sudo >/dev/null; then
            echo "$prefix is not writable; run build.sh as root, or install sudo." >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    "${as_root[@]}" cmake --install "$BUILD_DIR" --prefix "$prefix"
    ;;
package)
    install_packages "${build_packages[@]}" "${package_packages[@]}"
    configure_and_build
    cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR"
    deb=$(ls -t "$BUILD_DIR"/*.deb | head -n 1)
    echo "Package: $(realpath "$deb")"
    ;;
*)
    usage
    ;;
esac
