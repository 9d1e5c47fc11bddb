#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets under fuzz/corpus/<target>/:
# small pictures and colour definitions of every shape the readers know, so
# that fuzzing starts from the inside of each format. Seeds are named seed-*;
# inputs kept from fuzzing findings (finding-*) are left alone. Needs cjpeg
# (libjpeg-turbo-progs), pnmtopng and pamtotiff (netpbm), tiffcp
# (libtiff-tools) and exiftool (libimage-exiftool-perl). Running it again
# gives the same files.
set -euo pipefail
cd "$(dirname "$0")"
for tool in cjpeg:libjpeg-turbo-progs pnmtopng:netpbm pamtotiff:netpbm tiffcp:libtiff-tools \
  exiftool:libimage-exiftool-perl; do
  command -v "${tool%%:*}" >/dev/null || { echo "${tool%%:*} is needed (${tool#*:})" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes the bytes of an unsigned number, little-endian, in n bytes.
le() {
  local value=$1 n=$2 i
  for ((i = 0; i < n; i++)); do
    printf "\\$(printf %03o $(((value >> (8 * i)) & 255)))"
  done
}

# Pixel bytes of a w x h picture, three per pixel in the given channel order
# (rgb for PPM, bgr for BMP), rows padded to pad bytes; top row first unless
# the fourth argument is "bottom-up".
pixels() {
  local w=$1 h=$2 order=$3 direction=${4:-top-down} pad=${5:-1} x y r g b row
  for ((row = 0; row < h; row++)); do
    if [ "$direction" = bottom-up ]; then y=$((h - 1 - row)); else y=$row; fi
    for ((x = 0; x < w; x++)); do
      r=$(((x * 255) / (w > 1 ? w - 1 : 1)))
      g=$(((y * 255) / (h > 1 ? h - 1 : 1)))
      b=$(((x * 37 + y * 91) & 255))
      if [ "$order" = rgb ]; then le $r 1; le $g 1; le $b 1; else le $b 1; le $g 1; le $r 1; fi
    done
    for ((x = 3 * w; x % pad != 0; x++)); do le 0 1; done
  done
}

# ---- JPEG: cjpeg over a small PPM, one file per kind of coding
rm -f corpus/jpeg/seed-*
ppm() {  # ppm W H FILE
  { printf 'P6\n%d %d\n255\n' "$1" "$2"; pixels "$1" "$2" rgb; } >"$3"
}
ppm 16 16 "$work/16.ppm"
ppm 23 9 "$work/23.ppm"
ppm 40 24 "$work/40.ppm"
cjpeg -quality 75 -outfile corpus/jpeg/seed-baseline.jpg "$work/16.ppm"
cjpeg -quality 90 -sample 1x1 -outfile corpus/jpeg/seed-baseline-444.jpg "$work/23.ppm"
cjpeg -progressive -outfile corpus/jpeg/seed-progressive.jpg "$work/23.ppm"
cjpeg -grayscale -outfile corpus/jpeg/seed-grayscale.jpg "$work/16.ppm"
cjpeg -grayscale -progressive -outfile corpus/jpeg/seed-grayscale-progressive.jpg "$work/23.ppm"
cjpeg -restart 1B -outfile corpus/jpeg/seed-restart-blocks.jpg "$work/40.ppm"
cjpeg -restart 1 -optimize -outfile corpus/jpeg/seed-restart-rows.jpg "$work/40.ppm"
cjpeg -arithmetic -outfile corpus/jpeg/seed-arithmetic.jpg "$work/23.ppm"
cjpeg -rgb -outfile corpus/jpeg/seed-rgb.jpg "$work/16.ppm"

# ---- BMP: 24-bit, widths 1 to 5, three rows, both row orders, and the
# kinds that read as "not 24-bit"
rm -f corpus/bmp/seed-*
bmp() {  # bmp W H(negative: top-down) BITS COMPRESSION PALETTE_BYTES FILE
  local w=$1 h=$2 bits=$3 compression=$4 palette=$5 file=$6 rows stride
  rows=${h#-}
  stride=$(((w * bits + 31) / 32 * 4))
  {
    printf 'BM'
    le $((54 + palette + stride * rows)) 4
    le 0 4
    le $((54 + palette)) 4
    le 40 4
    le "$w" 4
    le $((h & 0xFFFFFFFF)) 4
    le 1 2
    le "$bits" 2
    le "$compression" 4
    le $((stride * rows)) 4
    le 2835 4; le 2835 4
    le 0 4; le 0 4
    head -c "$palette" /dev/zero
    if [ "$bits" = 24 ]; then
      if [ "$h" -lt 0 ]; then pixels "$w" "$rows" bgr top-down 4; else pixels "$w" "$rows" bgr bottom-up 4; fi
    else
      head -c $((stride * rows)) /dev/zero | tr '\0' '\125'
    fi
  } >"$file"
}
for w in 1 2 3 4 5; do
  bmp "$w" 3 24 0 0 "corpus/bmp/seed-24bit-w$w-bottom-up.bmp"
  bmp "$w" -3 24 0 0 "corpus/bmp/seed-24bit-w$w-top-down.bmp"
done
{  # the old 12-byte header with 16-bit sizes
  printf 'BM'; le $((26 + 8 * 2)) 4; le 0 4; le 26 4
  le 12 4; le 3 2; le 2 2; le 1 2; le 24 2
  pixels 3 2 bgr bottom-up 4
} >corpus/bmp/seed-24bit-core-header.bmp
bmp 6 2 8 0 1024 corpus/bmp/seed-8bit-palette.bmp
bmp 6 2 16 3 12 corpus/bmp/seed-16bit-bitfields.bmp
bmp 4 2 32 0 0 corpus/bmp/seed-32bit.bmp

# ---- PNG and TIFF: netpbm over small PNM and PAM pictures, one file per
# kind the readers take
pnm16() {  # pnm16 W H FILE: the same picture with 16-bit samples
  local w=$1 h=$2 x y v c
  {
    printf 'P6\n%d %d\n65535\n' "$w" "$h"
    for ((y = 0; y < h; y++)); do
      for ((x = 0; x < w; x++)); do
        for c in 0 1 2; do
          v=$(((x * 4099 + y * 257 + c * 12345) & 65535))
          printf "\\$(printf %03o $((v >> 8)))\\$(printf %03o $((v & 255)))"
        done
      done
    done
  } >"$3"
}
pgm() {  # pgm W H FILE
  local w=$1 h=$2 x y
  { printf 'P5\n%d %d\n255\n' "$w" "$h"
    for ((y = 0; y < h; y++)); do for ((x = 0; x < w; x++)); do le $(((x * 11 + y * 7) & 255)) 1; done; done
  } >"$3"
}
pam_alpha() {  # pam_alpha W H FILE: RGB with alpha
  local w=$1 h=$2 x y
  { printf 'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' "$w" "$h"
    for ((y = 0; y < h; y++)); do
      for ((x = 0; x < w; x++)); do le $((x * 9)) 1; le $((y * 13)) 1; le 77 1; le $(((x * y) & 255)) 1; done
    done
  } >"$3"
}
few_colours() {  # few_colours W H FILE: six colours, for palettes
  local w=$1 h=$2 x y i
  { printf 'P6\n%d %d\n255\n' "$w" "$h"
    for ((y = 0; y < h; y++)); do
      for ((x = 0; x < w; x++)); do
        i=$(((x + 2 * y) % 6)); le $((i * 40)) 1; le $((255 - i * 40)) 1; le $((i & 1 ? 200 : 30)) 1
      done
    done
  } >"$3"
}
pnm16 9 7 "$work/16bit.ppm"
pgm 13 5 "$work/grey.pgm"
pam_alpha 7 6 "$work/alpha.pam"
few_colours 11 6 "$work/few.ppm"
pgm 13 5 "$work/mask.pgm"

rm -f corpus/png/seed-*
mkdir -p corpus/png corpus/tiff
pnmtopng -force "$work/16.ppm" >corpus/png/seed-rgb8.png 2>/dev/null
pnmtopng -force "$work/16bit.ppm" >corpus/png/seed-rgb16.png 2>/dev/null
pnmtopng "$work/grey.pgm" >corpus/png/seed-grey8.png 2>/dev/null
pnmtopng "$work/few.ppm" >corpus/png/seed-palette.png 2>/dev/null
pnmtopng -force -alpha="$work/mask.pgm" "$work/grey.pgm" >corpus/png/seed-grey-alpha.png 2>/dev/null
pamtopng "$work/alpha.pam" >corpus/png/seed-rgba8.png 2>/dev/null
pnmtopng -force -interlace "$work/23.ppm" >corpus/png/seed-interlaced.png 2>/dev/null
pgmtopbm "$work/grey.pgm" 2>/dev/null | pnmtopng >corpus/png/seed-grey1.png 2>/dev/null

rm -f corpus/tiff/seed-*
pamtotiff -truecolor -none "$work/16.ppm" >corpus/tiff/seed-rgb8-none.tif 2>/dev/null
pamtotiff -truecolor -lzw "$work/23.ppm" >corpus/tiff/seed-rgb8-lzw.tif 2>/dev/null
pamtotiff -truecolor -flate -predictor=2 -rowsperstrip=3 "$work/40.ppm" \
  >corpus/tiff/seed-rgb8-deflate-strips.tif 2>/dev/null
pamtotiff -truecolor -lzw "$work/16bit.ppm" >corpus/tiff/seed-rgb16.tif 2>/dev/null
pamtotiff -minisblack "$work/grey.pgm" >corpus/tiff/seed-grey8.tif 2>/dev/null
pamtotiff -miniswhite "$work/grey.pgm" >corpus/tiff/seed-grey8-white-is-zero.tif 2>/dev/null
pamtotiff -color "$work/few.ppm" >corpus/tiff/seed-palette.tif 2>/dev/null
pamtotiff -lzw "$work/alpha.pam" >corpus/tiff/seed-rgba8.tif 2>/dev/null
pgmtopbm "$work/grey.pgm" 2>/dev/null | pamtotiff >corpus/tiff/seed-grey1.tif 2>/dev/null
tiffcp -s -t -w 16 -l 16 -c lzw corpus/tiff/seed-rgb8-deflate-strips.tif corpus/tiff/seed-rgb8-tiles.tif
tiffcp -t -w 16 -l 16 -c zip corpus/tiff/seed-rgb16.tif corpus/tiff/seed-rgb16-tiles.tif

# ---- metadata, profiles and headers: the pictures above with what a camera
# or an editor adds (EXIF with an orientation, XMP, IPTC, an ICC profile),
# and the profiles on their own
be() {  # the bytes of an unsigned number, big-endian, in n bytes
  local value=$1 n=$2 i
  for ((i = n - 1; i >= 0; i--)); do
    printf "\\$(printf %03o $(((value >> (8 * i)) & 255)))"
  done
}
# An ICC profile of a display with one tag, its description: version 2
# ('desc', text) or 4 ('mluc', UTF-16).
icc() {  # icc VERSION NAME FILE
  local version=$1 name=$2 file=$3 tag size i
  if [ "$version" = 2 ]; then
    tag=$({ printf 'desc'; be 0 4; be $((${#name} + 1)) 4; printf '%s\0' "$name"; be 0 4; be 0 4
            be 0 2; be 0 1; head -c 67 /dev/zero; } | od -An -v -tx1 | tr -d ' \n')
  else
    tag=$({ printf 'mluc'; be 0 4; be 1 4; be 12 4; printf 'enUS'; be $((2 * ${#name})) 4; be 28 4
            for ((i = 0; i < ${#name}; i++)); do be 0 1; printf '%s' "${name:i:1}"; done
          } | od -An -v -tx1 | tr -d ' \n')
  fi
  size=$((144 + ${#tag} / 2))
  {
    be "$size" 4; printf 'none'; be $((version << 24)) 4; printf 'mntrRGB XYZ '
    be 0 12; printf 'acsp'; be 0 24; be 0 16; be 0 4; be 0 12; be 0 4; be 0 16; be 0 28
    be 1 4; printf 'desc'; be 144 4; be $((${#tag} / 2)) 4
    printf '%s' "$tag" | sed 's/../\\x&/g' | xargs -0 printf
  } >"$file"
}
rm -f corpus/metadata/seed-* corpus/jpegheader/seed-* corpus/rows/seed-*
mkdir -p corpus/metadata corpus/jpegheader corpus/rows
icc 2 "Display P3" corpus/metadata/seed-profile-v2.icc
icc 4 "sRGB v4 test" corpus/metadata/seed-profile-v4.icc
tag() {  # tag SOURCE TARGET ORIENTATION: a copy with metadata and a profile
  cp "$1" "$2"
  exiftool -q -overwrite_original -Make='Qiv Corpus' -Orientation#="$3" \
    -DateTimeOriginal='2024:05:06 07:08:09' -XMP-xmp:CreatorTool=QivCorpus \
    -IPTC:Caption-Abstract='Harbour at dusk' '-ICC_Profile<=corpus/metadata/seed-profile-v2.icc' "$2"
}
tag corpus/jpeg/seed-baseline.jpg corpus/metadata/seed-exif-xmp-iptc-icc.jpg 6
tag corpus/jpeg/seed-progressive.jpg corpus/metadata/seed-progressive-tagged.jpg 8
tag corpus/png/seed-rgb8.png corpus/metadata/seed-exif-xmp-iptc-icc.png 3
tag corpus/tiff/seed-rgb8-none.tif corpus/metadata/seed-exif-xmp-iptc-icc.tif 5
tag corpus/tiff/seed-rgb8-tiles.tif corpus/metadata/seed-tiles-tagged.tif 2
cp corpus/png/seed-interlaced.png corpus/metadata/seed-plain.png
cp corpus/metadata/seed-*.jpg corpus/jpeg/seed-baseline-444.jpg corpus/jpeg/seed-grayscale.jpg \
  corpus/jpeg/seed-arithmetic.jpg corpus/jpegheader/
cp corpus/metadata/seed-*.jpg corpus/jpeg/seed-*.jpg corpus/metadata/seed-exif-xmp-iptc-icc.png \
  corpus/metadata/seed-exif-xmp-iptc-icc.tif corpus/bmp/seed-24bit-w3-top-down.bmp corpus/rows/

# ---- colour definitions: what the program writes, what editors make of it,
# and the shapes the reader must refuse or skip
rm -f corpus/qvp/seed-*
builtins='0 0 0 -> 0 0 0\r\n255 0 0 -> 255 0 0\r\n0 255 0 -> 0 255 0\r\n0 0 255 -> 0 0 255\r\n255 255 255 -> 255 255 255\r\n'
qvp() { printf "$2" >"corpus/qvp/seed-$1.qvp"; }
qvp written "Gamma=2.2 1.5 0.8\r\n$builtins""12 34 56 -> 200 100 0\r\n90 80 70 -> 90 80 70\r\n"
qvp comma-separator "Gamma=2,2 1,5 0,8\r\n$builtins"
qvp only-builtins "Gamma=1 1 1\r\n$builtins"
qvp line-feeds-tabs-blanks "Gamma= 0.001\t25 1 more\n\n  1\t2  3 => 4 5\t6 extra\n\r\n7 8 9 -> 10 11\n300 -5 abc -> 1 2 3\n4 4 4 -> 4 4 4\n5 5 5 -> 6 6 6\n9 9 9 x 9 9 9"
qvp no-gamma-line "$builtins""1 2 3 -> 4 5 6\r\n"
qvp gamma-only "Gamma=1e-3 1E+1 +.5\r\n"
qvp four-colours "Gamma=2 2 2\r\n0 0 0 -> 0 0 0\r\n1 1 1 -> 2 2 2\r\n3 3 3 -> 3 3 3\r\n4 4 4 -> 5 5 5\r\n"
qvp zero-byte "Gamma=1 1 1\r\n$builtins""1 2\0 3 -> 4 5 6\r\n"
qvp byte-order-mark "\357\273\277Gamma=1.5 1.5 1.5\r\n$builtins"
qvp bad-gammas "Gamma=nan inf 1e999\r\n$builtins""99999999999 -99999999999 +7 -> 1 2 3\r\n"

ls -l corpus/*/seed-* | awk '{ total += $5 } END { print NR " seeds, " total " bytes" }'
