#!/usr/bin/env bash
# Includes point down only (the platform's core, its widgets part, then
# media, then the form), and the build is what holds them to it. This builds
# a scratch copy of the program's sources once as they are, then once for
# each way of writing an include that climbs a layer, injected into a file of
# a lower layer: each of those must stop the compiler. The platform's core
# may not reach Qt Gui or Qt Widgets either, by an include (also in a header
# that no core file includes) or by a link: the latter must stop the
# configuration.
# Usage: upward_includes.sh SOURCE_TREE
set -euo pipefail
source_tree="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree"
cp -r "$source_tree/CMakeLists.txt" "$source_tree/cmake" "$source_tree/data" "$source_tree/src" "$scratch/tree/"
build="$scratch/build"
cmake -S "$scratch/tree" -B "$build" -G Ninja -DKESTROVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null

# The object file that the build makes of a source file (its path under src);
# of a core header, the object that compiles it alone.
object_of() {
    local source="$1" target
    case "$source" in *.h) source="$source.cpp" ;; esac
    target="$(ninja -C "$build" -t targets all | sed -n "s#^\(CMakeFiles/[^:]*/${source}\.o\):.*#\1#p" | head -n 1)"
    [ -n "$target" ] || { echo "no object for src/$1"; exit 1; }
    echo "$target"
}

# The files the cases inject into, one of each lower layer and one of the
# form, and a core header (each is built alone, as no other file need
# include it).
files=(platform/paths.cpp platform/file_descriptor.h platform/widgets/list_box.cpp media/media_player.cpp
    form/app/kestrovane.cpp)
for file in "${files[@]}"; do
    if ! ninja -C "$build" "$(object_of "$file")" >"$scratch/log" 2>&1; then
        cat "$scratch/log"
        echo "FAIL: src/$file does not build as it is"
        exit 1
    fi
done

# file | include injected at its top | what the compiler must say
cases=(
    'media/media_player.cpp|"play_sequence.h"|play_sequence.h: No such file'
    'media/media_player.cpp|"playback/play_sequence.h"|play_sequence.h: No such file'
    'media/media_player.cpp|"form/playback/play_sequence.h"|play_sequence.h: No such file'
    'media/media_player.cpp|"../form/playback/play_sequence.h"|play_sequence.h: No such file'
    'media/media_player.cpp|"app/kestrovane.h"|kestrovane.h: No such file'
    'platform/paths.cpp|"media_player.h"|media_player.h: No such file'
    'platform/paths.cpp|"media/media_player.h"|media_player.h: No such file'
    'platform/paths.cpp|"../media/media_player.h"|media_player.h: No such file'
    'platform/paths.cpp|"app/shared_state.h"|shared_state.h: No such file'
    'platform/paths.cpp|<mpv/client.h>|libmpv belongs to the media layer'
    'platform/paths.cpp|<mpv/render_gl.h>|libmpv belongs to the media layer'
    'platform/paths.cpp|"list_box.h"|list_box.h: No such file'
    'platform/paths.cpp|"widgets/list_box.h"|list_box.h: No such file'
    'platform/paths.cpp|"platform/widgets/list_box.h"|list_box.h: No such file'
    'platform/paths.cpp|"../platform/widgets/list_box.h"|list_box.h: No such file'
    'platform/paths.cpp|<QWidget>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<QtWidgets/QWidget>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<QtWidgets>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|"QWidget"|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<QGuiApplication>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<QtGui/QColor>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<qpa/qplatformnativeinterface.h>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/paths.cpp|<QtOpenGLWidgets/QOpenGLWidget>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/file_descriptor.h|<QWidget>|Qt Gui and Qt Widgets belong to the platform'"'"'s widgets part'
    'platform/file_descriptor.h|"platform/widgets/prompts.h"|prompts.h: No such file'
    'platform/widgets/list_box.cpp|"media_player.h"|media_player.h: No such file'
    'platform/widgets/list_box.cpp|"media/media_player.h"|media_player.h: No such file'
    'platform/widgets/list_box.cpp|"../../media/media_player.h"|media_player.h: No such file'
    'platform/widgets/list_box.cpp|"app/shared_state.h"|shared_state.h: No such file'
    'platform/widgets/list_box.cpp|<mpv/client.h>|libmpv belongs to the media layer'
    'form/app/kestrovane.cpp|<mpv/client.h>|libmpv belongs to the media layer'
)
passed=0
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file include expected <<<"$entry"
    cp "$source_tree/src/$file" "$scratch/original"
    { echo "#include $include"; cat "$scratch/original"; } >"$scratch/tree/src/$file"
    if ninja -C "$build" "$(object_of "$file")" >"$scratch/log" 2>&1; then
        echo "FAIL: src/$file built with #include $include"
        failed=$((failed + 1))
    elif ! grep -q -- "$expected" "$scratch/log"; then
        cat "$scratch/log"
        echo "FAIL: src/$file with #include $include stopped, but not with \"$expected\""
        failed=$((failed + 1))
    else
        echo "ok: src/$file refuses #include $include"
        passed=$((passed + 1))
    fi
    cp "$scratch/original" "$scratch/tree/src/$file"
done

# line added to the program's CMakeLists.txt | what the configuration must say
links=(
    'target_link_libraries(kestrovane_platform_core PUBLIC Qt6::Widgets)|kestrovane_platform_core links Qt6::Widgets:'
    'target_link_libraries(kestrovane_platform_core PRIVATE Qt6::Gui)|kestrovane_platform_core links Qt6::Gui:'
    'target_link_libraries(kestrovane_platform_core PRIVATE Qt6::GuiPrivate)|kestrovane_platform_core links Qt6::GuiPrivate'
    'target_link_libraries(kestrovane_platform_core PRIVATE kestrovane_platform_widgets)|links Qt6::Widgets (through kestrovane_platform_widgets)'
    'target_link_libraries(kestrovane_platform_core PRIVATE kestrovane_media)|kestrovane_platform_core links Qt6::'
)
cp "$source_tree/CMakeLists.txt" "$scratch/original"
for entry in "${links[@]}"; do
    IFS='|' read -r line expected <<<"$entry"
    { cat "$scratch/original"; echo "$line"; } >"$scratch/tree/CMakeLists.txt"
    if cmake -S "$scratch/tree" -B "$scratch/build-links" -G Ninja -DKESTROVANE_TESTS=OFF >"$scratch/log" 2>&1; then
        echo "FAIL: the configuration took $line"
        failed=$((failed + 1))
    elif ! tr -s ' \n' ' ' <"$scratch/log" | grep -qF -- "$expected"; then
        cat "$scratch/log"
        echo "FAIL: the configuration with $line stopped, but not with \"$expected\""
        failed=$((failed + 1))
    else
        echo "ok: the configuration refuses $line"
        passed=$((passed + 1))
    fi
done
cp "$scratch/original" "$scratch/tree/CMakeLists.txt"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
