# Checks for the packages a build needs and installs the missing ones with
# apt-get when run as root; otherwise says what to install and stops.
# Usage: . scripts/deps.sh; need_packages cmake g++ libgtest-dev ...
#        want_packages chromium ...   (installed when root; otherwise the
#                                      tests that need them are skipped)

have_package() {
    case "$1" in
        cmake) command -v cmake >/dev/null 2>&1 ;;
        g++) command -v g++ >/dev/null 2>&1 ;;
        make) command -v make >/dev/null 2>&1 ;;
        python3) command -v python3 >/dev/null 2>&1 ;;
        faketime) command -v faketime >/dev/null 2>&1 ;;
        man-db) command -v man >/dev/null 2>&1 ;;
        clang) command -v clang++ >/dev/null 2>&1 ;;
        *) dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" ;;
    esac
}

# Installs the packages named; false, said on standard error, when apt-get
# fails.
try_install_packages() {
    echo "Installing:$*"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null || { echo "apt-get update failed" >&2; return 1; }
    # shellcheck disable=SC2086
    apt-get install -y -qq "$@" >/dev/null || { echo "apt-get install $* failed" >&2; return 1; }
}

install_packages() { try_install_packages "$@" || exit 1; }

# Sets missing to those of the packages named that are not installed.
find_missing() {
    missing=""
    for p in "$@"; do
        have_package "$p" || missing="$missing $p"
    done
}

want_packages() {
    find_missing "$@"
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        # Wanted, not needed: a failed install leaves the tests that need
        # them to skip, and the rest go on.
        # shellcheck disable=SC2086
        try_install_packages $missing ||
            echo "Not installed:$missing; the tests that need them are skipped" >&2
    else
        echo "Not installed:$missing; the tests that need them are skipped" >&2
    fi
}

need_packages() {
    find_missing "$@"
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        # shellcheck disable=SC2086
        install_packages $missing
    else
        echo "Tallyback needs these packages, which are missing:$missing" >&2
        echo "Install them first:  sudo apt-get install$missing" >&2
        exit 1
    fi
}
