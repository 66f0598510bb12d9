# Installs the Debian packages a command needs, when any is missing.
# Usage (sourced): need_packages pkg...

need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # Another apt (a desktop's update check, often just after it starts)
    # may hold the package database: wait for it, up to ten minutes.
    local wait_lock=(-o DPkg::Lock::Timeout=600)
    # Package lists older than a day (or none at all) are refreshed first.
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mmin -1440 2>/dev/null | head -1)" ]; then
        $sudo apt-get "${wait_lock[@]}" update -qq
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" </dev/null
}

# What building the program takes.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev libqt6opengl6-dev
                libgl-dev libxcb1-dev libmpv-dev fonts-liberation librsvg2-bin)
# What making the Debian package takes beyond the build (its Depends are read
# from the program's libraries).
PACKAGE_PACKAGES=(dpkg-dev)
# What running it takes on a desktop, beyond the libraries: the font the form
# asks for (Arial resolves to Liberation Sans) and Qt's Wayland plugin (the
# program runs as a native client on a Wayland desktop).
RUN_PACKAGES=(fonts-liberation qt6-wayland)
# What the tests take: GoogleTest, clips made with ffmpeg, a real X server with a window
# manager and a panel, screenshots, launcher validation, mpv as the benchmark baseline,
# clang for the fuzzers, clang-format for the house style, a session bus with an MPRIS client, a
# real audio server (PulseAudio with a null sink, and PipeWire with its session manager and its PulseAudio
# layer), FUSE for a file system that stops answering,
# gdb for the stacks of a test that hangs; Wayland compositors (sway and weston, run headless), grim for
# screenshots, wf-recorder for the benchmarks' recordings under sway, wtype for keys and the Wayland
# development files and protocols for the tests' virtual pointer and activation token; xmessage
# (x11-utils) for a window that covers the player; xrandr (x11-xserver-utils) for two monitors of one
# X screen; the package's checks (lintian, appstream, man-db), GLib's launcher (gio) and xdg-utils
# (xdg-open) that open clips through the user's launcher, dex (what a session without systemd's
# generator starts its autostart entries with; the bare root gets these desktop tools with apt
# itself), and debootstrap for the bare Debian root the package is installed into.
# The first line is what building the tests takes; the rest is only for running them.
TEST_BUILD_PACKAGES=(googletest libgtest-dev libgmock-dev libfuse3-dev libwayland-dev libwayland-bin
                     wayland-protocols)
TEST_PACKAGES=("${TEST_BUILD_PACKAGES[@]}" ffmpeg xvfb xauth openbox tint2 xdotool x11-utils x11-xserver-utils
               imagemagick desktop-file-utils mpv clang libclang-rt-14-dev clang-format python3 dbus-daemon
               dbus-bin playerctl pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber fuse3 gdb
               sway grim wf-recorder wtype weston
               "${PACKAGE_PACKAGES[@]}" lintian appstream man-db libglib2.0-bin xdg-utils dex debootstrap)
