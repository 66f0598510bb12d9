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
# For the program (the user's launcher), as a header of the form made here.
set(KESTROVANE_GENERATED ${CMAKE_BINARY_DIR}/form-generated)
file(CONFIGURE OUTPUT ${KESTROVANE_GENERATED}/built/media_types.h
     CONTENT "#pragma once\n// Made by cmake/KestrovaneMediaTypes.cmake.\n#define KESTROVANE_MIME_TYPES \"${KESTROVANE_MIME_TYPES_DESKTOP}\"\n"
     @ONLY)
target_include_directories(kestrovane_form PRIVATE ${KESTROVANE_GENERATED})
