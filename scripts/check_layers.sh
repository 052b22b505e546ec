#!/usr/bin/env bash
# Checks the include graph of vm/: no file includes one of a floor above its
# own. The floors, from the bottom:
#   vm/disk/                        disk images and their layouts
#   vm/hex.h, vm/view/font, kanji   leaves: number text, glyphs, Shift-JIS
#   vm/machine.*, vm/hang_rule.*, vm/profile.*
#                                   memory, time, interrupts, ports; the hang
#                                   rule; the profile of interrupt time
#   vm/devices/, vm/cpu/, vm/bios.*, vm/pc98.*, vm/platform_bind.cpp
#                                   the board: its chips, processor and BIOS
#   vm/dos/, vm/view/render.*       the DOS; the screen as a picture
#   vm/dos/command/                 COMMAND.COM, a program over the DOS
#   vm/frontend/                    what front ends drive a machine through
# and nothing in vm/ includes a front end (apps/), the system's code or a test.
# Prints every include that breaks this and fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

floor_of() {
  case $1 in
    vm/disk/*) echo 0 ;;
    vm/hex.h | vm/view/font.* | vm/view/kanji.*) echo 1 ;;
    vm/machine.* | vm/hang_rule.* | vm/profile.*) echo 2 ;;
    vm/devices/* | vm/cpu/* | vm/bios.* | vm/pc98.* | vm/platform_bind.cpp) echo 3 ;;
    vm/dos/command/*) echo 5 ;;
    vm/dos/* | vm/view/render.*) echo 4 ;;
    vm/frontend/*) echo 6 ;;
    vm/*) echo "unplaced" ;;
    platform/*) echo -1 ;;
    *) echo "outside" ;;
  esac
}

# The one known include up a floor: the DOS registers its own interpreter
# (COMMAND.COM comes with DOS), so dos.cpp names its entry.
allowed="vm/dos/dos.cpp vm/dos/command/command.h"

bad=0
while IFS= read -r file; do
  from=$(floor_of "$file")
  if [[ $from == unplaced ]]; then
    echo "$file: no floor given in scripts/check_layers.sh"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    to=$(floor_of "$inc")
    [[ "$file $inc" == "$allowed" ]] && continue
    if [[ $to == outside ]]; then
      echo "$file includes $inc: outside the machine"
      bad=1
    elif [[ $to == unplaced ]]; then
      echo "$file includes $inc: no floor given in scripts/check_layers.sh"
      bad=1
    elif (( to > from )); then
      echo "$file includes $inc: a floor up ($from -> $to)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'vm/*.h' 'vm/*.cpp' 2>/dev/null || find vm -name '*.h' -o -name '*.cpp')
exit $bad
