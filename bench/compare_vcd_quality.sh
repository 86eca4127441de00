#!/bin/sh
# VideoCD picture quality: vantorm-cli encode-video --format vcd against ffmpeg's own
# -target pal-vcd on the same raw BGRA frames (352x288, 25 frames/s, scaled from a clip). For each
# stream: elementary stream bytes and kbit/s, the mean of ffmpeg's per-frame luma PSNR against the
# source converted the way that encoder converts it (ours: BT.601 luma scaled by 219/256, as our
# frame input does; ffmpeg's: its own yuv420p), and per picture type the count, mean bytes, mean
# quantiser_scale and mean PSNR. ffmpeg's stream is a reference only: it is never used.
#
# usage: bench/compare_vcd_quality.sh [build directory] [clip] [extra encode-video options...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
clip=$(realpath "${2:-$here/../../shared/media/carphone_pristine.mp4}")
[ $# -ge 2 ] && shift 2 || shift $#
cli=$build/cli/vantorm-cli
[ -x "$cli" ] || { echo "no vantorm-cli in $build" >&2; exit 2; }
[ -f "$clip" ] || { echo "no clip $clip" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -i "$clip" -vf scale=352:288 -r 25 -f rawvideo -pix_fmt bgra -y in.bgra
frames=$(( $(stat -c %s in.bgra) / (352 * 288 * 4) ))
"$cli" encode-video --format vcd --size 352x288 "$@" in.bgra ours.m1v >/dev/null 2>&1
ffmpeg -v error -f rawvideo -pix_fmt bgra -s 352x288 -r 25 -i in.bgra -an -target pal-vcd -y theirs.mpg
ffmpeg -v error -i theirs.mpg -c:v copy -f mpeg1video -y theirs.m1v

# References: our luma rule Y = ((((kR R + kG G + kB B) * 219) >> 8) + 540672) >> 15, and ffmpeg's.
od -An -v -tu1 -w4 in.bgra | LC_ALL=C awk '{ s = 9798 * $3 + 19235 * $2 + 3736 * $1;
    printf "%c", int((int(s * 219 / 256) + 540672) / 32768) }' >ours.ref
ffmpeg -v error -f rawvideo -pix_fmt bgra -s 352x288 -i in.bgra -vf format=yuv420p,extractplanes=y \
    -f rawvideo -pix_fmt gray -y theirs.ref

echo "$frames frames of $(basename "$clip")"
for name in ours theirs; do
    ffmpeg -v error -i $name.m1v -fps_mode passthrough -vf extractplanes=y -f rawvideo -pix_fmt gray -y $name.y
    ffmpeg -v error -f rawvideo -pix_fmt gray -s 352x288 -i $name.y -f rawvideo -pix_fmt gray -s 352x288 \
        -i $name.ref -lavfi "psnr=stats_file=$name.psnr" -f null -
    # Display-order picture types and sizes; decode-order quantisers (I and P pictures come
    # before the B pictures they anchor, so each type keeps its own order in both lists).
    ffprobe -v error -show_frames -show_entries frame=pict_type,pkt_size -of csv=p=0 $name.m1v |
        awk -F, '$2 ~ /^[IPB]$/ { print $2, $1 }' >$name.types
    ffmpeg -debug qp -i $name.m1v -f null - 2>&1 | awk '
        /New frame, type:/ { if (n) print type, sum / n; type = $NF; sum = 0; n = 0; next }
        type != "" && /^\[mpeg1video @ [^]]*\] [ 0-9]+$/ {
            row = substr($0, index($0, "] ") + 2)
            for (i = 1; i + 1 <= length(row); i += 2) { sum += substr(row, i, 2); n++ } }
        END { if (n) print type, sum / n }' >$name.quantisers
    bytes=$(stat -c %s $name.m1v)
    awk -v name=$name -v bytes="$bytes" -v frames="$frames" '
        FILENAME ~ /psnr$/ { for (i = 1; i <= NF; i++) if ($i ~ /^psnr_y:/) { split($i, v, ":"); psnr[++np] = v[2] } next }
        FILENAME ~ /types$/ { t = $1; count[t]++; size[t] += $2; tp[t] += psnr[++nt]; next }
        { q[$1] += $2; nq[$1]++ }
        END {
            total = 0; for (i = 1; i <= np; i++) total += psnr[i]
            printf "%-7s %8d bytes %7.1f kbit/s  luma PSNR %.3f dB\n", name, bytes, bytes * 8 * 25 / frames / 1000, total / np
            for (t in count) printf "        %s: %3d pictures %6.0f bytes  quantiser %5.2f  %.2f dB\n", t, count[t],
                size[t] / count[t], nq[t] ? q[t] / nq[t] : 0, tp[t] / count[t] }' \
        $name.psnr $name.types $name.quantisers
done
