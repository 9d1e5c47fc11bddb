#!/bin/sh
# Formats each manual page as man(1) would and fails on any warning groff
# gives (an unknown macro, a bad escape, a line that cannot be set).
#   check-man-format.sh PAGE...
set -eu
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || {
    echo "$page: man failed" >&2
    status=1
  }
  if [ -n "$warnings" ]; then
    echo "$page:" >&2
    echo "$warnings" >&2
    status=1
  fi
done
exit $status
