#!/bin/sh
# Wall time of playing a list once with the program's media player against the
# mpv command playing the same list with the same outputs (null audio, no video
# output), side by side, runs alternating:
#   - 20 WAV clips of 0.5 s: target at most 1.01 x mpv
#   - 5 video clips of 2 s (MP4, MPEG-1, AVI): target mpv's own time plus at
#     most 10 ms per transition; CPU time at most 1.2 x mpv
# Usage: bench/playback.sh BUILD_DIR [RUNS]   (BUILD_DIR configured with
# -DKESTROVANE_BENCH=ON; needs ffmpeg, mpv and /usr/bin/time)
set -eu
build=${1:?usage: playback.sh BUILD_DIR [RUNS]}
runs=${2:-5}
driver="$build/bench/playback_driver"
[ -x "$driver" ] || { echo "no $driver: build with -DKESTROVANE_BENCH=ON" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_clip() {  # output seconds [video codec args...]
    out=$1; seconds=$2; shift 2
    if [ $# -gt 0 ]; then
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=$seconds" \
            -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" "$@" "$out"
    else
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" "$out"
    fi
}

wavs=""
for i in $(seq -w 1 20); do make_clip "$work/tone$i.wav" 0.5; wavs="$wavs $work/tone$i.wav"; done
make_clip "$work/v1.mp4" 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
make_clip "$work/v2.mpg" 2 -c:v mpeg1video -c:a mp2 -f mpeg
make_clip "$work/v3.avi" 2 -c:v mpeg4 -c:a pcm_s16le
make_clip "$work/v4.mp4" 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac
make_clip "$work/v5.mpg" 2 -c:v mpeg1video -c:a mp2 -f mpeg
videos="$work/v1.mp4 $work/v2.mpg $work/v3.avi $work/v4.mp4 $work/v5.mpg"

# One run: appends "wall-seconds cpu-seconds" to the file $1.
run() {
    out=$1; shift
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v w="$(( (end - start) / 1000 ))" '{ printf "%.4f %.2f\n", w / 1e6, $1 + $2 }' "$work/time" >>"$out"
}

median() {  # column of file
    awk -v c="$1" '{ print $c }' "$2" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

compare() {  # name clip-count files...
    name=$1; count=$2; shift 2
    : >"$work/ours"; : >"$work/mpv"
    for r in $(seq "$runs"); do
        # shellcheck disable=SC2086
        run "$work/ours" env QT_QPA_PLATFORM=offscreen KESTROVANE_AO=null "$driver" "$@"
        run "$work/mpv" mpv --no-config --ao=null --vo=null --really-quiet "$@"
    done
    ow=$(median 1 "$work/ours"); mw=$(median 1 "$work/mpv")
    oc=$(median 2 "$work/ours"); mc=$(median 2 "$work/mpv")
    awk -v n="$name" -v k="$count" -v ow="$ow" -v mw="$mw" -v oc="$oc" -v mc="$mc" -v r="$runs" 'BEGIN {
        printf "%s (%d runs, medians): wall %.2f s vs mpv %.2f s = %.3f x, %+.0f ms per transition; cpu %.2f s vs %.2f s = %.2f x\n",
            n, r, ow, mw, ow / mw, (ow - mw) * 1000 / (k - 1), oc, mc, (mc > 0 ? oc / mc : 0)
    }'
}

# shellcheck disable=SC2086
compare "20 x 0.5 s WAV" 20 $wavs
# shellcheck disable=SC2086
compare "5 x 2 s video" 5 $videos
