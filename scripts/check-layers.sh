#!/usr/bin/env bash
# The layer rule: each engine floor includes only the floors below it (and
# itself), never a floor above it nor a game folder. Lists every include that
# runs up, with its file and line, and fails on any. Reads the sources only:
# no build needed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The floors, from the ground up. Every other folder of the tree (the game
# folders, tests, tools, ...) lies above them all.
floors=(platform libmisc core gfx image model)

# An include names a folder of the tree by its first part ("core/path.h");
# <sys/stat.h> and the like name none.
tree_dirs=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f ')

report=
for i in "${!floors[@]}"; do
  floor=${floors[$i]}
  [ -d "$floor" ] || continue
  below=" ${floors[*]:0:i+1} "
  report+=$(find "$floor" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cpp' \) -print0 |
    sort -z | xargs -0 -r awk -v floor="$floor" -v below="$below" -v tree=" $tree_dirs" -v floors=" ${floors[*]} " '
      /^[ \t]*#[ \t]*include[ \t]*[<"]/ {
        name = $0
        sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", name)
        sub(/[>"].*$/, "", name)
        if (name ~ /(^|\/)\.\.\//) {
          printf "%s:%d: %s reaches out of its folder: %s\n", FILENAME, FNR, floor, name
          next
        }
        if (name !~ /\//) next  # a neighbour in the same folder
        top = name
        sub(/\/.*$/, "", top)
        if (index(tree, " " top " ") == 0 || index(below, " " top " ") > 0) next
        what = index(floors, " " top " ") ? "a floor above it" : "a folder above the floors"
        printf "%s:%d: %s includes %s (%s)\n", FILENAME, FNR, floor, name, what
      }')
  report+=$'\n'
done

report=$(printf '%s' "$report" | sed '/^$/d')
if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "$(printf '%s\n' "$report" | wc -l) includes run up the floors (${floors[*]}, from the ground up):" \
    "a floor includes only the floors below it and never a game folder"
  exit 1
fi
echo "layers: no include runs up the floors (${floors[*]})"
