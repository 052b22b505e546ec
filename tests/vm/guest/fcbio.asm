; Records through an FCB: create, sequential and random writes, close,
; open, sequential, random and block reads (a record size of 0 taken as
; 128, a partial last record padded with zeros, the end of the file), the
; random record set from the current one, the size in records, a block
; write of no records that cuts the file, a DTA that would wrap; then the
; failures. Each call shows its letter and AL (fcbshow.inc), and what it
; set: the fields of the FCB, the records read.
        org 100h
        jmp main
%include "fcbshow.inc"

main:
        mov dx, dta
        mov ah, 1Ah
        int 21h

        mov dx, fcb
        DOS 16h, 'c'
        mov word [fcb + 0Eh], 10        ; records of 10 bytes
        mov byte [fcb + 20h], 0
        mov al, 'A'
        call fill
        DOS 15h, 'w'
        mov al, 'B'
        call fill
        DOS 15h, 'w'
        mov al, 'C'
        call fill
        DOS 15h, 'w'
        mov al, [fcb + 20h]             ; the current record moved on to 3
        call hex8
        call space
        mov word [fcb + 21h], 5         ; record 5 at random: 3 and 4 are a gap
        mov word [fcb + 23h], 0
        mov al, 'E'
        call fill
        DOS 22h, 'W'
        mov al, [fcb + 20h]             ; the current record follows the random one
        call hex8
        call space
        mov ax, [fcb + 10h]             ; the size: 60
        call hex16
        DOS 10h, 'x'
        call newline

        mov word [fcb + 0Eh], 0FFFFh    ; open sets the record size
        DOS 0Fh, 'o'
        mov ax, [fcb + 0Eh]
        call hex16
        mov ax, [fcb + 10h]
        call hex16
        mov word [fcb + 0Eh], 0         ; 0: records of 128
        mov byte [fcb + 20h], 0
        mov di, dta
        mov cx, 128
        mov al, '#'
        rep stosb
        DOS 14h, 'r'                    ; 03: 60 bytes, padded
        mov ax, [fcb + 0Eh]
        call hex16
        call newline
        mov si, dta
        mov cx, 64
        call showdata
        call newline
        DOS 14h, 'r'                    ; 01: the end
        mov al, [fcb + 20h]
        call hex8
        call space

        mov word [fcb + 0Eh], 10
        mov word [fcb + 21h], 1
        mov word [fcb + 23h], 0
        DOS 21h, 'R'
        mov si, dta
        mov cx, 10
        call showdata
        mov al, [fcb + 20h]
        call hex8
        call space
        mov ax, [fcb + 21h]             ; the random record stays
        call hex16

        mov word [fcb + 0Ch], 1         ; block 1, record 2: record 130
        mov byte [fcb + 20h], 2
        mov ah, 24h
        int 21h
        mov ax, [fcb + 23h]
        call hex16
        mov ax, [fcb + 21h]
        call hex16

        mov word [fcb + 21h], 2         ; ten records from record 2: four there
        mov word [fcb + 23h], 0
        mov cx, 10
        DOS 27h, 'b'
        mov ax, cx
        call hex16
        mov ax, [fcb + 21h]
        call hex16
        call newline
        mov si, dta
        mov cx, 40
        call showdata
        call newline

        mov dx, sized                   ; 60 bytes in records of 7: 9
        DOS 23h, 'z'
        mov ax, [sized + 21h]
        call hex16
        mov dx, fcb
        mov word [fcb + 21h], 3         ; no records at record 3: the size is 30
        mov word [fcb + 23h], 0
        xor cx, cx
        DOS 28h, 't'
        mov ax, [fcb + 10h]
        call hex16

        mov dx, 0FFF0h                  ; 128 bytes from FFF0h would wrap
        mov ah, 1Ah
        int 21h
        mov dx, fcb
        mov word [fcb + 0Eh], 128
        DOS 21h, 'R'
        mov dx, dta
        mov ah, 1Ah
        int 21h
        mov dx, fcb
        DOS 10h, 'x'

        call newline

        ; Failures: a closed FCB, a name not there, a wildcard.
        DOS 10h, 'x'
        DOS 14h, 'r'
        mov dx, none
        DOS 0Fh, 'o'
        DOS 23h, 'z'
        mov dx, wild
        DOS 16h, 'c'
        call newline
        jmp exit

fill:                                   ; the record of 10 bytes in the DTA
        mov di, dta
        mov cx, 10
        rep stosb
        ret

fcb:    db 0, 'DATA    BIN'
        times 25 db 0
sized:  db 0, 'DATA    BIN', 0, 0, 7, 0
        times 21 db 0
none:   db 0, 'NONE    TXT'
        times 25 db 0
wild:   db 0, 'DA?A    BIN'
        times 25 db 0
dta:    times 128 db 0
