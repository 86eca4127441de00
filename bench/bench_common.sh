# Shared by the comparison scripts (sourced with "."): the build directory and the clip from the
# first two arguments, vantorm-cli, a work directory removed on exit, and best_of_three.
build=${1:-$here/../build}
clip=${2:-$here/../../shared/media/bigbuckbunny.mp4}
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
