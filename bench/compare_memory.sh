#!/bin/sh
# Peak memory of a whole DVD PAL conversion: vantorm-cli convert against ffmpeg -target pal-dvd
# on the same input (cut to the seconds asked for, stream copy, when a length is given), each
# under /usr/bin/time -v. Prints both maximum resident set sizes and their ratio; ffmpeg's
# output is a reference only and is never used.
#
# usage: bench/compare_memory.sh [build directory] [clip] [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
clip=${2:-$here/../../shared/media/bigbuckbunny.mp4}
seconds=${3:-}
cli=$build/cli/vantorm-cli
[ -x "$cli" ] || { echo "no vantorm-cli in $build" >&2; exit 2; }
[ -f "$clip" ] || { echo "no clip $clip" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=$clip
if [ -n "$seconds" ]; then
    input=$work/input.${clip##*.}
    ffmpeg -v error -i "$clip" -t "$seconds" -c copy -y "$input"
fi

# Maximum resident set size in KiB of the command, which must succeed.
peak_kib() {
    /usr/bin/time -v -o "$work/usage" "$@" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/usage"
}

# Our stored settings stay out of it: the conversion starts from the defaults.
ours=$(XDG_CONFIG_HOME=$work/config HOME=$work peak_kib "$cli" convert --type dvd --width 720 --height 576 \
    --rate 25 --output "$work/ours.mpg" "$input")
theirs=$(peak_kib ffmpeg -v error -i "$input" -target pal-dvd -y "$work/reference.mpg")
printf '%-10s %14s\n' program "peak RSS/MiB"
echo "$ours $theirs" | awk '{
    printf "%-10s %14.1f\n%-10s %14.1f\nratio      %13.2fx  (vantorm over ffmpeg; target at most 1.5x)\n",
        "vantorm", $1 / 1024, "ffmpeg", $2 / 1024, $1 / $2 }'
