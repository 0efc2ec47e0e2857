# Installs the Debian packages that are missing, with sudo when not root. Sourced by the scripts.

# What building the viewer needs.
build_packages=(g++ make cmake pkg-config libx11-dev libxtst-dev libpng-dev libsndfile1-dev libflac-dev
                libavformat-dev libavcodec-dev libavutil-dev libswscale-dev help2man)

is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# SDL 1.2: Debian's maintained compatibility build, or the classic library where it is installed.
sdl_package() {
    if is_installed libsdl1.2-dev; then echo libsdl1.2-dev; else echo libsdl1.2-compat-dev; fi
}

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        is_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null; then
        echo "These packages are missing and there is no apt-get to install them: ${missing[*]}" >&2
        return 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "These packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# Starts Xvfb on a free display and sets xvfb_pid and DISPLAY.
start_xvfb() {
    local numberfile
    numberfile=$(mktemp)
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$numberfile" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    local tries=0
    until [ -s "$numberfile" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            rm -f "$numberfile"
            return 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$(tr -d '[:space:]' <"$numberfile")"
    rm -f "$numberfile"
}
