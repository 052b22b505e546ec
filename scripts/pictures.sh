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

installer_pictures
terminal_pictures
