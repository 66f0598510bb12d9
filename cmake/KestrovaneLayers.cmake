# The program's three layers, each a static library with its own list of
# sources. Includes point down only:
#
#   kestrovane_platform  src/platform: Qt only, no libmpv
#   kestrovane_media     the media back-end interface, the media player, the
#                        libmpv back end and its video surface; over platform
#   kestrovane_form      the form TKestrovane and its handlers (app,
#                        settings, playlist, playback control, ui); over both
#
# A layer sees the headers of its own layer and of the layers below, and no
# others: the platform and media layers take their headers from trees of
# links made here in the build folder, which hold exactly those headers, so
# an include of a higher layer ("app/kestrovane.h" in src/platform, say) does
# not build. The form, at the top, sees all of src.
#
# Included by the program's CMakeLists.txt and by fuzz/CMakeLists.txt with
# KESTROVANE_ROOT set to the source tree. A file under src that no list below
# names stops the configuration, so a new file is given its layer at once.

set(KESTROVANE_SRC ${KESTROVANE_ROOT}/src)

set(KESTROVANE_PLATFORM_SOURCES
  platform/atomic_file.cpp platform/atomic_file.h
  platform/browsers.cpp platform/browsers.h
  platform/desktop_launchers.cpp platform/desktop_launchers.h
  platform/desktop_panels.cpp platform/desktop_panels.h
  platform/dropped_files.cpp platform/dropped_files.h
  platform/exceptions.cpp platform/exceptions.h
  platform/file_system_calls.cpp platform/file_system_calls.h
  platform/file_descriptor.h
  platform/form_canvas.cpp platform/form_canvas.h
  platform/handler_guard.cpp platform/handler_guard.h
  platform/idle_inhibitor.cpp platform/idle_inhibitor.h
  platform/list_box.cpp platform/list_box.h
  platform/log.cpp platform/log.h
  platform/mpris.cpp platform/mpris.h
  platform/notice_box.cpp platform/notice_box.h
  platform/paths.cpp platform/paths.h
  platform/pointer_hider.cpp platform/pointer_hider.h
  platform/prompts.cpp platform/prompts.h
  platform/screens.cpp platform/screens.h
  platform/session_bus.cpp platform/session_bus.h
  platform/text_list.cpp platform/text_list.h)

set(KESTROVANE_MEDIA_SOURCES
  playback/media_backend.h
  playback/media_log.cpp playback/media_log.h
  playback/media_player.cpp playback/media_player.h
  playback/mpv_backend.cpp playback/mpv_backend.h
  playback/video_surface.cpp playback/video_surface.h)

set(KESTROVANE_FORM_SOURCES
  app/contact.h
  app/desktop_session.cpp app/desktop_session.h
  app/form_create_handler.cpp
  app/form_log.cpp app/form_log.h
  app/kestrovane.cpp app/kestrovane.h
  app/frame_handlers.cpp
  app/shared_state.cpp app/shared_state.h
  settings/launcher_handlers.cpp settings/launchers.h
  settings/option_handlers.cpp
  settings/settings_file.cpp settings/settings_file.h
  settings/uninstall_handler.cpp
  playlist/builder_panel_handlers.cpp
  playlist/chooser_panel_handlers.cpp
  playlist/drop_handlers.cpp
  playlist/list_display_handlers.cpp
  playlist/panels.cpp playlist/panels.h
  playback/playback_handlers.cpp
  playback/play_sequence.cpp playback/play_sequence.h
  ui/help_page_handlers.cpp
  ui/main_menu_handlers.cpp
  ui/presentation.h
  ui/splash_handlers.cpp)

# The entry point, linked into the program only.
set(KESTROVANE_MAIN_SOURCE app/main.cpp)

# Every file under src belongs to exactly one of the lists.
file(GLOB_RECURSE kestrovane_all_files CONFIGURE_DEPENDS RELATIVE ${KESTROVANE_SRC}
     ${KESTROVANE_SRC}/*.cpp ${KESTROVANE_SRC}/*.h)
foreach(file ${kestrovane_all_files})
  if(NOT file IN_LIST KESTROVANE_PLATFORM_SOURCES AND NOT file IN_LIST KESTROVANE_MEDIA_SOURCES
     AND NOT file IN_LIST KESTROVANE_FORM_SOURCES AND NOT file STREQUAL KESTROVANE_MAIN_SOURCE)
    message(FATAL_ERROR "src/${file} belongs to no layer: add it to a list in cmake/KestrovaneLayers.cmake")
  endif()
endforeach()

# A tree of links to a layer's headers, as include root: root/<folder>/<header>.
function(kestrovane_header_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(file ${ARGN})
    if(file MATCHES "\\.h$")
      get_filename_component(folder ${file} DIRECTORY)
      file(MAKE_DIRECTORY ${root}/${folder})
      file(CREATE_LINK ${KESTROVANE_SRC}/${file} ${root}/${file} SYMBOLIC)
    endif()
  endforeach()
endfunction()

set(KESTROVANE_LAYER_INCLUDES ${CMAKE_BINARY_DIR}/layers)
kestrovane_header_tree(${KESTROVANE_LAYER_INCLUDES}/platform ${KESTROVANE_PLATFORM_SOURCES})
kestrovane_header_tree(${KESTROVANE_LAYER_INCLUDES}/media ${KESTROVANE_MEDIA_SOURCES})

list(TRANSFORM KESTROVANE_PLATFORM_SOURCES PREPEND ${KESTROVANE_SRC}/)
list(TRANSFORM KESTROVANE_MEDIA_SOURCES PREPEND ${KESTROVANE_SRC}/)
list(TRANSFORM KESTROVANE_FORM_SOURCES PREPEND ${KESTROVANE_SRC}/)

add_library(kestrovane_platform STATIC ${KESTROVANE_PLATFORM_SOURCES})
target_include_directories(kestrovane_platform PUBLIC ${KESTROVANE_LAYER_INCLUDES}/platform)
target_link_libraries(kestrovane_platform PUBLIC Qt6::Widgets Qt6::DBus)

add_library(kestrovane_media STATIC ${KESTROVANE_MEDIA_SOURCES})
target_include_directories(kestrovane_media PUBLIC ${KESTROVANE_LAYER_INCLUDES}/media)
target_link_libraries(kestrovane_media PUBLIC kestrovane_platform PRIVATE PkgConfig::MPV)
# The video surface asks Qt for the Wayland display, public from Qt 6.5 only.
target_link_libraries(kestrovane_media PRIVATE Qt6::GuiPrivate)

add_library(kestrovane_form STATIC ${KESTROVANE_FORM_SOURCES})
# Before the layers' trees: the form finds every header in src itself.
target_include_directories(kestrovane_form BEFORE PUBLIC ${KESTROVANE_SRC})
target_link_libraries(kestrovane_form PUBLIC kestrovane_media kestrovane_platform)

if(COMMAND kestrovane_warnings)
  foreach(layer kestrovane_platform kestrovane_media kestrovane_form)
    kestrovane_warnings(${layer})
  endforeach()
endif()
