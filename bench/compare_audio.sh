#!/bin/sh
# Layer II encoding speed: vantorm-cli encode-audio against ffmpeg's mp2 encoder on one thread,
# side by side on the same 48 kHz stereo 16-bit PCM (the clip's sound, looped to the length asked
# for) at 224 kbit/s. Each encoder runs three times; the best time counts. ffmpeg's figure is a
# reference only: its output is never used.
#
# usage: bench/compare_audio.sh [build directory] [clip] [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_common.sh"
seconds=${3:-120}

ffmpeg -v error -stream_loop -1 -i "$clip" -vn -t "$seconds" -ac 2 -ar 48000 -f s16le -acodec pcm_s16le \
    -y "$work/sound.pcm"
length=$(echo "$(stat -c %s "$work/sound.pcm")" | awk '{print $1 / 192000}')
ours=$(best_of_three "$cli" encode-audio --rate 48000 --bitrate 224 "$work/sound.pcm" "$work/ours.mp2")
theirs=$(best_of_three ffmpeg -v error -threads 1 -f s16le -ar 48000 -ac 2 -i "$work/sound.pcm" \
    -threads 1 -c:a mp2 -b:a 224k -f mp2 -y "$work/reference.mp2")
printf '%-10s %10s %10s %10s %8s\n' "sound/s" "vantorm/s" "ffmpeg/s" "x realtime" "ratio"
echo "$length $ours $theirs" | awk '{
    printf "%-10.1f %10.3f %10.3f %10.0f %7.2fx\n", $1, $2, $3, $1 / $2, $3 / $2 }'
echo "seconds of wall time, best of three; ratio = vantorm's speed over ffmpeg's (one thread each)"
