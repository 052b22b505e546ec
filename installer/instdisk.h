// instdisk: the game's nine disks as the installer knows them: the marker
// file that tells each disk in the drive, the prompt that asks for it, the
// message while it is copied and the one when it cannot be, and what it
// copies into the target directory DIR.
//
// Plain constants, read by the installer and by whatever must recognise its
// disks and screens (the sample disks, the machine runner). The texts are
// written once, here, and every file that includes this header has them in
// its own execution character set: Shift-JIS bytes in the installer, as it
// stores and writes them, and UTF-8 in host tools, which compare them with a
// screen read back as UTF-8. The table is constexpr at namespace scope, so
// each file has its own copy and the two spellings never meet in one link.
#ifndef INSTALLER_INSTDISK_H
#define INSTALLER_INSTDISK_H

#include <cstdint>

// One disk of the game. It copies each listed subdirectory's files into
// DIR's subdirectory of that name, in order, then "*.*" into DIR itself.
struct DiskRow {
    char letter;            // the disk's name, 'A' to 'I'
    const char *marker;     // the file in the disk's root that tells the disk
    const char *prompt;     // written, line feed included, until the disk is in
    const char *progress;   // written when its copies start
    const char *failed;     // written when a directory or a copy of the disk fails
    const char *made;       // letters of the subdirectories of DIR made, in order
    const char *copied;     // letters of the subdirectories copied, in order
};

constexpr int16_t disk_row_count = 9;

constexpr DiskRow disk_rows[disk_row_count] = {
    {'A', "disk_a", "カレントドライブにＡディスクを入れて下さい。\n", "Ａディスク転送中・・・\n",
     "Ａディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "bog", "g"},
    {'B', "disk_b", "カレントドライブにＢディスクを入れて下さい。\n", "Ｂディスク転送中・・・\n",
     "Ｂディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "bog"},
    {'C', "disk_c", "カレントドライブにＣディスクを入れて下さい。\n", "Ｃディスク転送中・・・\n",
     "Ｃディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'D', "disk_d", "カレントドライブにＤディスクを入れて下さい。\n", "Ｄディスク転送中・・・\n",
     "Ｄディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'E', "disk_e", "カレントドライブにＥディスクを入れて下さい。\n", "Ｅディスク転送中・・・\n",
     "Ｅディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'F', "disk_f", "カレントドライブにＦディスクを入れて下さい。\n", "Ｆディスク転送中・・・\n",
     "Ｆディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'G', "disk_g", "カレントドライブにＧディスクを入れて下さい。\n", "Ｇディスク転送中・・・\n",
     "Ｇディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'H', "disk_h", "カレントドライブにＨディスクを入れて下さい。\n", "Ｈディスク転送中・・・\n",
     "Ｈディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", "g"},
    {'I', "disk_i", "カレントドライブにＩディスクを入れて下さい。\n", "Ｉディスク転送中・・・\n",
     "Ｉディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。\n", "", ""},
};

#endif
