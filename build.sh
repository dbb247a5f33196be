#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for Ворелан, builds it and runs or tests it.
#   ./build.sh run    install what the build needs, build, open the window
#   ./build.sh test   install what the build and the tests need, build, run every test
#   ./build.sh install [PREFIX]   build and install into PREFIX (default /usr/local)
#   ./build.sh package            build and make the Debian package in the build folder
set -euo pipefail
cd "$(dirname "$0")"

BUILD_DIR=${BUILD_DIR:-build}

build_packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
    fonts-liberation)
# A real X session for the end-to-end tests: server, window manager, input, D-Bus and the
# accessibility bus the tests read the window through, and a screenshot tool.
test_packages=(xvfb xauth openbox xdotool x11-utils dbus dbus-x11 at-spi2-core python3
    python3-gi python3-pyatspi imagemagick)
# The packaging tests: the desktop's validators, a cross windres for the Windows version
# record, and dpkg-shlibdeps for the package's dependencies.
test_packages+=(desktop-file-utils appstream binutils-mingw-w64-x86-64 dpkg-dev)

usage() {
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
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

command=${1:-}
case $command in
run)
    install_packages "${build_packages[@]}"
    configure_and_build
    if [[ ! -x $BUILD_DIR/app/vorelan ]]; then
        echo "The checks are built, but there is no window yet." >&2
        exit 1
    fi
    exec "$BUILD_DIR/app/vorelan"
    ;;
test)
    install_packages "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build
    ctest --test-dir "$BUILD_DIR" --output-on-failure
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
    install_packages "${build_packages[@]}"
    configure_and_build
    cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR"
    deb=$(ls -t "$BUILD_DIR"/*.deb | head -n 1)
    echo "Package: $(realpath "$deb")"
    ;;
*)
    usage
    ;;
esac
