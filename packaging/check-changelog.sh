#!/bin/sh
# Checks the Debian changelog as dpkg reads it: it parses without a warning,
# names the package qivcolor, and its newest entry is the version being
# packaged (a release whose entry was forgotten otherwise ships the last
# one's):
#   check-changelog.sh CHANGELOG DEBIAN-VERSION
# CHANGELOG may be gzipped, as it is in the package. DEBIAN-VERSION is the
# program's version and the package revision: 1.4-1.
set -eu
changelog=$1
expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -dcf "$changelog" >"$work/changelog"
status=0
if ! dpkg-parsechangelog -l "$work/changelog" >"$work/parsed" 2>"$work/warnings" ||
  [ -s "$work/warnings" ]; then
  echo "$changelog: dpkg-parsechangelog finds fault with it:" >&2
  cat "$work/warnings" >&2
  exit 1
fi
field() {
  sed -n "s/^$1: //p" "$work/parsed"
}
if [ "$(field Source)" != qivcolor ]; then
  echo "$changelog: the newest entry is for '$(field Source)', not qivcolor" >&2
  status=1
fi
if [ "$(field Version)" != "$expected" ]; then
  echo "$changelog: the newest entry is version '$(field Version)', but this is $expected" >&2
  status=1
fi
# The entry's first line as dch writes it; dpkg-parsechangelog takes a few
# looser spellings.
head -n 1 "$work/changelog" |
  grep -Eq '^qivcolor \([^ ()]+\) [a-z-]+; urgency=(low|medium|high|emergency|critical)$' || {
  echo "$changelog: the first line is not 'qivcolor (VERSION) DISTRIBUTION; urgency=...'" >&2
  status=1
}
exit $status
