#!/bin/sh
# The real field's passes under the thread sanitizer, with the workers on:
# short runs of the game's field (the new game walks the first sample map
# and on to the second with its party, set down in the clearing to fight
# its blobs, and taken to six boss arenas) and of the character scenes (the party walks and fights, the
# sample event, the pad's dash course, and each boss's fight) on a copy of
# the sample set. A race makes the sanitizer end the program with a
# failure; a run that no longer reaches what it is there for (the map
# change, the fight, the boss) fails too.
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
# Run NAME's output must hold a line matching the pattern.
expect() {
  if ! grep -qE "$2" "$1.txt"; then
    echo "$1 did not reach: $2"
    exit 1
  fi
}
# The sample maps and scenes hold fewer objects than the passes hand to the
# workers: these runs give them every pass all the same, or no two objects
# would ever be stepped on different threads.
export ENGINE_PASSES_ON_WORKERS=1
# The green's objects read the leader while it moves on another worker: the
# leader shoves the crate north (the crate reads its place and move each
# step they touch, and moves it along), walks west past the herb bush (which
# looks for it every 64 steps), then north over the plate, through the gate
# and out to the second map, where the party follows it.
run field "$tools/fieldrun" sample --frames 480 --press 12-58:10,78-156:8,160-470:10 \
  --place '10:5,-2.4,0,180;76:0,-10,0,180;158:0,-10,0,180'
expect field "push box box1: slides toward \+y"
expect field "leader at \(-[5-9]\.[0-9]+, -10\.00"
expect field "map change to map/smp02"
# The blobs' cue AI (alert 5) reads the leader as it moves on another
# worker, and monsters fade in (their parts' hit bytes set afresh) while
# others test their bodies. They wander at random: a run in which none of
# them takes the fight is played again, three times at most; a race in any
# run fails.
for _ in 1 2 3; do
  run fight "$tools/fieldrun" sample --frames 900 --flag 1222=1 \
    --press 150-158:10,170-290:0,300-400:10,420-600:0 --place 160:10,10,0,225
  if grep -qE "monster blob[0-9]: alert 5" fight.txt; then break; fi
done
expect fight "map change to map/smp02"
expect fight "monster blob[0-9]: alert 5"
# The arena fights in the field: the trip flags take the party from the
# clearing to the ring warden, the summoner (the leader set down before
# him) and the duel master, and the gate stone (the leader set down on it)
# to the halls of the tide serpent, the arm colossus and the maw beast.
# Each boss hands the camera its arena view every step while the
# companions, on other workers, read the camera to look for items and
# objects. Each run is cut once the boss has set its camera and made its
# first move; two at a time. The colossus samples the speed of the leader,
# who walks on another worker, for the lead of its swing; the maw beast
# brings its minions back while other workers step them (the run lasts
# until the second comes back).
arena() {
  name=$1-arena
  shift
  if "$tools/fieldrun" sample "$@" >"$name.txt" 2>&1; then
    touch "$name.ok"
  fi
}
# Arena NAME's run ended well and its boss set the camera; its output must
# hold a line matching the pattern.
arena_done() {
  if [ ! -e "$1-arena.ok" ]; then
    echo "$1-arena failed"
    cat "$1-arena.txt"
    exit 1
  fi
  echo "$1-arena: $(tail -n 1 "$1-arena.txt")"
  expect "$1-arena" "camera: preset camera in mode"
  expect "$1-arena" "$2"
}
arena ring --frames 260 --flag 1222=1 --flag 1236=1 &
arena summoner --frames 300 --flag 1222=1 --flag 1237=1 --place 200:0,-1,0,180 &
wait
arena_done ring "monster b055: alert 5, .*boss plan [1-9]"
arena_done summoner "monster b007: alert 5, .*boss plan [1-9]"
arena duel --frames 160 --flag 1222=1 --flag 1238=1 &
arena serpent --frames 320 --flag 1222=1 --flag 1270=6 --place 110:-8,0,0.04,0 &
wait
arena_done duel "boss: b008 plan 1 "
arena_done serpent "boss: b001 bite 1"
arena colossus --frames 300 --flag 1222=1 --flag 1270=7 --place 110:-8,0,0.04,0 --press 220-300:8 &
arena maw --frames 340 --flag 1222=1 --flag 1270=11 --place 110:-8,0,0.04,0 &
wait
arena_done colossus "boss: b003 (spin|swing) 1"
arena_done maw "monster m0a3_2: alert [1-9].*HP [0-9]+/[0-9]+$"
# The scenes' own lengths, cut short: the party reaches its fight by then.
sed 's/^steps .*/steps 400/' sample/actorsim.pty >party.scene
sed 's/^steps .*/steps 200/' sample/actorsim.evt >event.scene
run party "$tools/actorsim" --data sample --party party.scene --out party --every 10000 --workers 3
run event "$tools/actorsim" --data sample --event event.scene --out event --every 10000 --workers 3
run pad "$tools/actorsim" --data sample --pad sample/actorsim.pad --out pad --every 10000 --workers 3
# Every boss's scene, cut to its first plans and blows, four at a time: most
# of a scene's cost is its start, which waits on files more than it computes.
boss() {
  sed 's/^steps .*/steps 150/' "sample/$1.evt" >"$1.scene"
  if "$tools/actorsim" --data sample --event "$1.scene" --out "$1" --every 10000 --workers 3 >"$1.txt" 2>&1; then
    touch "$1.ok"
  fi
}
for batch in "arena ring summon duel" "furnace cores duellist pack" "raptor giant orbs"; do
  for b in $batch; do boss "$b" & done
  wait
  for b in $batch; do
    if [ ! -e "$b.ok" ]; then
      echo "$b failed"
      cat "$b.txt"
      exit 1
    fi
    echo "$b: $(tail -n 1 "$b.txt")"
    expect "$b" "^event (boss|planner) "
  done
done
rm -rf "$work"
