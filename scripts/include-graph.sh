#!/usr/bin/env bash
# The include graph between the folders of src/: a line "from -> to (n)" for each
# pair of folders where files of the first include n times a header of the second,
# then the folders in an order where each comes after every folder it includes.
# Ends non-zero, naming the folders, when the includes between folders run in a
# circle, and when a quoted include names no file. The test command runs it.
#   scripts/include-graph.sh [folder]      src/ of this tree by default
set -euo pipefail
export LC_ALL=C # the same order everywhere
top=$(cd "$(dirname "$0")/.." && pwd)
src=$(cd "${1:-$top/src}" && pwd)
base=$(dirname "$src")

edges=$(mktemp)
trap 'rm -f "$edges" "$edges.loop"' EXIT
status=0
while IFS= read -r file; do
  from=$(dirname "${file#"$base"/}")
  echo "$from $from" >>"$edges" # every folder is in the order, included or not
  while IFS= read -r header; do
    # From the top of src/, as the build's include path has it, or beside the file.
    if [ -f "$src/$header" ]; then
      to=$(dirname "${src#"$base"/}/$header")
    elif [ -f "$(dirname "$file")/$header" ]; then
      to=$from
    else
      echo "include-graph: ${file#"$base"/} includes \"$header\", which is no file" >&2
      status=1
      continue
    fi
    [ "$to" = "$from" ] || echo "$from $to" >>"$edges"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

awk '$1 != $2 { n[$1 " -> " $2]++ } END { for (e in n) print e " (" n[e] ")" }' "$edges" | sort

# tsort puts each pair's first before its second and names the folders of a circle.
if order=$(awk '{ print $2, $1 }' "$edges" | tsort 2>"$edges.loop"); then
  echo "no cycle; each folder after those it includes:"
  echo "$order" | sed 's/^/  /'
else
  echo "include-graph: the includes between these folders run in a circle:" >&2
  grep -v 'input contains a loop' "$edges.loop" | sed 's/^tsort: //' | awk '!seen[$0]++ { print "  " $0 }' >&2
  status=1
fi
exit "$status"
