#!/bin/sh
# qivcolor-apply shared out by GNU parallel, one picture per job, writes the
# very bytes of one run over all the pictures; a job log lets parallel re-run
# only the picture that failed (each job's exit status says whether its
# picture was written), and --skip-existing leaves finished outputs alone:
#   check-parallel-batch.sh QIVCOLOR-APPLY
# Exits with 77 (skipped) when GNU parallel is not installed.
set -eu
apply=$1
if ! command -v parallel >/dev/null 2>&1; then
  echo "GNU parallel is not installed (scripts/setup.sh installs it): skipped"
  exit 77
fi
case $apply in
  /*) ;;
  *) apply=$(pwd)/$apply ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# parallel keeps its own state under the home folder.
HOME=$work
export HOME
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
old_time() {
  touch -d '2000-01-01 00:00:00 UTC' "$@"
}
is_old() {
  [ "$(stat -c %Y "$1")" = 946684800 ]
}

# The built-ins, each its own destination, and one pair that warms a skin
# tone, with the CR LF line ends the application writes.
sed 's/$/\r/' >look.qvp <<'END'
Gamma=2.2 1 0.8
0 0 0 -> 0 0 0
255 0 0 -> 255 0 0
0 255 0 -> 0 255 0
0 0 255 -> 0 0 255
255 255 255 -> 255 255 255
180 130 110 -> 200 135 100
END

# Small pictures of every kind, made by the tool itself: Hald pictures are
# BMP, PNG or TIFF files with many colours, and a render to --format jpeg
# gives the JPEG.
mkdir pics
"$apply" -d look.qvp --export-hald pics/a.png --hald-level 3
"$apply" -d look.qvp --export-hald pics/b.tif --hald-level 4
"$apply" -d look.qvp --export-hald pics/c.bmp --hald-level 2
"$apply" -d look.qvp --export-hald d.bmp --hald-level 4
"$apply" -q -d look.qvp d.bmp --format jpeg -o pics/
set -- pics/a.png pics/b.tif pics/c.bmp pics/d.jpg
for picture in "$@"; do
  [ -s "$picture" ] || fail "$picture was not made"
done

# Two job slots, one picture each, against one run over them all.
parallel --will-cite -j2 "$apply" -q -d look.qvp {} -o out_par/ ::: "$@" ||
  fail "parallel exited with $?"
"$apply" -q -d look.qvp "$@" -o out_one/ || fail "the single run exited with $?"
for picture in "$@"; do
  name=$(basename "$picture")
  if [ ! -s "out_one/$name" ]; then
    fail "the single run wrote no $name"
  elif ! cmp "out_one/$name" "out_par/$name"; then
    fail "$name differs between the single run and the parallel jobs"
  fi
done
[ "$(ls out_par)" = "$(ls out_one)" ] || fail "the two runs wrote other names: $(ls out_par)"

# One damaged picture among good ones: only its job fails, and once it is
# mended, --resume-failed runs that job alone.
head -c 300 pics/d.jpg >damaged.jpg
set -- pics/a.png damaged.jpg pics/b.tif pics/c.bmp
status=0
parallel --will-cite -j2 --joblog jobs.log "$apply" -q -d look.qvp {} -o out_log/ ::: "$@" \
  2>errors.txt || status=$?
[ $status -eq 1 ] || fail "parallel counted $status failed jobs, not 1"
grep -q '^damaged.jpg: ' errors.txt || fail "no line for damaged.jpg in: $(cat errors.txt)"
# Seq Host Starttime JobRuntime Send Receive Exitval Signal Command
failed=$(awk -F '\t' 'NR > 1 && $7 != 0 { n++; command = $9 } END { print n + 0, command }' jobs.log)
case $failed in
  "1 "*" damaged.jpg -o out_log/") ;;
  *) fail "the job log counts these failed jobs: $failed" ;;
esac
[ "$(awk 'END { print NR }' jobs.log)" -eq 5 ] || fail "the job log holds $(cat jobs.log)"
[ ! -e out_log/damaged.jpg ] || fail "the damaged picture was written"
old_time out_log/*
cp pics/d.jpg damaged.jpg
parallel --will-cite -j2 --joblog jobs.log --resume-failed \
  "$apply" -q -d look.qvp {} -o out_log/ ::: "$@" || fail "the retry exited with $?"
rerun=$(awk -F '\t' 'NR > 5 { n++; job = $7 " " $9 } END { print n + 0, job }' jobs.log)
case $rerun in
  "1 0 "*" damaged.jpg -o out_log/") ;;
  *) fail "the retry ran (jobs, last status and command): $rerun" ;;
esac
cmp out_log/damaged.jpg out_one/d.jpg || fail "the retried picture differs"
for name in a.png b.tif c.bmp; do
  is_old "out_log/$name" || fail "out_log/$name was written again"
done

# A second pass with --skip-existing does only the missing output, through
# parallel as alone; the others are neither read nor written.
set -- pics/a.png pics/b.tif pics/c.bmp pics/d.jpg
old_time out_par/*
rm out_par/b.tif
parallel --will-cite -j2 "$apply" -q --skip-existing -d look.qvp {} -o out_par/ ::: "$@" \
  2>errors.txt || fail "parallel with --skip-existing exited with $?"
[ ! -s errors.txt ] || fail "--skip-existing said: $(cat errors.txt)"
cmp out_par/b.tif out_one/b.tif || fail "the missing output differs"
for name in a.png c.bmp d.jpg; do
  is_old "out_par/$name" || fail "out_par/$name was written again"
done
# Without it, the existing outputs are failures.
status=0
"$apply" -q -d look.qvp "$@" -o out_par/ 2>/dev/null || status=$?
[ $status -eq 1 ] || fail "existing outputs without --skip-existing gave status $status"

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "parallel jobs, a retry of the failed picture and --skip-existing behave"
