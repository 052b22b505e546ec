; A file named by the first argument, through the FCB that DOS filled at
; PSP:5Ch, read into the default DTA at PSP:80h in records of 16 bytes, as
; a small utility reads: each read's letter and AL (fcbshow.inc), then the
; record, 00h shown as '.'.
        org 100h
        jmp main
%include "fcbshow.inc"

main:
        mov dx, 5Ch
        DOS 0Fh, 'o'
        test al, al
        jnz .done
        mov word [5Ch + 0Eh], 16
        mov byte [5Ch + 20h], 0
.read:
        DOS 14h, 'r'
        cmp al, 01h
        je .done
        mov si, 80h
        mov cx, 16
        call showdata
        jmp .read
.done:
        jmp exit
