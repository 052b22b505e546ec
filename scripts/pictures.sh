#!/usr/bin/env bash
# Makes every picture the READMEs show, with the project's own renderer:
# each set of pictures is one function below, which runs the programs with
# `vm98 run` scripts and writes the PNGs beside the README that shows them.
# All of them are called at the end. The pictures are deterministic (the
# machine's time is virtual), so a run that changes one shows a change of
# behaviour.
#   scripts/pictures.sh    builds what is missing, then makes every picture
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PC98_JOBS=${PC98_JOBS:-4} "$root/scripts/build.sh" "$root/build"
vm98=$root/build/apps/vm98/vm98
mkdisks=$root/build/apps/sample_disks/mkdisks
pngstrip=$root/build/apps/pngstrip/pngstrip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh installation's drives in $work/$1: the nine sample disks and a
# hard disk folder holding GAME, as `vm98 install` prepares them.
fresh_install() {
  local dir=$work/$1
  mkdir -p "$dir/hdd/GAME"
  "$mkdisks" "$dir/disks" >/dev/null
}

# Runs the installer on the drives of fresh_install $1 with the script $2
# and any further vm98 run options.
run_installer() {
  local dir=$work/$1 script=$2
  shift 2
  (cd "$dir" && "$vm98" run --fd A:=disks/A --hd C:=hdd --current A: --comspec 'C:\COMMAND.COM' --path 'C:\' \
     --script "$script" "$@" INSTALL.EXE 'C:\GAME' >/dev/null)
}

# The installer's screens at the top of README.md: the notice with its
# question, a disk prompt, the critical-error message of an empty drive and
# the closing greeting.
installer_pictures() {
  fresh_install prompts
  cat >"$work/prompts.vm98" <<EOF
expect "(Y/N)"
png $root/install-notice.png
key "y"
expect "Ｂディスクを入れて下さい"
png $root/install-disk-prompt.png
eject A:
key "<RETURN>"
expect "準備が出来ていません"
png $root/install-disk-error.png
EOF
  run_installer prompts "$work/prompts.vm98" || true   # it ends waiting at the error message

  fresh_install complete
  {
    echo 'expect "(Y/N)"'
    echo 'key "y"'
    local letters=(B C D E F G H I) full=(Ｂ Ｃ Ｄ Ｅ Ｆ Ｇ Ｈ Ｉ) i
    for i in "${!letters[@]}"; do
      echo "expect \"${full[$i]}ディスクを入れて下さい\" 60"
      echo "insert A: disks/${letters[$i]}"
      echo 'key "<RETURN>"'
    done
    echo 'expect "インストールを終了しました" 60'
    echo 'key "<RETURN>"'
    echo 'expect "tamsy"'
    echo 'key "<RETURN>"'
  } >"$work/complete.vm98"
  # The greeting is the screen the installer leaves at its exit.
  run_installer complete "$work/complete.vm98" --png "$root/install-goodbye.png"
}

# The terminal view with its status line, for apps/vm98/README.md: the
# installer asking for disk B.
terminal_pictures() {
  fresh_install terminal
  mv "$work/terminal/hdd" "$work/terminal/pc98-hdd-1"
  cat >"$work/terminal.vm98" <<EOF
expect "(Y/N)"
key "y"
expect "Ｂディスクを入れて下さい"
png $root/apps/vm98/terminal-view.png terminal
EOF
  (cd "$work/terminal" && "$vm98" run --fd A:=disks/A --hd C:=pc98-hdd-1 --script "$work/terminal.vm98" \
     INSTALL.EXE 'C:\GAME' >/dev/null) || true   # it ends waiting at the prompt
}

# The screen transitions in rvlib/README.md: each a strip of frames of one
# demonstration program's run. A frame is the screen after that many
# vertical syncs (1/56.4 s each), caught by ending the run there with
# --timeout; "end" is the screen the program leaves at its exit.
frame_seconds() {
  awk -v f="$1" 'BEGIN { printf "%.4f", f * 0.017724211 + 0.004 }'
}

# transition_strip NAME "FRAMES..." PROGRAM ARGS...: rvlib/pictures/NAME.png
transition_strip() {
  local name=$1 frames=$2
  shift 2
  local dir=$work/$name f i=0 pngs=()
  mkdir -p "$dir/disk"
  for f in $frames; do
    local png=$dir/$i.png
    if [[ $f == end ]]; then
      (cd "$dir" && "$vm98" run --fd A:=disk --png "$png" "$@" >/dev/null)
    else
      # The run ends as a timeout (status 124), with the screenshot taken.
      (cd "$dir" && "$vm98" run --fd A:=disk --timeout "$(frame_seconds "$f")" --png "$png" "$@" >/dev/null 2>&1) || true
    fi
    pngs+=("$png")
    i=$((i + 1))
  done
  "$pngstrip" "$root/rvlib/pictures/$name.png" "${pngs[@]}"
}

transition_pictures() {
  mkdir -p "$root/rvlib/pictures"
  transition_strip fade-blackout "1 17 33 49 end" FADE.EXE blackout 64
  transition_strip fade-whiteout "1 17 33 49 end" FADE.EXE whiteout 64
  transition_strip fade-blackin "1 17 33 49 end" FADE.EXE blackin 64
  transition_strip fade-whitein "1 17 33 49 end" FADE.EXE whitein 64
  transition_strip wipe-in-1 "1 17 33 49 end" WIPE.EXE in 0 0 639 399 1 2 64
  transition_strip wipe-in-0 "1 17 33 49 end" WIPE.EXE in 80 64 560 336 0 4 64
  transition_strip wipe-out-3 "1 17 33 49 end" WIPE.EXE out 0 0 639 399 3 1 64
  transition_strip wipe-in-6 "10 30 50 70 end" WIPE.EXE in 0 0 639 399 6 6 60
  transition_strip wipe-out-5 "5 15 30 45 end" WIPE.EXE out 0 0 639 399 5 5 50
  transition_strip stars-black "1 60 120 180 end" STARS.EXE black 160 96 479 303 60
  transition_strip stars-white "1 60 120 180 end" STARS.EXE white 160 96 479 303 60
}

installer_pictures
terminal_pictures
transition_pictures
