#!/bin/sh
# DVD and VideoCD video encoding speed: vantorm-cli encode-video against ffmpeg's own encoder on
# one thread (-threads 1 -target pal-dvd / pal-vcd), side by side on the same raw BGRA frames
# scaled from a real clip (played again from its start when it is shorter than the frames asked
# for, so start-up does not dominate a short clip's figures). The encoders take turns, three runs
# each; the best time of each counts. Our encoder runs with the detected processor class on all
# threads (its default) and on one (--threads 1), and with VANTORM_CPU=plain on one thread; the
# three streams must be identical. ffmpeg's figure is
# a reference only: its output is never used. On a busy machine the times vary from run to run by
# half or more: a fourth argument runs every encoder that many times (rounded up to a multiple of
# three) instead.
#
# usage: bench/compare_ffmpeg.sh [build directory] [clip] [frames] [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"
frames=${3:-300}
rounds=$(( (${4:-3} + 2) / 3 ))

# Wall time in seconds of one run of the command.
time_once() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$start $end" | awk '{print $2 - $1}'
}

printf '%-8s %-8s %6s %9s %9s %9s %9s %9s %9s %9s\n' format size frames "all/s" "one/s" "plain/s" "ffmpeg/s" \
    "all:one" "all:ff" "one:ff"
for preset in dvd:720x576:pal-dvd:m2v vcd:352x288:pal-vcd:m1v; do
    IFS=: read -r format size target extension <<EOS
$preset
EOS
    width=${size%x*}
    height=${size#*x}
    ffmpeg -v error -stream_loop -1 -i "$clip" -frames:v "$frames" -vf "scale=$width:$height" -pix_fmt bgra -f rawvideo \
        -y "$work/frames.bgra"
    count=$(( $(stat -c %s "$work/frames.bgra") / (width * height * 4) ))
    # The four encoders take turns, so that a slow moment of a busy machine does not fall on one
    # of them only; each keeps its best time.
    all=1e9 one=1e9 plain=1e9 theirs=1e9
    for run in $(seq $((3 * rounds))); do
        t=$(time_once "$cli" encode-video --format "$format" --size "$size" "$work/frames.bgra" "$work/out.$extension")
        all=$(echo "$t $all" | awk '{print ($1 < $2 ? $1 : $2)}')
        t=$(time_once "$cli" encode-video --threads 1 --format "$format" --size "$size" "$work/frames.bgra" \
            "$work/one.$extension")
        one=$(echo "$t $one" | awk '{print ($1 < $2 ? $1 : $2)}')
        t=$(time_once env VANTORM_CPU=plain "$cli" encode-video --threads 1 --format "$format" --size "$size" \
            "$work/frames.bgra" "$work/plain.$extension")
        plain=$(echo "$t $plain" | awk '{print ($1 < $2 ? $1 : $2)}')
        t=$(time_once ffmpeg -v error -threads 1 -f rawvideo -pix_fmt bgra -s "$size" -r 25 -i "$work/frames.bgra" \
            -an -threads 1 -target "$target" -y "$work/reference.mpg")
        theirs=$(echo "$t $theirs" | awk '{print ($1 < $2 ? $1 : $2)}')
    done
    cmp -s "$work/out.$extension" "$work/plain.$extension" || { echo "$format: the plain routines' stream differs" >&2; exit 1; }
    cmp -s "$work/one.$extension" "$work/plain.$extension" || { echo "$format: the one-thread stream differs" >&2; exit 1; }
    echo "$format $size $count $all $one $plain $theirs" | awk '{
        printf "%-8s %-8s %6d %9.1f %9.1f %9.1f %9.1f %8.2fx %8.2fx %8.2fx\n", $1, $2, $3, $3 / $4, $3 / $5, $3 / $6,
            $3 / $7, $5 / $4, $7 / $4, $7 / $5 }'
done
echo "frames per second of video encoding: all = vantorm on every core (its default), one = --threads 1,"
echo "plain = VANTORM_CPU=plain on one thread, ffmpeg = -threads 1; all:one, all:ff and one:ff are speed ratios"
