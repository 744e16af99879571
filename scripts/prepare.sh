# Shared by ./run and ./test: installs what the build needs and is missing,
# then configures and builds a tree. Sourced, not run.

GYRFIN_PACKAGES="cmake ninja-build g++ clang pkg-config libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libenet-dev libfluidsynth-dev libpng-dev libfreetype-dev fonts-dejavu-core xvfb libsodium-dev python3-pyftpdlib"

gyrfin_install_missing() {
    local missing=""
    for p in $GYRFIN_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    local sudo=""
    if [ "$(id -u)" != 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo="sudo"
        else
            echo "These packages are missing and I cannot install them without root:$missing" >&2
            echo "Install them with: apt-get install$missing" >&2
            return 1
        fi
    fi
    if ! { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
           $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; } >/tmp/gyrfin-apt.log 2>&1; then
        echo "apt-get could not install:$missing (see /tmp/gyrfin-apt.log)" >&2
        tail -5 /tmp/gyrfin-apt.log >&2
        return 1
    fi
}

# gyrfin_build DIR [cmake options...]
gyrfin_build() {
    local dir="$1"; shift
    local jobs
    jobs=$(nproc 2>/dev/null || echo 4)
    cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; return 1; }
    cmake --build "$dir" -j "$jobs"
}
