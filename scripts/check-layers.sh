#!/usr/bin/env bash
# Keeps the dependencies of src/ running one way, bottom to top:
#
#   base -> math -> color -> mapping -> picture -> levels, profile -> chart
#        -> apply -> widgets -> the forms -> app
#
# A form is a file that uses Qt (it, or the other half of its header/source
# pair, includes a Qt header); it sits above every core folder and widgets,
# and the forms among themselves follow the order of their folders. Every
# quoted #include that points upward is printed with its file and line.
# Whatever their ranks, no two folders may include each other either: a form
# beside the core of its folder must not pull that folder up above one that
# includes it. Each such pair is printed with one include each way.
set -euo pipefail
cd "$(dirname "$0")/../src"

# The stems (path without extension) of the files on the Qt side.
qt_stems=$(grep -rl --include='*.h' --include='*.cpp' '^#include <Q' . |
  sed -e 's|^\./||' -e 's|\.[^.]*$||' | sort -u)

grep -rn --include='*.h' --include='*.cpp' '^#include "' . | sed 's|^\./||' |
  awk -v qt="$qt_stems" '
    BEGIN {
      n = split(qt, list, "\n")
      for (i = 1; i <= n; i++) if (list[i] != "") isQt[list[i]] = 1
      rank["base"] = 1; rank["math"] = 2; rank["color"] = 3; rank["mapping"] = 4
      rank["picture"] = 5; rank["levels"] = 6; rank["profile"] = 6; rank["chart"] = 7
      rank["apply"] = 8
    }
    function folder(path) { sub(/\/.*/, "", path); return path }
    function stem(path) { sub(/\.[^.\/]*$/, "", path); return path }
    # Core folders 1-8, widgets 9, forms 11-18 by folder, app 20; 0 is unknown.
    function level(path,   f) {
      f = folder(path)
      if (f == "app") return 20
      if (f == "widgets") return 9
      if (!(f in rank)) return 0
      return (stem(path) in isQt) ? 10 + rank[f] : rank[f]
    }
    function side(path,   f) {
      f = folder(path)
      return (f in rank && stem(path) in isQt) ? f " (forms)" : f
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); number = line; sub(/:.*/, "", number)
      sub(/^[^:]*:/, "", line)
      target = line; sub(/^#include "/, "", target); sub(/".*/, "", target)
      from = level(file); to = level(target)
      where = "src/" file ":" number ": " line
      if (from == 0 || to == 0) {
        print where "  -- a folder outside the layer order"; bad = 1
      } else if (to > from) {
        print where "  -- " side(file) " must not include " side(target); bad = 1
      }
      a = folder(file); b = folder(target)
      if (a != b) {
        edge = a " -> " b
        if (!(edge in seen)) { seen[edge] = where; edges[++count] = edge }
      }
    }
    END {
      for (i = 1; i <= count; i++) {
        split(edges[i], ends, " -> ")
        back = ends[2] " -> " ends[1]
        if ((back in seen) && ends[1] < ends[2]) {
          print seen[edges[i]]
          print seen[back]
          print "  -- " ends[1] " and " ends[2] " include each other: includes between two folders run one way"
          bad = 1
        }
      }
      if (bad) print "Includes run base -> math -> color -> mapping -> picture -> levels, profile -> chart -> apply -> widgets -> the forms -> app."
      exit bad
    }'
