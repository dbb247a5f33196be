#!/usr/bin/env bash
# Installs the Debian packages Ворелан needs that are missing, then builds, runs or tests it
# through the presets of CMakePresets.json (cmake --list-presets=all lists them).
#   ./build.sh run                install what the build needs, build the program, open it
#   ./build.sh test               install everything, run every phase (the Release build and
#                                 its tests, the Windows build under Wine, the page in
#                                 Chromium, WebKit and Firefox, the C++ tests under ASan/UBSan
#                                 and under TSan, a minute of fuzzing), then a summary
#   ./build.sh windows            cross-build the Windows program, build-windows/vorelan.exe,
#                                 and its installer, build-windows/vorelan-1.00-x64.msi
#   ./build.sh web                build the page for the browser into build-web/site/
#   ./build.sh screenshots        take the reference and README screenshots again
#   ./build.sh install [PREFIX]   build and install into PREFIX (default /usr/local)
#   ./build.sh package            build the Debian package, build/vorelan_*.deb
#   ./build.sh bench              the start-up benchmark, Linux and Windows under Wine
#                                 (build-bench, build-windows), then the page's weight and
#                                 first frame in headless Chromium (build-web)
# One build alone: cmake --workflow --preset default|windows|web|asan|tsan|fuzz.
# VORELAN_SKIP_INSTALL=1 installs nothing; CI=true makes warnings errors and a missing tool
# a failure; CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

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
# A second window manager, whose title bar holds an icon and three buttons beside the title.
test_packages+=(openbox)
# A Wayland session for the end-to-end tests: Weston's headless compositor with XWayland.
test_packages+=(weston xwayland)
# The screen reader the end-to-end tests listen to, and the speech server and voice it speaks
# through.
test_packages+=(orca speech-dispatcher speech-dispatcher-espeak-ng)
# The Debian package: dpkg-shlibdeps finds its dependencies, and CPack needs file for that;
# the release's AppStream says which form of the AppStream data it reads.
package_packages=(dpkg-dev file appstream)
# The packaging tests: the desktop's validators, Debian's package checker and a cross windres
# for the Windows version record, besides what the package itself needs.
test_packages+=(desktop-file-utils lintian binutils-mingw-w64-x86-64
    "${package_packages[@]}")
# The fuzzing run: clang with libFuzzer and its sanitizer runtimes. (The sanitizer runs use
# g++, whose runtimes come with build-essential.)
fuzz_packages=(cmake clang libclang-rt-dev)
test_packages+=("${fuzz_packages[@]}")
# The Windows program: Debian's MinGW-w64 cross compiler. Its tests run it under Wine on a
# private X server and take a screenshot.
windows_packages=(cmake g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
# Its installer: wixl builds it, libmsi's Python bindings write its Russian texts; msitools
# reads it in the tests.
windows_packages+=(wixl wixl-data msitools gir1.2-libmsi-1.0 python3-gi python3)
# The X libraries Wine's display driver loads when they are there (recommended, not required).
# The tests' Wine prefix gets Wine's own Tahoma and Marlett from fonts-wine.
wine_packages=(wine wine64 fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1
    libxinerama1 libxcomposite1 libxfixes3)
# The installer's test runs Wine in a Russian locale, compiled from the locales' sources.
wine_packages+=(locales xdotool)
test_packages+=("${windows_packages[@]}" "${wine_packages[@]}")
# The page for the browser: Debian's emscripten, whose JavaScript optimiser needs acorn, and
# jpegtran, which greys out what the window never shows of the photographs.
web_packages=(build-essential cmake emscripten node-acorn libjpeg-turbo-progs)
# Its tests, in three engines driven from Python's selenium: Chromium, headless, through its
# WebDriver; WebKitGTK's MiniBrowser through its WebDriver, on a private X server; Firefox ESR,
# headless, through its own Marionette protocol (Debian has no geckodriver).
test_packages+=("${web_packages[@]}" chromium chromium-driver python3-selenium
    webkit2gtk-driver xvfb firefox-esr)
# The start-up benchmark: a private X server, a session bus with the accessibility bus and
# dbus-launch for a session without one, its driver and xdotool for the checks it runs, and the
# DAMAGE extension's client library for the observer that watches the first frame; for the
# Windows program under Wine, the cross compiler and Wine.
bench_packages=(xvfb dbus dbus-x11 at-spi2-core python3 xdotool libxcb-damage0-dev
    "${windows_packages[@]}" "${wine_packages[@]}")
# Its web part: the page and headless Chromium, and brotli, which weighs the page's text as a
# server would send it.
bench_packages+=("${web_packages[@]}" chromium brotli)

# How long apt-get waits for another package manager to let go of its lock.
lock_wait_seconds=1800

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

# apt-get "$@" as root. apt-get fails at once (status 100) while another apt or dpkg holds
# the lock on the package lists or the dpkg database, as an unattended upgrade often does
# just after boot; this waits for it instead, up to lock_wait_seconds.
apt_get() {
    local errors status waiting=false deadline=$((SECONDS + lock_wait_seconds))
    errors=$(mktemp)
    while true; do
        status=0
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
        if ((status != 100)) || ! grep -q 'Could not get lock' "$errors"; then
            cat "$errors" >&2
            rm -f "$errors"
            return "$status"
        fi
        if ((SECONDS >= deadline)); then
            cat "$errors" >&2
            rm -f "$errors"
            echo "Another package manager still holds its lock after $((lock_wait_seconds / 60))" \
                "minutes; run build.sh again once it has finished." >&2
            return 1
        fi
        if [[ $waiting == false ]]; then
            echo "Waiting for another package manager to finish…" >&2
            waiting=true
        fi
        sleep 5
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
    # apt_get runs its commands through this.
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
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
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

# Where Debian's node-acorn installs acorn, which emscripten's optimiser looks for through
# NODE_PATH (the web preset sets it too).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# Configures and builds preset $1 (further arguments go to the configure step).
configure_and_build() {
    local preset=$1
    shift
    cmake --preset "$preset" "$@"
    cmake --build --preset "$preset"
}

# A minute of fuzzing of the checks (build-fuzz). A crash or a broken rule fails the run and
# leaves the input in build-fuzz/crashes/.
run_fuzzer() {
    configure_and_build fuzz
    echo "Fuzzing the checks for a minute…"
    ctest --preset fuzz
}

# The Windows build and its tests. Without MinGW-w64 they are skipped (status 77), except
# under CI.
run_windows_tests() {
    if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
        echo "No MinGW-w64 cross compiler (Debian: g++-mingw-w64-x86-64)." >&2
        if [[ ${CI:-} == true ]]; then
            return 1
        fi
        echo "Skipping the Windows build and its tests under Wine." >&2
        return 77
    fi
    echo "Windows: cross-building vorelan.exe and running it under Wine on a private X server" \
        "(about a minute)…"
    cmake --workflow --preset windows
}

# The sanitizer test presets (asan, tsan in CMakePresets.json) run only the C++ test programs
# (labels unit, widget, robustness) on the offscreen platform, and set:
# - ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:intercept_tls_get_addr=0: leaks are checked and
#   the first finding is fatal; g++ 12's leak checker misreads glibc's dynamic thread-local
#   storage once a plugin that uses it is loaded, and crashes, so its roots are left out of the
#   leak search instead. LSAN_OPTIONS names tests/lsan.supp.
# - TSAN_OPTIONS=...:die_after_fork=0: the widget test starts itself again in another
#   language; QProcess forks and at once executes, which is safe in a threaded process.
#   tests/tsan.supp says what is left unchecked inside Qt and fontconfig. A finding fails the
#   test that made it.

# The phases of ./build.sh test, each a function; names, results and seconds for the summary.
phase_names=()
phase_results=()
phase_seconds=()

# Runs phase $1, the command "${@:2}", in a subshell of its own with set -e in force, and
# records how it went: status 0 passed, 77 skipped, anything else FAILED. The next phase
# runs either way.
run_phase() {
    local name=$1 start=$SECONDS status
    shift
    echo
    echo "=== $name"
    set +e
    (
        set -e
        "$@"
    )
    status=$?
    set -e
    local result=passed
    if ((status == 77)); then
        result=skipped
    elif ((status != 0)); then
        result=FAILED
    fi
    phase_names+=("$name")
    phase_results+=("$result")
    phase_seconds+=($((SECONDS - start)))
}

# Prints the phases of the run, and fails if one of them failed.
summary() {
    local i failed=0
    echo
    printf '%-10s %-8s %7s\n' Phase Result Seconds
    for i in "${!phase_names[@]}"; do
        printf '%-10s %-8s %7d\n' "${phase_names[i]}" "${phase_results[i]}" "${phase_seconds[i]}"
        [[ ${phase_results[i]} != FAILED ]] || failed=1
    done
    printf '%-10s %-8s %7d\n' total "$( ((failed)) && echo FAILED || echo passed)" "$SECONDS"
    return "$failed"
}

command=${1:-}
case $command in
run)
    install_packages "${build_packages[@]}"
    cmake --preset default
    cmake --build --preset default --target vorelan
    exec build/app/qt/vorelan
    ;;
test)
    install_packages "${build_packages[@]}" "${test_packages[@]}"
    run_phase default cmake --workflow --preset default
    run_phase windows run_windows_tests
    run_phase web cmake --workflow --preset web
    run_phase asan cmake --workflow --preset asan
    run_phase tsan cmake --workflow --preset tsan
    run_phase fuzz run_fuzzer
    summary
    ;;
windows)
    install_packages "${windows_packages[@]}" "${wine_packages[@]}"
    configure_and_build windows
    echo "Program: $(realpath build-windows/vorelan.exe)"
    echo "Installer: $(realpath build-windows/vorelan-*-x64.msi)"
    ;;
web)
    install_packages "${web_packages[@]}"
    configure_and_build web
    echo "Page: $(realpath build-web/site/index.html)"
    echo "Site folder (copy it to any static server or open index.html from disk):" \
        "$(realpath build-web/site)"
    ;;
screenshots)
    install_packages "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build default
    cmake --build --preset default --target screenshots
    configure_and_build windows
    cmake --build --preset windows --target screenshots
    configure_and_build web
    cmake --build --preset web --target screenshots
    git status --short -- docs tests/e2e/reference tests/web/reference 2>/dev/null || true
    ;;
bench)
    install_packages "${build_packages[@]}" "${bench_packages[@]}"
    configure_and_build bench
    # The program exactly as installed, from a scratch prefix.
    cmake --install build-bench --prefix build-bench/prefix
    # And the Windows program as the Windows build makes it.
    configure_and_build windows
    /usr/bin/python3 bench/startup.py --observer build-bench/bench/first_paint \
        --window build-bench/prefix/bin/vorelan --text-floor build-bench/bench/text_floor \
        --bare build-bench/bench/bare_dialog --windows-program build-windows/vorelan.exe \
        --windows-floor build-bench/bench/win32/text_floor_win32.exe \
        --windows-controls-floor build-bench/bench/win32/controls_floor_win32.exe
    # The page: its weight on the wire and its first frame against a static twin.
    configure_and_build web
    /usr/bin/python3 bench/web.py --site build-web/site
    ;;
install)
    prefix=${2:-/usr/local}
    # A relative prefix is taken from where build.sh was started.
    [[ $prefix == /* ]] || prefix=$OLDPWD/$prefix
    install_packages "${build_packages[@]}"
    configure_and_build default
    as_root=()
    if ((EUID != 0)) && ! can_write "$prefix"; then
        if ! command -v sudo >/dev/null; then
            echo "$prefix is not writable; run build.sh as root, or install sudo." >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    "${as_root[@]}" cmake --install build --prefix "$prefix"
    ;;
package)
    install_packages "${build_packages[@]}" "${package_packages[@]}"
    configure_and_build default
    cpack --preset default
    deb=$(ls -t build/*.deb | head -n 1)
    echo "Package: $(realpath "$deb")"
    ;;
*)
    usage
    ;;
esac
