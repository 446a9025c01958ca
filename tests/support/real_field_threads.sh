#!/bin/sh
# The real field's passes under the thread sanitizer: short runs of the game's
# field (the new game walks from the first sample map to the second with its
# party and follows the pressed stick) and of the character scenes (the party
# walks and fights, the sample event, the pad's dash course) on a copy of the
# sample set. A race makes the sanitizer end the program with a failure.
#   real_field_threads.sh TOOLS_DIR SAMPLE_SET WORK_DIR
set -eu
tools=$1 sample=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cp -r "$sample" "$work/sample"
cd "$work"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
run() {
  name=$1
  shift
  if ! "$@" >"$name.txt" 2>&1; then
    echo "$name failed: $*"
    cat "$name.txt"
    exit 1
  fi
  echo "$name: $(tail -n 1 "$name.txt")"
}
run field "$tools/fieldrun" sample --frames 300 --flag 1222=1 --press 150-290:10
# The scenes' own lengths, cut short: the party reaches its fight by then.
sed 's/^steps .*/steps 400/' sample/actorsim.pty >party.scene
sed 's/^steps .*/steps 200/' sample/actorsim.evt >event.scene
run party "$tools/actorsim" --data sample --party party.scene --out party --every 10000 --workers 3
run event "$tools/actorsim" --data sample --event event.scene --out event --every 10000 --workers 3
run pad "$tools/actorsim" --data sample --pad sample/actorsim.pad --out pad --every 10000 --workers 3
rm -rf "$work"
