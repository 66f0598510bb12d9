# The Debian package, made by CPack's DEB generator from the same install rules
# as cmake --install: one build gives both, with no second description of
# what goes where, and nothing beyond CMake and dpkg-dev is needed to make it
# (`cmake --build build --target package`). Depends comes from the program's
# real shared libraries (dpkg-shlibdeps); what only some users need is
# Recommends.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrovane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestrovane developers <${KESTROVANE_CONTACT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player of a playlist of sound and video files without end")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrovane is a small desktop media player. It plays a playlist of sound and
video files (WAV, MP3, MPEG, AVI, MP4, MKV, Ogg, FLAC, WebM and whatever else
FFmpeg can read) one after another, without end, in one black window, with
no silence between the clips.
.
It has a playlist builder and saved playlists, AutoPlay at start-up, a
borderless full-screen mode, media keys through MPRIS, and it keeps the
screen awake while video plays. Files opened from a file manager go to the
copy that already runs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries the program links (read by dpkg-shlibdeps):
# - the font the form is drawn in: it asks for Arial at fixed pixel sizes,
#   which fontconfig resolves to Liberation Sans, a font of the same widths;
#   without it the text comes out in the wider DejaVu Sans and overfills the
#   buttons. Either Liberation package holds it.
# - Qt's ABI: the video surface uses Qt's private API (the Wayland display),
#   which holds only for the Qt it was built with.
# The X11 platform plugin and its OpenGL integration are in libqt6gui6, and
# Mesa's drivers come with it (libglx0 and libegl1 need Mesa's); the package
# qt6-qpa-plugins holds only the VNC and TUIO plugins, which this program
# never loads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation, qt6-base-abi (= ${Qt6_VERSION})")
# - Qt's Wayland plugin: the window is a native client on a Wayland desktop
#   (GNOME and Plasma start Wayland sessions by default); without it Qt
#   falls back to XWayland.
# - Media keys and "Open With" handing over need a session bus; a desktop has one.
# - Keeping the screen awake while video plays asks the desktop portal where
#   the desktop offers no screen saver service.
# - Qt's own boxes and menus are drawn in the desktop's sans-serif font,
#   which is DejaVu Sans on Debian; where only the Liberation fonts are,
#   fontconfig gives them Liberation Mono.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, dbus-user-session | dbus-x11, xdg-desktop-portal, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTROVANE_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The tests and the benchmarks install nothing; the package holds the program alone.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
