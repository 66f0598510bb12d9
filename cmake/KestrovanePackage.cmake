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
# Qt loads the window system's plugins (X11's, and Wayland's for the Wayland
# desktops GNOME and Plasma start by default) and Mesa's drivers at run time,
# where dpkg-shlibdeps cannot see them.
# The video surface uses Qt's private API (the Wayland display), which holds
# only for the Qt it was built with: Debian names that Qt's ABI.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libgl1-mesa-dri, qt6-base-abi (= ${Qt6_VERSION})")
# Media keys and "Open With" handing over need a session bus; a desktop has one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrovane.example.org/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The tests and the benchmarks install nothing; the package holds the program alone.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
