# The program's three layers, each a static library built from one folder of
# src. Includes point down only:
#
#   kestrovane_platform  src/platform  Qt only
#   kestrovane_media     src/media     the media engine over libmpv; over platform
#   kestrovane_form      src/form      the form TKestrovane and its handlers, a
#                                      folder per concern; over both
#
# Each layer compiles against an include root that holds exactly its own
# files and the headers of the layers below it, and nothing else:
#
#   build/layers/platform/  platform/...
#   build/layers/media/     platform/*.h  media/...
#   src/form/ + build/layers/media/
#
# The platform and media layers are compiled from those trees of links, so an
# include of a higher layer finds nothing whichever way it is written: by a
# bare name (a quoted include looks first beside the file, where only the
# layer's own files are), by folder ("form/...", "app/kestrovane.h"), or by
# climbing out of the folder ("../form/..."). libmpv's headers are for the
# media layer alone: the other two see stand-ins that stop the compiler.
#
# Included by the program's CMakeLists.txt and by fuzz/CMakeLists.txt with
# KESTROVANE_ROOT set to the source tree. A file anywhere else under src stops
# the configuration.

set(KESTROVANE_SRC ${KESTROVANE_ROOT}/src)
set(KESTROVANE_LAYERS platform media form)

# The entry point, linked into the program only.
set(KESTROVANE_MAIN_SOURCE form/app/main.cpp)

foreach(layer ${KESTROVANE_LAYERS})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${KESTROVANE_SRC}
       ${KESTROVANE_SRC}/${layer}/*.cpp ${KESTROVANE_SRC}/${layer}/*.h)
  list(REMOVE_ITEM files ${KESTROVANE_MAIN_SOURCE})
  list(SORT files)
  set(kestrovane_${layer}_files ${files})
endforeach()

file(GLOB_RECURSE kestrovane_all_files CONFIGURE_DEPENDS RELATIVE ${KESTROVANE_SRC}
     ${KESTROVANE_SRC}/*.cpp ${KESTROVANE_SRC}/*.h)
foreach(file ${kestrovane_all_files})
  if(NOT file MATCHES "^(platform|media|form)/")
    message(FATAL_ERROR "src/${file} lies in no layer: move it into src/platform, src/media or src/form")
  endif()
endforeach()

# A tree of links, root/<path> -> src/<path>, for each of the files given.
function(kestrovane_link_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(file ${ARGN})
    get_filename_component(folder ${file} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${KESTROVANE_SRC}/${file} ${root}/${file} SYMBOLIC)
  endforeach()
endfunction()

set(KESTROVANE_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
set(kestrovane_platform_headers ${kestrovane_platform_files})
list(FILTER kestrovane_platform_headers INCLUDE REGEX "\\.h$")
kestrovane_link_tree(${KESTROVANE_LAYER_ROOTS}/platform ${kestrovane_platform_files})
kestrovane_link_tree(${KESTROVANE_LAYER_ROOTS}/media ${kestrovane_platform_headers} ${kestrovane_media_files})

# Stand-ins for libmpv's headers, for the layers that may not use it: each
# stops the compiler with the reason.
find_path(KESTROVANE_MPV_INCLUDE_DIR mpv/client.h HINTS ${MPV_INCLUDE_DIRS} REQUIRED)
set(KESTROVANE_NO_MPV ${KESTROVANE_LAYER_ROOTS}/no-libmpv)
file(REMOVE_RECURSE ${KESTROVANE_NO_MPV})
file(GLOB kestrovane_mpv_headers RELATIVE ${KESTROVANE_MPV_INCLUDE_DIR} ${KESTROVANE_MPV_INCLUDE_DIR}/mpv/*.h)
foreach(header ${kestrovane_mpv_headers})
  file(WRITE ${KESTROVANE_NO_MPV}/${header}
       "#error \"libmpv belongs to the media layer (src/media): reach the engine through media/media_player.h\"\n")
endforeach()

set(kestrovane_platform_sources ${kestrovane_platform_files})
list(TRANSFORM kestrovane_platform_sources PREPEND ${KESTROVANE_LAYER_ROOTS}/platform/)
set(kestrovane_media_sources ${kestrovane_media_files})
list(TRANSFORM kestrovane_media_sources PREPEND ${KESTROVANE_LAYER_ROOTS}/media/)
set(kestrovane_form_sources ${kestrovane_form_files})
list(TRANSFORM kestrovane_form_sources PREPEND ${KESTROVANE_SRC}/)

add_library(kestrovane_platform STATIC ${kestrovane_platform_sources})
target_include_directories(kestrovane_platform PUBLIC ${KESTROVANE_LAYER_ROOTS}/platform)
target_include_directories(kestrovane_platform BEFORE PRIVATE ${KESTROVANE_NO_MPV})
target_link_libraries(kestrovane_platform PUBLIC Qt6::Widgets Qt6::DBus)
# A window raised at a later start's request: the X11 time of the user's
# action given to Qt (its private interface) and the launch feedback ended
# (a message of the startup notification protocol, sent through xcb).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(kestrovane_platform PRIVATE Qt6::GuiPrivate PkgConfig::XCB)

add_library(kestrovane_media STATIC ${kestrovane_media_sources})
target_include_directories(kestrovane_media PUBLIC ${KESTROVANE_LAYER_ROOTS}/media)
target_link_libraries(kestrovane_media PUBLIC kestrovane_platform PRIVATE PkgConfig::MPV)
# The video surface asks Qt for the Wayland display, public from Qt 6.5 only.
target_link_libraries(kestrovane_media PRIVATE Qt6::GuiPrivate)

add_library(kestrovane_form STATIC ${kestrovane_form_sources})
target_include_directories(kestrovane_form PUBLIC ${KESTROVANE_SRC}/form)
target_include_directories(kestrovane_form BEFORE PRIVATE ${KESTROVANE_NO_MPV})
target_link_libraries(kestrovane_form PUBLIC kestrovane_media kestrovane_platform)
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaneMediaTypes.cmake)

if(COMMAND kestrovane_warnings)
  foreach(layer ${KESTROVANE_LAYERS})
    kestrovane_warnings(kestrovane_${layer})
  endforeach()
endif()
