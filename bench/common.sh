# Pieces the comparison scripts share; sourced, not run.

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Copies the photographs of folder $1 into folder $2 five times over, as
# p01-name.jpg, p02-... : the batch of 20 pictures the apply benchmarks use.
copy_batch_of_20() {
  local i=0 copy photo
  for copy in 1 2 3 4 5; do
    for photo in "$1"/*.jpg; do
      i=$((i + 1))
      cp "$photo" "$2/p$(printf %02d "$i")-$(basename "$photo")"
    done
  done
}
