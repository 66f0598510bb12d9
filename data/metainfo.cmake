# Makes the AppStream metainfo from its template. Included by data/ at
# configure time, and run on its own by the package test
# (cmake -D... -P data/metainfo.cmake) to check what a release's settings
# give. It takes:
#   KESTROVANE_METAINFO_OUT         the file made
#   KESTROVANE_HOMEPAGE             the project's web page (https)
#   KESTROVANE_SCREENSHOTS_URL      where the release publishes the files of
#                                   data/screenshots/ (https, ending in "/");
#                                   empty: the metainfo shows no screenshot,
#                                   for a software centre wants a web address
#                                   and no made-up one is given
#   PROJECT_VERSION, KESTROVANE_RELEASE_DATE, KESTROVANE_MIME_TYPES_METAINFO

set(metainfo_dir ${CMAKE_CURRENT_LIST_DIR})

# The screenshots the project ships (the program's own window, taken under
# Xvfb), the default first, each with its caption.
set(KESTROVANE_SCREENSHOTS
  "kestrovane-menu.png|The black window with its menu and the start-up options"
  "kestrovane-builder.png|Building a playlist from a folder of clips")

if(NOT KESTROVANE_HOMEPAGE MATCHES "^https://[^ <>&\"]+$")
  message(FATAL_ERROR "KESTROVANE_HOMEPAGE must be an https address: '${KESTROVANE_HOMEPAGE}'")
endif()

set(KESTROVANE_METAINFO_SCREENSHOTS "")
if(KESTROVANE_SCREENSHOTS_URL)
  if(NOT KESTROVANE_SCREENSHOTS_URL MATCHES "^https://[^ <>&\"]+/$")
    message(FATAL_ERROR
      "KESTROVANE_SCREENSHOTS_URL must be an https address ending in '/': '${KESTROVANE_SCREENSHOTS_URL}'")
  endif()
  set(kind "default")
  # Written on after the line before it: no blank line when there is none.
  string(APPEND KESTROVANE_METAINFO_SCREENSHOTS "\n  <screenshots>\n")
  foreach(shot ${KESTROVANE_SCREENSHOTS})
    string(REPLACE "|" ";" shot "${shot}")
    list(GET shot 0 name)
    list(GET shot 1 caption)
    # A PNG's width and height are the two big-endian words after its
    # signature and the IHDR chunk's length and type.
    file(READ ${metainfo_dir}/screenshots/${name} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 width_hex)
    string(SUBSTRING "${header}" 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    string(APPEND KESTROVANE_METAINFO_SCREENSHOTS
      "    <screenshot type=\"${kind}\">\n"
      "      <caption>${caption}</caption>\n"
      "      <image type=\"source\" width=\"${width}\" height=\"${height}\">${KESTROVANE_SCREENSHOTS_URL}${name}</image>\n"
      "    </screenshot>\n")
    set(kind "extra")
  endforeach()
  string(APPEND KESTROVANE_METAINFO_SCREENSHOTS "  </screenshots>")
endif()

configure_file(${metainfo_dir}/org.kestrovane.Kestrovane.metainfo.xml.in ${KESTROVANE_METAINFO_OUT} @ONLY)
