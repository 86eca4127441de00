#!/bin/sh
# Layer II encoding speed: vantorm-cli encode-audio against ffmpeg's mp2 encoder on one thread,
# side by side on the same 48 kHz stereo 16-bit PCM (the clip's sound, looped to the length asked
# for) at 224 kbit/s. The two encoders take turns, each run counts its wall time and its CPU time
# (user + system), and the best of the runs counts. ffmpeg's figure is a reference only: its
# output is never used.
#
# usage: bench/compare_audio.sh [build directory] [clip] [seconds] [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"
seconds=${3:-120}
runs=${4:-5}

ffmpeg -v error -stream_loop -1 -i "$clip" -vn -t "$seconds" -ac 2 -ar 48000 -f s16le -acodec pcm_s16le \
    -y "$work/sound.pcm"
length=$(echo "$(stat -c %s "$work/sound.pcm")" | awk '{print $1 / 192000}')

# Appends "wall cpu" of one run of the command to the file named first.
timed() {
    into=$1
    shift
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
    awk '{print $1, $2 + $3}' "$work/time" >>"$into"
}
: >"$work/ours"
: >"$work/theirs"
run=0
while [ "$run" -lt "$runs" ]; do
    timed "$work/ours" "$cli" encode-audio --rate 48000 --bitrate 224 "$work/sound.pcm" "$work/ours.mp2"
    timed "$work/theirs" ffmpeg -v error -threads 1 -f s16le -ar 48000 -ac 2 -i "$work/sound.pcm" \
        -threads 1 -c:a mp2 -b:a 224k -f mp2 -y "$work/reference.mp2"
    run=$((run + 1))
done
best() { awk -v column="$2" 'NR == 1 || $column < m {m = $column} END {print m}' "$1"; }
printf '%-10s %-5s %10s %10s %10s %8s\n' "sound/s" "time" "vantorm/s" "ffmpeg/s" "x realtime" "ratio"
for what in wall:1 cpu:2; do
    name=${what%:*}
    column=${what#*:}
    echo "$length $name $(best "$work/ours" "$column") $(best "$work/theirs" "$column")" | awk '{
        printf "%-10.1f %-5s %10.3f %10.3f %10.0f %7.2fx\n", $1, $2, $3, $4, $1 / $3, $4 / $3 }'
done
echo "seconds, best of $runs runs each; ratio = vantorm's speed over ffmpeg's (one thread each)"
