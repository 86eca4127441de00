#!/bin/sh
# DVD and VideoCD video encoding speed: vantorm-cli encode-video against ffmpeg's own encoder on
# one thread (-threads 1 -target pal-dvd / pal-vcd), side by side on the same raw BGRA frames
# scaled from a real clip. Each encoder runs three times; the best time counts. Our encoder runs
# with the detected processor class and with VANTORM_CPU=plain. ffmpeg's figure is a reference
# only: its output is never used.
#
# usage: bench/compare_ffmpeg.sh [build directory] [clip] [frames]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
clip=${2:-$here/../../shared/media/bigbuckbunny.mp4}
frames=${3:-200}
cli=$build/cli/vantorm-cli
[ -x "$cli" ] || { echo "no vantorm-cli in $build" >&2; exit 2; }
[ -f "$clip" ] || { echo "no clip $clip" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time in seconds of three runs of the command.
best_of_three() {
    best=
    for run in 1 2 3; do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
        end=$(date +%s.%N)
        best=$(echo "$start $end ${best:-1e9}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
    done
    echo "$best"
}

printf '%-8s %-8s %7s %11s %11s %11s %9s\n' format size frames "vantorm/s" "plain/s" "ffmpeg/s" "ratio"
for preset in dvd:720x576:pal-dvd:m2v vcd:352x288:pal-vcd:m1v; do
    IFS=: read -r format size target extension <<EOS
$preset
EOS
    width=${size%x*}
    height=${size#*x}
    ffmpeg -v error -i "$clip" -frames:v "$frames" -vf "scale=$width:$height" -pix_fmt bgra -f rawvideo \
        -y "$work/frames.bgra"
    count=$(( $(stat -c %s "$work/frames.bgra") / (width * height * 4) ))
    ours=$(best_of_three "$cli" encode-video --format "$format" --size "$size" "$work/frames.bgra" "$work/out.$extension")
    plain=$(best_of_three env VANTORM_CPU=plain "$cli" encode-video --format "$format" --size "$size" \
        "$work/frames.bgra" "$work/plain.$extension")
    theirs=$(best_of_three ffmpeg -v error -threads 1 -f rawvideo -pix_fmt bgra -s "$size" -r 25 -i "$work/frames.bgra" \
        -an -threads 1 -target "$target" -y "$work/reference.mpg")
    cmp -s "$work/out.$extension" "$work/plain.$extension" || { echo "$format: the plain routines' stream differs" >&2; exit 1; }
    echo "$format $size $count $ours $plain $theirs" | awk '{
        printf "%-8s %-8s %7d %11.1f %11.1f %11.1f %8.2fx\n", $1, $2, $3, $3 / $4, $3 / $5, $3 / $6, $6 / $4 }'
done
echo "frames per second of video encoding; ratio = vantorm's speed over ffmpeg's (one thread each)"
