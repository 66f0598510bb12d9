# The program's layers, each a static library built from one folder of src.
# Includes point down only:
#
#   kestrovane_platform_core     src/platform          Qt Core and Qt D-Bus only:
#                                                      files, lists, the bus, the log
#   kestrovane_platform_widgets  src/platform/widgets  what needs Qt Gui or Qt Widgets
#                                                      (widgets, prompts, screens, the
#                                                      window system); over the core
#   kestrovane_media             src/media             the media engine over libmpv;
#                                                      over both platform parts (the
#                                                      video surface is a widget)
#   kestrovane_form              src/form              the form TKestrovane and its
#                                                      handlers, a folder per concern;
#                                                      over all of them
#
# A platform unit's folder is the one statement of which part it is in: what
# includes a Qt Gui or Qt Widgets header, or a unit of the widgets part, goes
# in platform/widgets/ (included as "platform/widgets/list_box.h"); the rest
# stays in platform/ ("platform/paths.h").
#
# Each layer compiles against an include root that holds exactly its own
# files and the headers of the layers below it, and nothing else:
#
#   build/layers/platform-core/     platform/*  (not platform/widgets/)
#   build/layers/platform-widgets/  platform/*.h  platform/widgets/...
#   build/layers/media/             platform/**.h  media/...
#   src/form/ + build/layers/media/
#
# The platform and media layers are compiled from those trees of links, so an
# include of a higher layer finds nothing whichever way it is written: by a
# bare name (a quoted include looks first beside the file, where only the
# layer's own files are), by folder ("form/...", "app/kestrovane.h",
# "platform/widgets/...", "widgets/..."), or by climbing out of the folder
# ("../form/..."). Headers of libraries a layer may not use are stand-ins
# that stop the compiler with the reason: libmpv's are for the media layer
# alone, and Qt Gui's and Qt Widgets' (every way they can be written:
# <QWidget>, <QtWidgets/QWidget>, <qpa/...>) are not for the platform's core.
# The core links neither, either: a link that brings in Qt Gui or Qt Widgets
# stops the configuration. Every core header is compiled on its own as the
# core compiles, so a header that no core file includes is held to it too.
#
# Included by the program's CMakeLists.txt and by fuzz/CMakeLists.txt with
# KESTROVANE_ROOT set to the source tree. A file anywhere else under src stops
# the configuration.

set(KESTROVANE_SRC ${KESTROVANE_ROOT}/src)
set(KESTROVANE_LAYER_TARGETS kestrovane_platform_core kestrovane_platform_widgets kestrovane_media kestrovane_form)

# The entry point, linked into the program only.
set(KESTROVANE_MAIN_SOURCE form/app/main.cpp)

foreach(layer platform media form)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${KESTROVANE_SRC}
       ${KESTROVANE_SRC}/${layer}/*.cpp ${KESTROVANE_SRC}/${layer}/*.h)
  list(REMOVE_ITEM files ${KESTROVANE_MAIN_SOURCE})
  list(SORT files)
  set(kestrovane_${layer}_files ${files})
endforeach()
# The platform in its two parts, by folder.
set(kestrovane_platform_widgets_files ${kestrovane_platform_files})
list(FILTER kestrovane_platform_widgets_files INCLUDE REGEX "^platform/widgets/")
set(kestrovane_platform_core_files ${kestrovane_platform_files})
list(FILTER kestrovane_platform_core_files EXCLUDE REGEX "^platform/widgets/")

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
foreach(part platform_core platform_widgets media)
  set(kestrovane_${part}_headers ${kestrovane_${part}_files})
  list(FILTER kestrovane_${part}_headers INCLUDE REGEX "\\.h$")
endforeach()
kestrovane_link_tree(${KESTROVANE_LAYER_ROOTS}/platform-core ${kestrovane_platform_core_files})
kestrovane_link_tree(${KESTROVANE_LAYER_ROOTS}/platform-widgets ${kestrovane_platform_core_headers}
                     ${kestrovane_platform_widgets_files})
kestrovane_link_tree(${KESTROVANE_LAYER_ROOTS}/media ${kestrovane_platform_core_headers}
                     ${kestrovane_platform_widgets_headers} ${kestrovane_media_files})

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

# Stand-ins for Qt Gui's and Qt Widgets' headers, for the platform's core:
# one root with each header under its module's folder (<QtWidgets/QWidget>;
# Qt's own headers reach each other that way, so any other module built on
# them stops here too), one with each by its bare name (<QWidget>, and Qt
# Gui's private <qpa/...>). Qt's common include folder, which the core needs
# for Qt Core, would otherwise find the first kind.
set(KESTROVANE_NO_QT_GUI ${KESTROVANE_LAYER_ROOTS}/no-qt-gui)
file(REMOVE_RECURSE ${KESTROVANE_NO_QT_GUI})
set(kestrovane_no_qt_gui_error
    "#error \"Qt Gui and Qt Widgets belong to the platform's widgets part (src/platform/widgets): the core part (src/platform) is Qt Core and Qt D-Bus only\"\n")
foreach(target Qt6::Gui Qt6::Widgets Qt6::GuiPrivate)
  get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(folder ${folders})
    get_filename_component(module ${folder} NAME)
    if(target STREQUAL "Qt6::GuiPrivate")
      # The private headers: <qpa/...> and <private/...>.
      if(module STREQUAL "QtGui")
        file(GLOB_RECURSE headers LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/qpa/* ${folder}/private/*)
        foreach(header ${headers})
          file(WRITE ${KESTROVANE_NO_QT_GUI}/bare/${header} "${kestrovane_no_qt_gui_error}")
        endforeach()
      endif()
    elseif(module MATCHES "^Qt(Gui|Widgets)$")
      file(GLOB headers LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
      foreach(header ${headers})
        file(WRITE ${KESTROVANE_NO_QT_GUI}/modules/${module}/${header} "${kestrovane_no_qt_gui_error}")
        file(WRITE ${KESTROVANE_NO_QT_GUI}/bare/${header} "${kestrovane_no_qt_gui_error}")
      endforeach()
    endif()
  endforeach()
endforeach()
if(NOT EXISTS ${KESTROVANE_NO_QT_GUI}/modules/QtWidgets/QWidget OR NOT EXISTS ${KESTROVANE_NO_QT_GUI}/bare/QGuiApplication)
  message(FATAL_ERROR "Qt Gui's and Qt Widgets' headers were not found where Qt's CMake files name them")
endif()

# Each core header alone, compiled as the core compiles: a header that no core
# file includes cannot reach Qt Gui or the widgets part unseen. The files are
# written only when new, so a configuration does not rebuild them.
set(kestrovane_header_checks_root ${KESTROVANE_LAYER_ROOTS}/platform-core-headers)
set(kestrovane_platform_core_header_checks "")
foreach(header ${kestrovane_platform_core_headers})
  set(check ${kestrovane_header_checks_root}/${header}.cpp)
  file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
  list(APPEND kestrovane_platform_core_header_checks ${check})
endforeach()
file(GLOB_RECURSE kestrovane_stale_checks ${kestrovane_header_checks_root}/*.cpp)
foreach(check ${kestrovane_stale_checks})
  if(NOT check IN_LIST kestrovane_platform_core_header_checks)
    file(REMOVE ${check})
  endif()
endforeach()

set(kestrovane_platform_core_sources ${kestrovane_platform_core_files})
list(TRANSFORM kestrovane_platform_core_sources PREPEND ${KESTROVANE_LAYER_ROOTS}/platform-core/)
set(kestrovane_platform_widgets_sources ${kestrovane_platform_widgets_files})
list(TRANSFORM kestrovane_platform_widgets_sources PREPEND ${KESTROVANE_LAYER_ROOTS}/platform-widgets/)
set(kestrovane_media_sources ${kestrovane_media_files})
list(TRANSFORM kestrovane_media_sources PREPEND ${KESTROVANE_LAYER_ROOTS}/media/)
set(kestrovane_form_sources ${kestrovane_form_files})
list(TRANSFORM kestrovane_form_sources PREPEND ${KESTROVANE_SRC}/)

add_library(kestrovane_platform_core STATIC ${kestrovane_platform_core_sources}
                                            ${kestrovane_platform_core_header_checks})
target_include_directories(kestrovane_platform_core PUBLIC ${KESTROVANE_LAYER_ROOTS}/platform-core)
target_include_directories(kestrovane_platform_core BEFORE PRIVATE ${KESTROVANE_NO_MPV}
                           ${KESTROVANE_NO_QT_GUI}/modules ${KESTROVANE_NO_QT_GUI}/bare)
target_link_libraries(kestrovane_platform_core PUBLIC Qt6::Core Qt6::DBus)

add_library(kestrovane_platform_widgets STATIC ${kestrovane_platform_widgets_sources})
target_include_directories(kestrovane_platform_widgets PUBLIC ${KESTROVANE_LAYER_ROOTS}/platform-widgets)
target_include_directories(kestrovane_platform_widgets BEFORE PRIVATE ${KESTROVANE_NO_MPV})
target_link_libraries(kestrovane_platform_widgets PUBLIC kestrovane_platform_core Qt6::Widgets)
# A window raised at a later start's request: the X11 time of the user's
# action given to Qt (its private interface) and the launch feedback ended
# (a message of the startup notification protocol, sent through xcb).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(kestrovane_platform_widgets PRIVATE Qt6::GuiPrivate PkgConfig::XCB)

add_library(kestrovane_media STATIC ${kestrovane_media_sources})
target_include_directories(kestrovane_media PUBLIC ${KESTROVANE_LAYER_ROOTS}/media)
target_link_libraries(kestrovane_media PUBLIC kestrovane_platform_widgets kestrovane_platform_core
                      PRIVATE PkgConfig::MPV)
# The video surface asks Qt for the Wayland display, public from Qt 6.5 only.
target_link_libraries(kestrovane_media PRIVATE Qt6::GuiPrivate)

add_library(kestrovane_form STATIC ${kestrovane_form_sources})
target_include_directories(kestrovane_form PUBLIC ${KESTROVANE_SRC}/form)
target_include_directories(kestrovane_form BEFORE PRIVATE ${KESTROVANE_NO_MPV})
target_link_libraries(kestrovane_form PUBLIC kestrovane_media kestrovane_platform_widgets kestrovane_platform_core)
include(${CMAKE_CURRENT_LIST_DIR}/KestrovaneMediaTypes.cmake)

if(COMMAND kestrovane_warnings)
  foreach(target ${KESTROVANE_LAYER_TARGETS})
    kestrovane_warnings(${target})
  endforeach()
endif()

# What the platform's core links, through every library it links and those
# they link in turn: Qt Gui or Qt Widgets there stops the configuration. Run
# once the whole project is configured, so a link added anywhere counts.
function(kestrovane_refuse_gui_links)
  set(pending kestrovane_platform_core)
  set(seen "")
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    set(links "")
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported)
      get_target_property(own ${target} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      if(link MATCHES "(^|[^A-Za-z0-9_])(Qt6?::(Gui|Widgets|OpenGL|PrintSupport)[A-Za-z]*|[^;]*libQt6(Gui|Widgets|OpenGL|PrintSupport)[^;]*)")
        set(through "")
        if(NOT target STREQUAL "kestrovane_platform_core")
          set(through " (through ${target})")
        endif()
        message(FATAL_ERROR "kestrovane_platform_core links ${CMAKE_MATCH_2}${through}: the platform's core "
                            "is Qt Core and Qt D-Bus only; what needs Qt Gui or Qt Widgets goes in "
                            "src/platform/widgets (kestrovane_platform_widgets)")
      endif()
      # The libraries named, also inside generator expressions ($<LINK_ONLY:...>).
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)?" names "${link}")
      foreach(name ${names})
        if(TARGET ${name})
          list(APPEND pending ${name})
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER CALL kestrovane_refuse_gui_links)
