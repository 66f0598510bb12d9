# The sound and video types the player plays (mpv through FFmpeg), listed by
# the installed launcher and the user's own launcher (MimeType) and by the
# AppStream metainfo (provides). Types mpv opens but the player cannot play
# (playlists, subtitles, pictures, discs, streams) are left out.
set(KESTROVANE_MIME_TYPES
  audio/aac audio/ac3 audio/flac audio/mp4 audio/mpeg audio/ogg audio/vnd.wave audio/wav
  audio/webm audio/x-aiff audio/x-ape audio/x-flac audio/x-m4a audio/x-matroska audio/x-ms-wma
  audio/x-musepack audio/x-vorbis+ogg audio/x-opus+ogg audio/x-wav audio/x-wavpack
  video/3gpp video/3gpp2 video/mp2t video/mp4 video/mpeg video/ogg video/quicktime video/webm
  video/x-flv video/x-m4v video/x-matroska video/x-ms-wmv video/x-msvideo video/x-ogm+ogg
  video/x-theora+ogg)
list(JOIN KESTROVANE_MIME_TYPES ";" KESTROVANE_MIME_TYPES_DESKTOP)
set(KESTROVANE_MIME_TYPES_DESKTOP "${KESTROVANE_MIME_TYPES_DESKTOP};")
# What else the installed launcher says of the player, taken from it: the
# user's launcher carries the same when the program runs where no installed
# launcher is to be read (a build folder).
set(launcher_source ${KESTROVANE_ROOT}/data/Kestrovane.desktop.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${launcher_source})
file(STRINGS ${launcher_source} launcher_lines)
foreach(key GenericName Keywords Categories StartupNotify)
  set(launcher_${key} "")
  foreach(line ${launcher_lines})
    if(line MATCHES "^${key}=([^\"\\]*)$")
      set(launcher_${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(launcher_${key} STREQUAL "")
    message(FATAL_ERROR "No ${key} in ${launcher_source}")
  endif()
endforeach()
# For the program (the user's launcher), as a header of the form made here.
set(KESTROVANE_GENERATED ${CMAKE_BINARY_DIR}/form-generated)
file(CONFIGURE OUTPUT ${KESTROVANE_GENERATED}/built/media_types.h
     CONTENT "#pragma once
// Made by cmake/KestrovaneMediaTypes.cmake.
#define KESTROVANE_MIME_TYPES \"${KESTROVANE_MIME_TYPES_DESKTOP}\"
#define KESTROVANE_LAUNCHER_GENERIC_NAME \"${launcher_GenericName}\"
#define KESTROVANE_LAUNCHER_KEYWORDS \"${launcher_Keywords}\"
#define KESTROVANE_LAUNCHER_CATEGORIES \"${launcher_Categories}\"
#define KESTROVANE_LAUNCHER_STARTUP_NOTIFY \"${launcher_StartupNotify}\"
"
     @ONLY)
target_include_directories(kestrovane_form PRIVATE ${KESTROVANE_GENERATED})
