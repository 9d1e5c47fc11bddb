#!/bin/sh
# Compares the options that `qivcolor-apply --help` names with those its
# manual page names, so that neither forgets one the other has:
#   check-man-options.sh QIVCOLOR-APPLY MANUAL-PAGE
# An option is a dash and a letter (-d) or two dashes and a word
# (--export-cube), standing on its own in the text.
set -eu
program=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options() {
  grep -oE '(^|[^A-Za-z0-9-])--?[a-z][a-z-]*' | sed -E 's/^[^-]*//; s/-+$//' |
    grep -E '^(-[a-z]|--[a-z][a-z-]+)$' | sort -u
}

"$program" --help | options >"$work/help"
# roff writes a dash as \- ; the page's text is what is left without it.
sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page" | grep -v '^\.\\"' | options >"$work/page"

if [ ! -s "$work/help" ]; then
  echo "no option found in the output of $program --help" >&2
  exit 1
fi
if ! diff -u "$work/help" "$work/page" >"$work/diff"; then
  echo "the options of --help (-) and of the manual page (+) differ:" >&2
  cat "$work/diff" >&2
  exit 1
fi
echo "$(wc -l <"$work/help") options named alike in --help and the manual page"
